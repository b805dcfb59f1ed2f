#include "lsp/signature_help.h"

#include <optional>

#include "lsp/diagnostics.h"
#include "lsp/language_tables.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

bool is_quote(char32_t c) noexcept { return c == U'"' || c == U'\''; }
bool is_open_bracket(char32_t c) noexcept { return c == U'(' || c == U'[' || c == U'{'; }
bool is_close_bracket(char32_t c) noexcept { return c == U')' || c == U']' || c == U'}'; }

// The index of the open round bracket of the call around the cursor.
std::optional<size_t> find_call_bracket(const std::u32string& c, size_t i) {
  int64_t depth = 0;
  char32_t quote = 0;
  for (size_t k = i; k-- > 0;) {
    if (quote) {
      if (c[k] == quote && !(k > 0 && c[k - 1] == U'\\')) quote = 0;
    } else if (is_quote(c[k])) {
      quote = c[k];
    } else if (is_close_bracket(c[k])) {
      ++depth;
    } else if (c[k] == U'(') {
      if (depth == 0) return k;
      --depth;
    } else if (is_open_bracket(c[k]) && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Commas at the call's own depth between its bracket and the cursor.
int64_t count_argument_commas(const std::u32string& c, size_t open, size_t i) {
  int64_t depth = 0, commas = 0;
  char32_t quote = 0;
  for (size_t k = open + 1; k < i; ++k) {
    if (quote) {
      if (c[k] == quote && c[k - 1] != U'\\') quote = 0;
    } else if (is_quote(c[k])) {
      quote = c[k];
    } else if (is_open_bracket(c[k])) {
      ++depth;
    } else if (is_close_bracket(c[k])) {
      --depth;
    } else if (c[k] == U',' && depth == 0) {
      ++commas;
    }
  }
  return commas;
}

// The name or dotted name written just before the bracket; empty when it
// is missing or starts or ends with a dot.
std::string callee_before(const std::u32string& c, size_t open) {
  size_t end = open;
  while (end > 0 && (c[end - 1] == U' ' || c[end - 1] == U'\t')) --end;
  size_t start = end;
  while (start > 0 && (is_word_char(c[start - 1]) || c[start - 1] == U'.')) --start;
  if (start == end || c[start] == U'.' || c[end - 1] == U'.') return {};
  std::string out;
  for (size_t k = start; k < end; ++k) utf8::append(out, c[k]);
  return out;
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
  const std::u32string chars = decode_text(text);
  const LspPosition position = read_lsp_position(params.find("position"));
  const size_t i = std::min(static_cast<size_t>(position_to_offset(text, position.line, position.character)), chars.size());
  if (i == 0) return JsonOut::null();

  const std::optional<size_t> open = find_call_bracket(chars, i);
  if (!open) return JsonOut::null();
  const std::string callee = callee_before(chars, *open);
  if (callee.empty()) return JsonOut::null();
  const int64_t active = count_argument_commas(chars, *open, i);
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
