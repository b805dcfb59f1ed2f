// The formatter works in two passes over the lines of the text.
//
// The first pass reads the tokens of the whole text and records, per line:
// the block depth of its first token, whether the line begins inside a
// multi-line string (and where that string ends on its closing line),
// whether a multi-line string opens on it, the bracket depth at its start,
// and which tokens lie on it. From the depths it builds the width table that
// places comment lines: indentation width -> depth of the first code line
// that starts a statement at that width (lines inside brackets or strings
// have widths of their own and do not count).
//
// The second pass rewrites each line by the first case that applies:
//   block comment   inside #- … -#: kept, trailing whitespace dropped;
//   string          begins inside a multi-line string: kept, trailing
//                   whitespace dropped only after the string's end;
//   blank           becomes empty;
//   block opener    #- without its -# on the line (or a one-line #- … -#
//                   with nothing after): kept, trailing whitespace dropped;
//   string opener   opens a multi-line string: re-indented, the rest kept;
//   comment         # …: indented by the width table;
//   continuation    inside brackets: own indentation, code re-spaced;
//   code            indented by its depth, code re-spaced.
// A comment after code is kept and set off by two blanks. Where the comment
// of a line starts is the first '#' outside its tokens, so an in-line
// #- … -# and whatever follows it stay with the comment, unchanged.
#include "tools/formatter.h"

#include <algorithm>
#include <map>
#include <span>
#include <vector>

#include "frontend/lex/char_tables.h"
#include "frontend/lex/lexicon.h"
#include "frontend/lex/tokenizer.h"
#include "support/text/line_ends.h"
#include "support/text/utf8.h"
#include "tools/format_check.h"
#include "tools/format_tables.h"

