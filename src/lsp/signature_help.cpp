#include "lsp/signature_help.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "frontend/lex/tokenizer.h"
#include "lsp/diagnostics.h"
#include "lsp/language_tables.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// How many nested backtick texts, each cut inside a `{…}` part, are read
// into: deep enough for any hand-written call, and a bound on the work a
// line of nothing but "`{" asks for.
constexpr int kMaxTextDepth = 16;

// The call the place is in: the callee as written (a name or a dotted
// module.member) and the number of its argument commas before the place.
struct CallAtPlace {
  std::string callee;
  int64_t active = 0;
};

// The name or dotted name written just before the bracket at tokens[open];
// empty when there is none or a dot stands before it.
std::string callee_before(const std::vector<Token>& tokens, size_t open) {
  size_t first = open;
  while (first > 0 && tokens[first - 1].is_name()) {
    --first;
    if (first == 0 || !tokens[first - 1].is_op(".")) break;
    --first;
  }
  if (first == open || !tokens[first].is_name()) return {};
  std::string out;
  for (size_t k = first; k < open; ++k) out += tokens[k].text();
  return out;
}

// The innermost round bracket still open at the end of the tokens, and its
// commas: those between brackets opened and closed inside it are theirs. A
// square or curly bracket still open inside the call is part of the argument
// being written.
std::optional<CallAtPlace> innermost_call(const std::vector<Token>& tokens) {
  struct Open {
    size_t token;
    int64_t commas;
  };
  std::vector<Open> open;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.kind != TokenKind::Op) continue;
    const std::string_view op = t.text();
    if (op == "(" || op == "[" || op == "{") open.push_back({k, 0});
    else if ((op == ")" || op == "]" || op == "}") && !open.empty()) open.pop_back();
    else if (op == "," && !open.empty()) ++open.back().commas;
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (!tokens[it->token].is_op("(")) continue;
    std::string callee = callee_before(tokens, it->token);
    if (callee.empty()) return std::nullopt;
    return CallAtPlace{std::move(callee), it->commas};
  }
  return std::nullopt;
}

// How many slips are stepped over while reading from one start. Each is
// read again from the start of its statement, so a line of nothing but
// refused characters would cost that statement's reading once per
// character; past this, the line is passed over as any other refused line
// is. Slips in earlier statements do not count: reading has moved past them.
constexpr int kMaxSlipsFromOneStart = 64;

// The byte of `line` where its 1-based column `col` stands, counted in
// characters as the tokenizer counts them; the line's end when it is short.
size_t byte_at_column(const TextLine& line, uint32_t col) {
  size_t pos = 0;
  for (uint32_t k = 1; k < col && pos < line.text.size(); ++k) utf8::decode(line.text, pos);
  return line.start + pos;
}

// A part of a line the tokenizer refuses, [from, to) in the text, and where
// reading may start again with it taken out: the start of its statement.
struct Slip {
  size_t from = 0;
  size_t to = 0;
  TokenizerCheckpoint restart;
};

// The slip that `error` reports on `line` (line index `index`), or none when
// the error is no slip a reader can step over (the indentation of a line).
// A slip holds no bracket or comma of the call, so the call reads the same
// without it: a character no token takes (`1。`, an emoji, `;`), a keyword
// glued to a name (`返回值`: the keyword is passed over, the name is read),
// and a quoted text left open where its line ends (taken to that end, as
// the tokenizer takes it).
std::optional<Slip> slip_of(std::string_view text, TokenizerCheckpoint start, const TokenizeError& error,
                            const TextLine& line, uint32_t index) {
  const size_t line_end = line.start + line.text.size();
  Slip slip;
  std::optional<TokensBefore> before;
  switch (error.kind) {
    case ErrorKind::LexChar: {
      slip.from = byte_at_column(line, error.col);
      if (slip.from >= line_end) return std::nullopt;
      slip.to = slip.from;
      utf8::decode(text, slip.to);
      break;
    }
    case ErrorKind::LexKeywordGlue: {
      if (!error.span) return std::nullopt;
      slip.from = byte_at_column(line, error.span->first);
      slip.to = byte_at_column(line, error.span->second + 1);
      break;
    }
    case ErrorKind::LexString: {
      // Read to the line's end as if the place were there: the text left
      // open is handed back with where its quote stands.
      auto read = tokenize_before(text.substr(0, line_end), start);
      if (!read || !read.value().open || read.value().open->line != error.line) return std::nullopt;
      slip.from = byte_at_column(line, read.value().open->col);
      slip.to = line_end;
      before = std::move(read.value());
      break;
    }
    default: return std::nullopt;
  }
  if (slip.from >= slip.to) return std::nullopt;
  if (!before) {
    auto read = tokenize_before(text.substr(0, slip.from), start);
    if (!read) return std::nullopt;
    before = std::move(read.value());
  }
  // The statement holding the slip starts after the last line end of a
  // statement written at no indentation: there nothing is open, and reading
  // afresh reads what follows as the reading from `start` does.
  std::optional<uint32_t> statement = std::nullopt;
  int64_t level = 0;
  for (const Token& token : before->tokens) {
    if (token.kind == TokenKind::Indent) ++level;
    else if (token.kind == TokenKind::Dedent) --level;
    else if (token.kind == TokenKind::Newline && level == 0 && token.source_line && *token.source_line < index)
      statement = *token.source_line + 1;
  }
  slip.restart = start;
  if (statement) {
    uint32_t at = start.line;
    for (const TextLine& l : lines_of(text, start.byte)) {
      if (at++ == *statement) {
        slip.restart = TokenizerCheckpoint{*statement, l.start, 0};
        break;
      }
    }
  }
  return slip;
}

