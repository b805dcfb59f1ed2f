// The source tokenizer: lines, indentation, block comments, strings over
// several lines and bracket continuation around the line tokenizer.
//
// Each physical line is decoded once into a reused code-point buffer and is
// handled by the first case that applies:
//   1. a triple-quoted string is open: the line continues it;
//   2. a block comment is open: the line is comment up to its "-#";
//   3. blank and comment lines are skipped at any bracket depth;
//   4. inside brackets: no layout, the line's indentation is ignored;
//   5. otherwise indentation is measured and compared with the stack.
// Code that follows a closing "-#" on a line is read like any other code:
// after a one-line block comment at the start of a line, the line is an
// ordinary code line; after the "-#" that ends a block comment spanning
// lines, the code continues the current block (its indentation cannot be
// measured, so no INDENT or DEDENT is made for it).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "frontend/lex/char_tables.h"
#include "frontend/lex/tokenize_from.h"
#include "frontend/lex/tokenizer.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr size_t npos = std::u32string_view::npos;

uint32_t column(size_t index) { return static_cast<uint32_t>(index + 1); }

void decode_into(std::u32string& out, std::string_view line) {
  out.clear();
  size_t pos = 0;
  while (pos < line.size()) out.push_back(utf8::decode(line, pos));
}

// Index of the first code character at or after `from`: white space and
// closed in-line block comments are passed over; a comment that runs to the
// end of the line (# …, or #- without its -#) means there is none (npos).
size_t first_code_index(std::u32string_view s, size_t from) {
  size_t k = from;
  while (k < s.size()) {
    char32_t c = s[k];
    if (is_unicode_white_space(c)) {
      ++k;
    } else if (c == U'#') {
      if (k + 1 >= s.size() || s[k + 1] != U'-') return npos;
      size_t close = find_block_comment_close(s, k + 2);
      if (close == npos) return npos;
      k = close + 2;
    } else {
      return k;
    }
  }
  return npos;
}

// The tokenizer's state between physical lines, fed one line at a time.
class SourceTokenizer {
 public:
  explicit SourceTokenizer(std::vector<Token>& tokens) : tokens_(tokens) {}

  // Tokenizes one physical line (without its line end); `index` is 0-based.
  // A line that a place `cut`s leaves a text open at its end, not failing.
  std::optional<TokenizeError> feed(std::string_view text, uint32_t index, bool cut = false) {
    decode_into(chars_, text);
    index_ = index;
    line_no_ = index + 1;
    cut_ = cut;
    return line();
  }

  // The text still open after the last line fed, which ended at a place.
  std::optional<OpenText> open_at_place() const {
    if (open_) return open_;
    if (pending_) return OpenText{pending_->line, pending_->col, std::nullopt};
    return std::nullopt;
  }

  // Nothing open: no indented block, bracket, string or block comment.
  bool at_rest() const noexcept { return indents_.size() == 1 && depth_ == 0 && !in_block_comment_ && !pending_; }

  // The end of a text of `line_count` lines: an open string is an error,
  // open blocks are closed, then EOF.
  std::optional<TokenizeError> finish(uint32_t line_count) {
    if (pending_) {
      TokenizeError e;
      e.source_line = pending_->line - 1;
      e.message = kUnterminatedStringMessage;
      e.kind = ErrorKind::LexString;
      e.line = pending_->line;
      e.col = pending_->col;
      return e;
    }
    // The closing DEDENTs and EOF stand at column 1 with no source line.
    for (size_t k = 1; k < indents_.size(); ++k) {
      Token& dedent = tokens_.emplace_back();
      dedent.value = TokenValue::integer(0);
      dedent.kind = TokenKind::Dedent;
      dedent.line = line_count;
    }
    tokens_.emplace_back().line = line_count;  // EOF
    return std::nullopt;
  }