namespace tovik {

namespace {

constexpr size_t npos = std::u32string_view::npos;

std::u32string decode(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) chars.push_back(utf8::decode(text, pos));
  return chars;
}

void append_chars(std::string& out, std::u32string_view chars) {
  for (char32_t c : chars) utf8::append(out, c);
}

std::string encode(std::u32string_view chars, size_t from, size_t to) {
  std::string out;
  append_chars(out, chars.substr(from, to - from));
  return out;
}

// Index of the first character that is not white space, or the size.
size_t leading_white_end(std::u32string_view chars) {
  size_t k = 0;
  while (k < chars.size() && is_unicode_white_space(chars[k])) ++k;
  return k;
}

// The end of chars with trailing white space dropped, but never below `keep`.
size_t trailing_white_start(std::u32string_view chars, size_t keep = 0) {
  size_t end = chars.size();
  while (end > keep && is_unicode_white_space(chars[end - 1])) --end;
  return end;
}

// A blank counts 1, a tab moves to the next multiple of 4, any other white
// space (a full-width space) counts 2.
uint64_t indentation_width(std::u32string_view chars) {
  uint64_t width = 0;
  for (size_t k = 0; k < chars.size() && is_unicode_white_space(chars[k]); ++k) {
    if (chars[k] == U' ') width += 1;
    else if (chars[k] == U'\t') width = width / 4 * 4 + 4;
    else width += 2;
  }
  return width;
}

bool is_layout(const Token& t) {
  return t.kind == TokenKind::Newline || t.kind == TokenKind::Indent || t.kind == TokenKind::Dedent ||
         t.kind == TokenKind::Eof;
}

bool is_multiline_string(const Token& t) {
  return t.kind == TokenKind::String && t.source_line && *t.source_line + 1 > t.line;
}

// One past the token's last character, 0-based.
size_t token_end(const Token& t) { return t.kind == TokenKind::Op ? t.end_col - 1 : t.end_col; }

// ---- Spacing within a line ------------------------------------------------

// Whether two tokens written with nothing between them would be read as
// other tokens. The tokenizer takes the longest ASCII operator at a place
// (* then = would be *=, - then > would be ->, < then == would be <= and =),
// a number its one '.' after the digits (1 then . would be the number 1.)
// and a '.' before a digit as a number's start (. then 5 would be .5), so
// the spacing rules yield to all three: the blank stays.
bool would_merge(std::u32string_view before, std::u32string_view after) {
  if (before.empty() || after.empty()) return false;
  auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  if (after.front() == U'.') return std::all_of(before.begin(), before.end(), digit);
  if (before == U"." && digit(after.front())) return true;
  for (char32_t c : before)
    if (c >= 128) return false;
  for (std::string_view op : kOperators) {
    if (op.size() <= before.size() || op.size() > before.size() + after.size()) continue;
    bool match = true;
    for (size_t k = 0; match && k < op.size(); ++k)
      match = static_cast<char32_t>(op[k]) == (k < before.size() ? before[k] : after[k - before.size()]);
    if (match) return true;
  }
  return false;
}

// The tokens of one line joined by the spacing rules; each token is written
// as its source text, so quotes, escapes, full-width punctuation and the
// written form of numbers are kept.
std::string respace_tokens(std::u32string_view chars, std::span<const Token* const> tokens) {
  std::string out;
  std::vector<char> brackets;
  std::string_view prev_value;  // for OP and KEYWORD tokens, else empty
  std::u32string_view prev_written;
  TokenKind prev_kind = TokenKind::Eof;
  bool first = true, prev_sign = false, prev_unpack = false, prev_full_width_colon = false, prev_callable = false;
  for (const Token* tok : tokens) {
    const bool is_op = tok->kind == TokenKind::Op;
    std::string_view value = is_op || tok->kind == TokenKind::Keyword ? tok->text() : std::string_view();
    const bool prev_is_op = prev_kind == TokenKind::Op;
    if (!first) {
      bool tight = (is_op && format_table_has(kNoSpaceBefore, value)) ||
                   (is_op && (value == "(" || value == "[") && prev_callable) ||
                   (is_op && value == "(" && prev_kind == TokenKind::Keyword && prev_value == "函数") ||
                   (prev_is_op && format_table_has(kNoSpaceAfter, prev_value)) || prev_sign || prev_unpack ||
                   prev_full_width_colon ||
                   (prev_is_op && prev_value == ":" && (brackets.empty() || brackets.back() == '['));
      if (!tight || would_merge(prev_written, chars.substr(tok->col - 1, token_end(*tok) - (tok->col - 1))))
        out += ' ';
    }
    const size_t from = tok->col - 1;
    const std::u32string_view written = chars.substr(from, token_end(*tok) - from);
    append_chars(out, written);

    if (is_op && value.size() == 1) {
      char c = value[0];
      if (c == '(' || c == '[' || c == '{') brackets.push_back(c);
      else if ((c == ')' || c == ']' || c == '}') && !brackets.empty()) brackets.pop_back();
    }
    prev_sign = is_op && format_table_has(kSignOps, value) &&
                (first || (prev_is_op && (format_table_has(kBinaryOps, prev_value) ||
                                          format_table_has(kSignAfterExtra, prev_value))) ||
                 (prev_kind == TokenKind::Keyword && !format_table_has(kValueKeywords, prev_value)));
    prev_unpack = is_op && (value == "*" || value == "**") &&
                  (first || (prev_is_op && (format_table_has(kAssignOps, prev_value) ||
                                            format_table_has(kUnpackAfterExtra, prev_value))));
    prev_full_width_colon = is_op && value == ":" && chars[from] == U'：';
    prev_callable = tok->kind == TokenKind::Name || tok->kind == TokenKind::Number ||
                    tok->kind == TokenKind::String || tok->kind == TokenKind::FString ||
                    (is_op && (value == ")" || value == "]" || value == "}")) ||
                    (tok->kind == TokenKind::Keyword && format_table_has(kValueKeywords, value));
    prev_value = value;
    prev_written = tok->kind == TokenKind::Op || tok->kind == TokenKind::Number ? written : std::u32string_view();
    prev_kind = tok->kind;
    first = false;
  }
  return out;
}

// ---- What the tokens say about each line ---------------------------------

struct LineFacts {
  // Indexed by line number; entry 0 is unused.
  std::vector<int64_t> depth;              // block depth of the line's first token, -1 when none
  std::vector<uint32_t> brackets;          // brackets open at the line's start
  std::vector<uint8_t> starts_in_string;   // the line begins inside a multi-line string
  std::vector<size_t> string_end;          // on such a line: index just past the string, or npos
  std::vector<uint8_t> opens_string;       // a multi-line string opens on the line
  std::vector<std::pair<size_t, size_t>> token_range;  // into `tokens`
  std::vector<const Token*> tokens;        // every token but the layout ones, in order
};

// The first byte of a token as written, found by walking the token's line
// forward from the previous token's place (tokens come in order, so a line
// is walked once).
class WrittenBytes {
 public:
  explicit WrittenBytes(const std::vector<std::string>& lines) : lines_(lines) {}
  // The byte at the token's start, or 0 when its position is not in the text.
  char first_byte(const Token& t) {
    if (t.line == 0 || t.line > lines_.size() || t.col == 0) return 0;
    if (t.line != line_ || t.col < col_) {
      line_ = t.line;
      col_ = 1;
      pos_ = 0;
    }
    const std::string& text = lines_[line_ - 1];
    for (; col_ < t.col && pos_ < text.size(); ++col_) pos_ += utf8::sequence_length(static_cast<unsigned char>(text[pos_]));
    return pos_ < text.size() ? text[pos_] : 0;
  }