// The text before the place read as the tokenizer reads it, from `start`.
// A slip while typing on the call's own lines does not end the help: it is
// taken out of the text and reading starts again at its statement, so what
// stands around it is still read as the tokenizer reads it. A line refused
// otherwise (an error elsewhere in the document, a misplaced indentation on
// the line being written) is passed over: reading starts again after that
// line, or once at the start of the line of the place, as if nothing were
// open there.
std::optional<TokensBefore> read_before(std::string_view text, TokenizerCheckpoint start) {
  // From here on bytes count from the start, so that a copy with the slips
  // taken out need not hold what lies before it.
  text.remove_prefix(std::min(start.byte, text.size()));
  start.byte = 0;
  std::string edited;
  bool restarted_on_last = false;
  int slips = 0;
  for (;;) {
    auto read = tokenize_before(text, start);
    if (read) return std::move(read.value());
    const uint32_t failed = read.error().source_line.value_or(start.line);
    std::optional<TextLine> failing;
    uint32_t line = start.line;
    for (const TextLine& at : lines_of(text, start.byte)) {
      if (line++ == failed) {
        failing = at;
        break;
      }
    }
    if (!failing) return std::nullopt;
    if (slips < kMaxSlipsFromOneStart) {
      if (std::optional<Slip> slip = slip_of(text, start, read.error(), *failing, failed)) {
        if (text.data() != edited.data()) edited.assign(text);
        edited.erase(slip->from, slip->to - slip->from);
        text = edited;
        slips = slip->restart.byte == start.byte ? slips + 1 : 1;
        start = slip->restart;
        continue;
      }
    }
    slips = 0;
    if (failing->next < text.size()) {
      start = TokenizerCheckpoint{failed + 1, failing->next, 0};
    } else if (failing->start + failing->text.size() == text.size() && !restarted_on_last) {
      restarted_on_last = true;
      start = TokenizerCheckpoint{failed, failing->start, 0};
    } else {
      return std::nullopt;
    }
  }
}

// The call around the end of `text`, read from `start`. The code of a
// backtick text's `{…}` part open there is code of its own: a call open
// inside it is the one.
std::optional<CallAtPlace> call_before(std::string_view text, TokenizerCheckpoint start) {
  std::optional<CallAtPlace> found;
  std::string code;
  for (int depth = 0; depth < kMaxTextDepth; ++depth) {
    std::optional<TokensBefore> read = read_before(text, start);
    if (!read) break;
    if (std::optional<CallAtPlace> call = innermost_call(read->tokens)) found = std::move(call);
    if (!read->open || !read->open->code) break;
    code = std::move(*read->open->code);
    text = code;
    start = {};
  }
  return found;
}

std::string_view trim_marks(std::string_view text) {
  auto strip = [](std::string_view t, bool front) {
    for (bool changed = true; changed && !t.empty();) {
      changed = false;
      for (std::string_view mark : {std::string_view(" "), std::string_view("："), std::string_view(":")}) {
        if (front && t.starts_with(mark)) t.remove_prefix(mark.size()), changed = true;
        if (!front && t.ends_with(mark)) t.remove_suffix(mark.size()), changed = true;
      }
    }
    return t;
  };
  return strip(strip(text, true), false);
}