 private:
  std::optional<TokenizeError> line() {
    const std::u32string_view s = chars_;
    if (pending_) return continue_string();

    if (in_block_comment_) {
      size_t close = find_block_comment_close(s, 0);
      if (close == npos) return std::nullopt;
      in_block_comment_ = false;
      size_t code_at = first_code_index(s, close + 2);
      if (code_at == npos) return std::nullopt;
      return code(close + 2, column(code_at));
    }

    size_t first = 0;
    while (first < s.size() && is_unicode_white_space(s[first])) ++first;
    if (first == s.size()) return std::nullopt;
    uint32_t newline_col = 0;  // 0: the first character after the indentation
    if (s[first] == U'#') {
      if (first + 1 >= s.size() || s[first + 1] != U'-') return std::nullopt;
      // Searched from the '-' of "#-", so a line "#-#" is a plain comment.
      size_t close = find_block_comment_close(s, first + 1);
      if (close == npos) {
        in_block_comment_ = true;
        return std::nullopt;
      }
      if (close == first + 1) return std::nullopt;
      size_t code_at = first_code_index(s, close + 2);
      if (code_at == npos) return std::nullopt;
      newline_col = column(code_at);
    }

    if (depth_ > 0) return code(0, 1);

    return indentation(newline_col);
  }

  // Measures the indentation (space 1, tab to the next multiple of 4,
  // U+3000 refused), makes the layout tokens, then tokenizes the code.
  std::optional<TokenizeError> indentation(uint32_t newline_col) {
    const std::u32string_view s = chars_;
    uint64_t width = 0;
    size_t k = 0, first_space = npos, first_ideographic = npos;
    bool has_tab = false;
    for (; k < s.size() && is_line_blank(s[k]); ++k) {
      if (s[k] == U' ') {
        ++width;
        if (first_space == npos) first_space = k;
      } else if (s[k] == U'\t') {
        width = width / 4 * 4 + 4;
        has_tab = true;
      } else if (first_ideographic == npos) {
        first_ideographic = k;
      }
    }
    if (first_ideographic != npos)
      return error(ErrorKind::LexFullWidthSpace, "行首缩进里不能用全角空格（U+3000），请改用半角空格",
                   first_ideographic);
    if (has_tab && first_space != npos)
      return error(ErrorKind::LexTab, "同一行缩进里混用了 Tab 和空格，请统一", first_space);

    if (width > indents_.back()) {
      indents_.push_back(width);
      layout(TokenKind::Indent, width);
    } else if (width < indents_.back()) {
      while (width < indents_.back()) {
        indents_.pop_back();
        layout(TokenKind::Dedent, width);
      }
      if (width > indents_.back()) return error(ErrorKind::LexIndent, "这个缩进层级对不上前面的代码", 0);
    }
    return code(k, newline_col ? newline_col : column(k));
  }

  // Built in place: moving a whole Token in here makes GCC 12 warn falsely
  // (-Wmaybe-uninitialized) about the variant's other members.
  void layout(TokenKind kind, uint64_t width) {
    Token& token = tokens_.emplace_back();
    token.source_line = index_;
    token.value = TokenValue::integer(static_cast<int64_t>(width));
    token.kind = kind;
    token.line = line_no_;
  }

  // Tokenizes s[from..] and ends the logical line when no bracket or string
  // is left open.
  std::optional<TokenizeError> code(size_t from, uint32_t newline_col) {
    size_t before = tokens_.size();
    if (auto err = cut_ ? tokenize_cut_line_into(tokens_, chars_, from, index_, line_no_, pending_, open_)
                        : tokenize_line_into(tokens_, chars_, from, index_, line_no_, pending_))
      return err;
    count_brackets(before);
    if (!pending_ && depth_ == 0)
      tokens_.push_back(Token{index_, TokenValue::str("\n"), TokenKind::Newline, line_no_, newline_col, 1});
    return std::nullopt;
  }

  void count_brackets(size_t from) {
    for (size_t k = from; k < tokens_.size(); ++k) {
      const Token& t = tokens_[k];
      if (t.kind != TokenKind::Op) continue;
      std::string_view op = t.text();
      if (op.size() != 1) continue;
      switch (op[0]) {
        case '(': case '[': case '{': ++depth_; break;
        case ')': case ']': case '}': if (depth_ > 0) --depth_; break;
        default: break;
      }
    }
  }