 private:
  const std::vector<std::string>& lines_;
  size_t line_ = 0, pos_ = 0;
  uint32_t col_ = 1;
};

LineFacts read_line_facts(const std::vector<Token>& all, const std::vector<std::string>& lines) {
  LineFacts f;
  const size_t n = lines.size() + 1;
  f.depth.assign(n, -1);
  f.brackets.assign(n, 0);
  f.starts_in_string.assign(n, 0);
  f.string_end.assign(n, npos);
  f.opens_string.assign(n, 0);
  f.token_range.assign(n, {0, 0});

  int64_t depth = 0;
  uint32_t open_brackets = 0;
  size_t filled = 0;  // lines whose bracket depth is known
  WrittenBytes written(lines);
  for (const Token& t : all) {
    if (t.kind == TokenKind::Indent) ++depth;
    if (t.kind == TokenKind::Dedent && depth > 0) --depth;
    if (is_layout(t) || t.line >= n) continue;

    if (f.depth[t.line] < 0) f.depth[t.line] = depth;
    while (filled < t.line) f.brackets[++filled] = open_brackets;
    if (f.token_range[t.line].second == 0) f.token_range[t.line] = {f.tokens.size(), f.tokens.size()};
    f.tokens.push_back(&t);
    f.token_range[t.line].second = f.tokens.size();

    // Only brackets opened in ASCII keep lines open: a full-width （ is the
    // same token as ( to the parser, but a line after it is a code line
    // here. Closers close in either form, so the count never exceeds the
    // brackets really open: a line is never kept as a continuation past the
    // real close (its own indentation would then change the blocks).
    if (t.kind == TokenKind::Op && t.text().size() == 1) {
      char c = t.text()[0];
      if ((c == '(' || c == '[' || c == '{') && written.first_byte(t) == c) ++open_brackets;
      else if ((c == ')' || c == ']' || c == '}') && open_brackets > 0) --open_brackets;
    }
    if (is_multiline_string(t)) {
      f.opens_string[t.line] = 1;
      const size_t close = *t.source_line + 1;
      for (size_t l = t.line + 1; l <= close && l < n; ++l) f.starts_in_string[l] = 1;
      if (close < n) f.string_end[close] = t.end_col;
    }
  }
  while (filled + 1 < n) f.brackets[++filled] = open_brackets;
  return f;
}

// ---- The rewrite ----------------------------------------------------------

class Rewriter {
 public:
  Rewriter(const std::vector<std::string>& lines, const LineFacts& facts, uint64_t indent_width)
      : lines_(lines), f_(facts), unit_width_(indent_width == 0 ? 1 : indent_width) {
    // Only lines whose indentation is block indentation: the width of a
    // line inside brackets or one that begins inside a string says nothing
    // about blocks.
    for (size_t l = 1; l <= lines_.size(); ++l) {
      if (f_.depth[l] < 0 || f_.brackets[l] > 0 || f_.starts_in_string[l]) continue;
      widths_.emplace(indentation_width(decode(lines_[l - 1])), f_.depth[l]);
    }
  }