// "name(a, b)：rest" as a signature; the rest, else the source's own
// documentation, documents it.
std::optional<JsonOut> signature_from_text(std::string_view signature, std::string_view documentation) {
  signature = trim_white_space(signature);
  const size_t open = signature.find('('), close = signature.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const std::string_view name = trim_white_space(signature.substr(0, open));
  if (name.empty()) return std::nullopt;
  std::vector<std::string> params;
  std::string_view inside = signature.substr(open + 1, close - open - 1);
  for (size_t start = 0;;) {
    size_t comma = inside.find(',', start);
    std::string_view piece = trim_white_space(inside.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!piece.empty()) params.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::string_view rest = trim_marks(signature.substr(close + 1));
  return signature_information_json(name, params, rest.empty() ? trim_white_space(documentation) : rest);
}

// The parameters of the first `函数 callee(...)` in the tokens.
std::optional<std::vector<std::string>> params_from_tokens(const std::vector<Token>& tokens, std::string_view callee) {
  for (size_t k = 0; k + 2 < tokens.size(); ++k) {
    if (!tokens[k].is_keyword("函数") || !tokens[k + 1].is_name() || tokens[k + 1].text() != callee ||
        !tokens[k + 2].is_op("("))
      continue;
    std::vector<std::string> params;
    std::string prefix;
    for (size_t j = k + 3; j < tokens.size() && !tokens[j].is_op(")"); ++j) {
      const Token& token = tokens[j];
      if (token.is_op("*") || token.is_op("**")) prefix = token.text();
      else if (token.is_op(",")) prefix.clear();
      else if (token.is_name()) params.push_back(prefix + std::string(token.text()));
    }
    return params;
  }
  return std::nullopt;
}

std::optional<JsonOut> find_signature(const Document& document, const std::string& callee) {
  if (size_t dot = callee.rfind('.'); dot != std::string::npos) {
    const auto* entries = find_stdlib_module_docs(std::string_view(callee).substr(0, dot));
    if (!entries) return std::nullopt;
    const std::string_view member = std::string_view(callee).substr(dot + 1);
    for (const StdlibDocEntry& entry : *entries)
      if (entry.name == member)
        return signature_from_text(entry.signature.empty() ? entry.name : std::string_view(entry.signature), entry.doc);
    return std::nullopt;
  }
  if (const std::vector<FileSymbol>* symbols = document.symbols()) {
    for (const FileSymbol& symbol : *symbols)
      if (symbol.name == callee && symbol.kind == kSymbolKindFunction)
        return signature_information_json(callee, symbol.params, symbol.detail);
  }
  // A text that does not parse has no symbols; its last tokens still show
  // the definitions written so far.
  if (auto params = params_from_tokens(document.tokens(), callee)) return signature_information_json(callee, *params, "");
  if (const NameDoc* row = find_builtin_doc(callee))
    return signature_from_text(row->doc.substr(0, row->doc.find('\n')), row->doc);
  return std::nullopt;
}

}  // namespace

JsonOut signature_information_json(std::string_view name, const std::vector<std::string>& params,
                                   std::string_view documentation) {
  std::string label(name);
  label += '(';
  JsonOut::Array parameters;
  int64_t start = utf16_length(name) + 1;
  for (size_t k = 0; k < params.size(); ++k) {
    if (k > 0) label += ", ";
    label += params[k];
    const int64_t end = start + utf16_length(params[k]);
    JsonOut::Array place;
    place.push_back(JsonOut::integer(start));
    place.push_back(JsonOut::integer(end));
    parameters.push_back(json_out_object_from_pairs({{"label", JsonOut::array(std::move(place))},
                                                     {"documentation", JsonOut::string("")}}));
    start = end + 2;
  }
  label += ')';
  return json_out_object_from_pairs({
      {"label", JsonOut::string(std::move(label))},
      {"parameters", JsonOut::array(std::move(parameters))},
      {"documentation", json_out_object_from_pairs({{"kind", JsonOut::string("markdown")},
                                                    {"value", JsonOut::string(std::string(documentation))}})},
  });
}

JsonOut handle_signature_help(LspServer& server, const Json& params) {
  const std::string uri = get_text_document_uri(params);
  const Document* document = server.find_document(uri);
  if (!document) return JsonOut::null();
  const std::string& text = document->text();
  const LspPosition position = read_lsp_position(params.find("position"));
  const size_t place = position_to_byte(text, position.line, position.character);
  const std::string_view before = without_byte_order_mark(std::string_view(text).substr(0, place));
  const std::optional<CallAtPlace> call = call_before(before, document->checkpoint_before(before.size()));
  if (!call) return JsonOut::null();
  const std::string& callee = call->callee;
  const int64_t active = call->active;
  std::optional<JsonOut> signature = find_signature(*document, callee);
  if (!signature) return JsonOut::null();
  JsonOut::Array signatures;
  signatures.push_back(std::move(*signature));
  return json_out_object_from_pairs({
      {"signatures", JsonOut::array(std::move(signatures))},
      {"activeSignature", JsonOut::integer(0)},
      {"activeParameter", JsonOut::integer(active)},
  });
}

}  // namespace tovik