  // The line continues an open triple-quoted string from its first
  // character until three copies of the opening quote.
  std::optional<TokenizeError> continue_string() {
    const std::u32string_view s = chars_;
    PendingString& p = *pending_;
    size_t j = 0;
    while (j < s.size()) {
      if (s[j] == U'\\') {
        if (cut_ && j + 1 == s.size()) break;  // an escape being written at the place
        auto esc = read_string_escape(s, j, index_, line_no_);
        if (!esc) return esc.take_error();
        for (uint8_t k = 0; k < esc.value().count; ++k) utf8::append(p.text, esc.value().chars[k]);
        j += 2;
      } else if (j + 2 < s.size() && s[j] == p.quote && s[j + 1] == p.quote && s[j + 2] == p.quote) {
        tokens_.push_back(Token{index_, TokenValue::str(std::move(p.text)), TokenKind::String, p.line, p.col,
                                column(j + 2)});
        pending_.reset();
        return code(j + 3, 1);
      } else {
        utf8::append(p.text, s[j++]);
      }
    }
    p.text.push_back('\n');
    return std::nullopt;
  }

  TokenizeError error(ErrorKind kind, const char* message, size_t index) const {
    TokenizeError e;
    e.source_line = index_;
    e.message = message;
    e.kind = kind;
    e.line = line_no_;
    e.col = column(index);
    return e;
  }

  std::vector<Token>& tokens_;
  std::u32string chars_;
  std::vector<uint64_t> indents_{0};
  size_t depth_ = 0;
  bool in_block_comment_ = false;
  std::optional<PendingString> pending_;
  bool cut_ = false;               // the line being fed ends at a place
  std::optional<OpenText> open_;   // a one-line text open there
  uint32_t index_ = 0;
  uint32_t line_no_ = 0;
};

}  // namespace

Expected<TokensBefore, TokenizeError> tokenize_before(std::string_view text, TokenizerCheckpoint start) {
  TokensBefore before;
  SourceTokenizer tokenizer(before.tokens);
  uint32_t line = start.line;
  for (const TextLine& at : lines_of(text, start.byte)) {
    // The place cuts the last line unless a line end closes it.
    const bool cut = at.start + at.text.size() == text.size();
    if (auto err = tokenizer.feed(at.text, line++, cut)) return std::move(*err);
  }
  before.open = tokenizer.open_at_place();
  return before;
}

Expected<TokenizedSource, TokenizeError> tokenize_source(std::string_view text) {
  text = without_byte_order_mark(text);
  TokenizedSource result;
  result.lines.reserve(line_count(text));
  for (const TextLine& line : lines_of(text)) result.lines.emplace_back(line.text);
  result.tokens.reserve(text.size() / 4 + 1);
  SourceTokenizer tokenizer(result.tokens);
  for (size_t idx = 0; idx < result.lines.size(); ++idx)
    if (auto err = tokenizer.feed(result.lines[idx], static_cast<uint32_t>(idx))) return std::move(*err);
  if (auto err = tokenizer.finish(static_cast<uint32_t>(result.lines.size()))) return std::move(*err);
  return result;
}

bool tokenizing_stops_at_final_char(std::string_view text) {
  if (!text.ends_with('\0') && !text.ends_with(utf8::kReplacementBytes)) return false;
  text = without_byte_order_mark(text);
  std::vector<Token> tokens;
  SourceTokenizer tokenizer(tokens);
  uint32_t index = 0;
  for (const TextLine& line : lines_of(text)) {
    if (std::optional<TokenizeError> error = tokenizer.feed(line.text, index++)) {
      if (line.start + line.text.size() < text.size()) return true;  // a line end follows
      switch (error->kind) {
        case ErrorKind::LexChar:
        case ErrorKind::LexKeywordGlue:
        case ErrorKind::LexFullWidthSpace:
        case ErrorKind::LexTab:
        case ErrorKind::LexIndent: return true;
        default: return false;
      }
    }
  }
  return false;
}

Expected<std::optional<TokenizerCheckpoint>, TokenizeError> tokenize_from(
    std::string_view text, TokenizerCheckpoint start, size_t token_base, size_t stop_byte,
    std::vector<Token>& tokens, std::vector<TokenizerCheckpoint>& checkpoints) {
  SourceTokenizer tokenizer(tokens);
  uint32_t line = start.line;
  for (const TextLine& at : lines_of(text, start.byte)) {
    if (tokenizer.at_rest()) {
      const TokenizerCheckpoint here{line, at.start, token_base + tokens.size()};
      if (at.start >= stop_byte && at.start != start.byte) return std::optional(here);
      checkpoints.push_back(here);
    }
    if (auto err = tokenizer.feed(at.text, line)) return std::move(*err);
    ++line;
  }
  if (auto err = tokenizer.finish(line)) return std::move(*err);
  return std::optional<TokenizerCheckpoint>();
}

}  // namespace tovik