  std::vector<std::string> run() {
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (size_t l = 1; l <= lines_.size(); ++l) out.push_back(line(l));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

 private:
  std::string line(size_t l) {
    chars_ = decode(lines_[l - 1]);
    const std::u32string_view s = chars_;

    if (in_block_comment_) {
      if (find_block_comment_close(s, 0) != npos) in_block_comment_ = false;
      return kept(l);
    }
    if (f_.starts_in_string[l]) {
      if (f_.opens_string[l] || f_.string_end[l] == npos) return encode(s, 0, s.size());
      return encode(s, 0, trailing_white_start(s, f_.string_end[l]));
    }
    const size_t first = leading_white_end(s);
    if (first == s.size()) return std::string();

    const auto [tok_begin, tok_end] = f_.token_range[l];
    const bool has_tokens = tok_begin != tok_end;
    if (s[first] == U'#' && first + 1 < s.size() && s[first + 1] == U'-') {
      // The tokenizer searches for the closing "-#" from the '-' of "#-",
      // so a line "#-#" is a plain comment.
      const size_t close = find_block_comment_close(s, first + 1);
      if (close == npos) {
        in_block_comment_ = true;
        return kept(l);
      }
      if (close != first + 1 && !has_tokens) return kept(l);
    }
    if (f_.opens_string[l]) {
      // The string's lines are kept as written, and so is this line from
      // its first character; only the indentation moves with the block.
      if (f_.depth[l] >= 0) depth_ = f_.depth[l];
      std::string text = f_.brackets[l] > 0 ? encode(s, 0, first) : indent(depth_);
      append_chars(text, s.substr(first));
      return text;
    }
    if (s[first] == U'#' && !has_tokens) {
      std::string text = indent(comment_depth(indentation_width(s)));
      append_chars(text, s.substr(first, trailing_white_start(s) - first));
      return text;
    }

    std::span<const Token* const> tokens(f_.tokens.data() + tok_begin, tok_end - tok_begin);
    const size_t comment = comment_start(s, first, tokens);
    while (!tokens.empty() && tokens.back()->col - 1 >= comment) tokens = tokens.first(tokens.size() - 1);
    std::string code = respace_tokens(s, tokens);

    std::string text;
    if (f_.brackets[l] > 0) {
      text = encode(s, 0, first);
    } else {
      if (f_.depth[l] >= 0) depth_ = f_.depth[l];
      text = indent(depth_);
    }
    text += code;
    if (comment < s.size()) {
      if (!code.empty()) text += "  ";
      append_chars(text, s.substr(comment, trailing_white_start(s) - comment));
    }
    return text;
  }

  // The line as written without its trailing white space, unless a
  // multi-line string opens on it: then the line's end is string content.
  std::string kept(size_t l) const {
    const std::u32string_view s = chars_;
    return encode(s, 0, f_.opens_string[l] ? s.size() : trailing_white_start(s));
  }

  std::string indent(int64_t depth) const { return std::string(static_cast<size_t>(depth) * unit_width_, ' '); }

  // The depth of the code written at this width, else of the nearest
  // smaller width, else 0.
  int64_t comment_depth(uint64_t width) const {
    auto it = widths_.upper_bound(width);
    return it == widths_.begin() ? 0 : std::prev(it)->second;
  }

  // Where the line's comment starts: the first '#' outside the tokens, or
  // the line's length.
  static size_t comment_start(std::u32string_view s, size_t from, std::span<const Token* const> tokens) {
    size_t k = from;
    for (const Token* tok : tokens) {
      const size_t at = tok->col - 1;
      for (; k < at && k < s.size(); ++k)
        if (s[k] == U'#') return k;
      k = std::max(k, token_end(*tok));
    }
    for (; k < s.size(); ++k)
      if (s[k] == U'#') return k;
    return s.size();
  }

  const std::vector<std::string>& lines_;
  const LineFacts& f_;
  const size_t unit_width_;
  std::map<uint64_t, int64_t> widths_;  // indentation width -> depth; the first line of a width decides
  std::u32string chars_;
  bool in_block_comment_ = false;
  int64_t depth_ = 0;  // depth of the last code line
};

FormatError lexical_error(TokenizeError error) { return FormatError{std::move(error), {}}; }

}  // namespace

Expected<std::string, FormatError> format_source_text(std::string_view source, uint64_t indent_width) {
  const std::string text = normalize_line_ends(source);
  // The whole text, its mark included: the tokenizer reads past the one
  // mark it allows, and refuses the text (a second mark, a character it
  // does not know on a line that is otherwise blank) before anything is
  // rewritten.
  auto tokenized = tokenize_source(text);
  if (!tokenized) return lexical_error(tokenized.take_error());
  const std::string_view body = without_byte_order_mark(text);
  std::string result(text.substr(0, text.size() - body.size()));

  // The tokenizer's lines; trailing blank lines are dropped.
  std::vector<std::string> lines = std::move(tokenized.value().lines);
  while (!lines.empty()) {
    std::u32string last = decode(lines.back());
    if (leading_white_end(last) != last.size()) break;
    lines.pop_back();
  }
  if (!lines.empty()) {
    const std::vector<Token>& tokens = tokenized.value().tokens;
    const LineFacts facts = read_line_facts(tokens, lines);
    std::vector<std::string> out = Rewriter(lines, facts, indent_width).run();
    for (const std::string& line : out) {
      result += line;
      result += '\n';
    }
  }
  if (result != text)
    if (std::optional<std::string> difference = format_result_difference(tokenized.value().tokens, result))
      return FormatError{std::nullopt, std::move(*difference)};
  return result;
}

Expected<std::string, TokenizeError> respace_code_line(std::string_view code) {
  const std::u32string chars = decode(code);
  std::optional<PendingString> pending;
  auto tokens = tokenize_line(chars, 0, 0, 1, pending);
  if (!tokens) return tokens.take_error();
  const size_t first = leading_white_end(chars);
  const size_t last = trailing_white_start(chars, first);
  if (pending || tokens.value().empty()) return encode(chars, first, last);
  std::vector<const Token*> refs;
  for (const Token& t : tokens.value()) refs.push_back(&t);
  return respace_tokens(chars, refs);
}

}  // namespace tovik
