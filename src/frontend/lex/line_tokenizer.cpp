// The line tokenizer: names and keywords, numbers, the three kinds of string,
// comments within a line, full-width punctuation and operators.
//
// A line arrives as code points; an index i is column i + 1. Every token
// text is encoded straight from the code points into the token's own string,
// so the only allocations are those texts (short ones stay inline).
#include <cstdio>

#include "frontend/lex/char_tables.h"
#include "frontend/lex/lexicon.h"
#include "frontend/lex/tokenize_from.h"
#include "frontend/lex/tokenizer.h"
#include "support/text/float_parse.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr size_t npos = std::u32string_view::npos;

uint32_t column(size_t index) { return static_cast<uint32_t>(index + 1); }

TokenizeError lex_error(ErrorKind kind, std::string message, uint32_t line_index, uint32_t line_no, size_t index) {
  TokenizeError e;
  e.source_line = line_index;
  e.message = std::move(message);
  e.kind = kind;
  e.line = line_no;
  e.col = column(index);
  return e;
}

void append_range(std::string& out, std::u32string_view s, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) utf8::append(out, s[k]);
}

class LineTokenizer {
 public:
  LineTokenizer(std::vector<Token>& out, std::u32string_view s, uint32_t line_index, uint32_t line_no,
                std::optional<PendingString>& pending, std::optional<OpenText>* cut = nullptr)
      : out_(out), s_(s), n_(s.size()), line_index_(line_index), line_no_(line_no), pending_(pending), cut_(cut) {}

  std::optional<TokenizeError> run(size_t i) {
    while (i < n_) {
      char32_t c = s_[i];
      if (is_line_blank(c)) {
        ++i;
        continue;
      }
      if (c == U'#') {
        // "#-" opens a block comment closed by "-#" searched from the second
        // character after '#', so "#-#" does not close itself. An unclosed
        // one, like '#', ends the line.
        if (i + 1 < n_ && s_[i + 1] == U'-') {
          size_t close = find_block_comment_close(s_, i + 2);
          if (close != npos) {
            i = close + 2;
            continue;
          }
        }
        return std::nullopt;
      }
      if (char32_t closer = string_closer(c)) {
        if (auto err = read_string(i, c, closer)) return err;
        continue;  // an open triple-quoted string has taken the rest of the line
      }
      if (c == U'`') {
        if (auto err = read_fstring(i)) return err;
        continue;
      }
      if (is_ascii_digit(c) || (c == U'.' && i + 1 < n_ && is_ascii_digit(s_[i + 1]))) {
        read_number(i);
        continue;
      }
      if (is_name_start(c)) {
        if (auto err = read_name(i)) return err;
        continue;
      }
      if (auto ascii = full_width_to_ascii(c)) {
        push(TokenKind::Op, TokenValue::str(std::string(1, *ascii)), i, column(i + 1));
        ++i;
        continue;
      }
      if (size_t len = match_operator(i)) {
        std::string op;
        for (size_t k = 0; k < len; ++k) op.push_back(static_cast<char>(s_[i + k]));
        push(TokenKind::Op, TokenValue::str(std::move(op)), i, column(i + len));
        i += len;
        continue;
      }
      return unrecognised(i);
    }
    return std::nullopt;
  }

 private:
  void push(TokenKind kind, TokenValue value, size_t first, uint32_t end_col) {
    out_.push_back(Token{line_index_, std::move(value), kind, line_no_, column(first), end_col});
  }

  TokenizeError error(ErrorKind kind, std::string message, size_t index) const {
    return lex_error(kind, std::move(message), line_index_, line_no_, index);
  }

  // Appends the escape at s_[j] to text; the caller moves on by two.
  std::optional<TokenizeError> escape_into(std::string& text, size_t j) {
    auto esc = read_string_escape(s_, j, line_index_, line_no_);
    if (!esc) return esc.take_error();
    for (uint8_t k = 0; k < esc.value().count; ++k) utf8::append(text, esc.value().chars[k]);
    return std::nullopt;
  }

  // A backslash that ends a line cut at a place starts an escape still
  // being written: the text stays open there.
  bool cut_after(size_t j) const { return cut_ && j + 1 == n_; }

  // The text opened at s_[open] is still open where the cut line ends.
  void leave_open(size_t open, std::optional<std::string> code = std::nullopt) {
    *cut_ = OpenText{line_no_, column(open), std::move(code)};
  }

  bool triple_at(size_t j, char32_t q) const {
    return j + 2 < n_ && s_[j] == q && s_[j + 1] == q && s_[j + 2] == q;
  }

  // A string opened at s_[i]. A triple-quoted one closes with three copies of
  // its opener (so 「「「 … 「「「), and when the line ends first it is handed
  // back as the pending string with i moved to the end of the line.
  std::optional<TokenizeError> read_string(size_t& i, char32_t opener, char32_t closer) {
    const size_t open = i;
    std::string text;
    if (triple_at(i, opener)) {
      size_t j = i + 3;
      while (j < n_) {
        if (s_[j] == U'\\') {
          if (cut_after(j)) break;
          if (auto err = escape_into(text, j)) return err;
          j += 2;
        } else if (triple_at(j, opener)) {
          push(TokenKind::String, TokenValue::str(std::move(text)), open, column(j + 2));
          i = j + 3;
          return std::nullopt;
        } else {
          utf8::append(text, s_[j++]);
        }
      }
      text.push_back('\n');
      pending_ = PendingString{std::move(text), line_no_, column(open), opener};
      i = n_;
      return std::nullopt;
    }
    size_t j = i + 1;
    while (j < n_) {
      if (s_[j] == U'\\') {
        if (cut_after(j)) break;
        if (auto err = escape_into(text, j)) return err;
        j += 2;
      } else if (s_[j] == closer) {
        push(TokenKind::String, TokenValue::str(std::move(text)), open, column(j));
        i = j + 1;
        return std::nullopt;
      } else {
        utf8::append(text, s_[j++]);
      }
    }
    if (cut_) {
      leave_open(open);
      i = n_;
      return std::nullopt;
    }
    return error(ErrorKind::LexString, std::string(kUnterminatedStringMessage), n_);
  }

  // An interpolated string between backticks, always on one line. Literal
  // text and {expression} parts alternate; {{ and }} are literal braces and
  // so is a lone }. An expression part runs to its matching brace, nested
  // pairs counted, quotes not special; it is tokenized later by the parser.
  std::optional<TokenizeError> read_fstring(size_t& i) {
    const size_t open = i;
    std::vector<FStringPart> parts;
    std::string literal;
    size_t j = i + 1;
    while (j < n_) {
      char32_t c = s_[j];
      if (c == U'\\') {
        if (cut_after(j)) break;
        if (auto err = escape_into(literal, j)) return err;
        j += 2;
      } else if (c == U'{') {
        if (j + 1 < n_ && s_[j + 1] == U'{') {
          literal.push_back('{');
          j += 2;
          continue;
        }
        size_t depth = 1, k = j + 1;
        for (; k < n_; ++k) {
          if (s_[k] == U'{') {
            ++depth;
          } else if (s_[k] == U'}' && --depth == 0) {
            break;
          }
        }
        if (k >= n_ && cut_) {
          std::string code;
          append_range(code, s_, j + 1, n_);
          code.erase(0, code.size() - interpolated_part_code(code).size());
          leave_open(open, std::move(code));
          i = n_;
          return std::nullopt;
        }
        if (k >= n_) return error(ErrorKind::LexString, "插值表达式没有闭合，是不是漏了「}」？", open);
        if (!literal.empty()) parts.push_back({FStringPart::Kind::Text, std::move(literal)});
        literal.clear();
        std::string expr;
        append_range(expr, s_, j + 1, k);
        parts.push_back({FStringPart::Kind::Expr, std::move(expr), column(j + 1)});
        j = k + 1;
      } else if (c == U'}') {
        literal.push_back('}');
        j += (j + 1 < n_ && s_[j + 1] == U'}') ? 2 : 1;
      } else if (c == U'`') {
        if (!literal.empty()) parts.push_back({FStringPart::Kind::Text, std::move(literal)});
        push(TokenKind::FString, TokenValue::fstring(std::move(parts)), open, column(j));
        i = j + 1;
        return std::nullopt;
      } else {
        utf8::append(literal, c);
        ++j;
      }
    }
    if (cut_) {
      leave_open(open);
      i = n_;
      return std::nullopt;
    }
    return error(ErrorKind::LexString, "插值字符串没有正常结束，是不是漏了反引号？", n_);
  }

  // digits [. digits] [e|E [+|-] digits]; "1." is complete and one '.' only.
  // Integers that overflow 64 bits keep their digit text.
  void read_number(size_t& i) {
    const size_t first = i;
    size_t j = i;
    while (j < n_ && is_ascii_digit(s_[j])) ++j;
    bool is_float = false;
    if (j < n_ && s_[j] == U'.') {
      is_float = true;
      ++j;
      while (j < n_ && is_ascii_digit(s_[j])) ++j;
    }
    if (j < n_ && (s_[j] == U'e' || s_[j] == U'E')) {
      size_t k = j + 1;
      if (k < n_ && (s_[k] == U'+' || s_[k] == U'-')) ++k;
      if (k < n_ && is_ascii_digit(s_[k])) {
        while (k < n_ && is_ascii_digit(s_[k])) ++k;
        j = k;
        is_float = true;
      }
    }
    std::string text;
    text.reserve(j - first);
    for (size_t k = first; k < j; ++k) text.push_back(static_cast<char>(s_[k]));
    TokenValue value;
    if (is_float) {
      value = TokenValue::floating(decimal_literal_to_double(text));
    } else {
      int64_t v = 0;
      bool overflow = false;
      for (char d : text) {
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, d - '0', &v)) {
          overflow = true;
          break;
        }
      }
      value = overflow ? TokenValue::big_int(std::move(text)) : TokenValue::integer(v);
    }
    push(TokenKind::Number, std::move(value), first, column(j - 1));
    i = j;
  }

  // A name, a keyword, or a keyword glued to what follows (E0106). Only names
  // made entirely of Chinese characters can be keywords.
  std::optional<TokenizeError> read_name(size_t& i) {
    const size_t first = i;
    size_t j = i;
    bool chinese_only = true;
    while (j < n_ && is_name_continue(s_[j])) {
      if (!is_chinese_name_char(s_[j])) chinese_only = false;
      ++j;
    }
    const std::u32string_view chars = s_.substr(first, j - first);
    TokenKind kind = TokenKind::Name;
    if (chinese_only) {
      if (is_keyword_chars(chars)) {
        kind = TokenKind::Keyword;
      } else if (std::string_view glued = glued_keyword(chars); !glued.empty() && !(cut_ && j == n_)) {
        // A word that the place cuts is still being written (否则如 of 否则如果).
        return glue_error(chars, glued, first);
      }
    }
    std::string name;
    append_range(name, s_, first, j);
    push(kind, TokenValue::str(std::move(name)), first, column(j - 1));
    i = j;
    return std::nullopt;
  }

  TokenizeError glue_error(std::u32string_view name, std::string_view keyword, size_t first) const {
    const size_t keyword_chars = utf8::char_count(keyword);
    std::string whole, rest;
    append_range(whole, name, 0, name.size());
    append_range(rest, name, keyword_chars, name.size());
    std::string message = "「";
    message.append(whole).append("」被当成了一个名字，但它的开头是关键字「").append(keyword).append("」");
    TokenizeError e = error(ErrorKind::LexKeywordGlue, std::move(message), first);
    e.span = std::make_pair(column(first), column(first + keyword_chars - 1));
    std::string hint = "你是不是想写「";
    hint.append(keyword).append(" ").append(rest).append("」？关键字和后面的内容之间要留空格");
    e.hint = std::move(hint);
    return e;
  }

  // Length of the longest operator at s_[i], or 0. The table is ordered
  // longest first, so the first match is the one.
  size_t match_operator(size_t i) const {
    if (s_[i] >= 128) return 0;
    for (std::string_view op : kOperators) {
      if (i + op.size() > n_) continue;
      size_t k = 0;
      while (k < op.size() && s_[i + k] == static_cast<char32_t>(op[k])) ++k;
      if (k == op.size()) return k;
    }
    return 0;
  }

  TokenizeError unrecognised(size_t i) const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(s_[i]));
    std::string message = "无法识别的字符「";
    utf8::append(message, s_[i]);
    message.append("」（U+").append(hex).append("）");
    TokenizeError e = error(ErrorKind::LexChar, std::move(message), i);
    e.hint = "如果这是全角字符，请改用半角；或在中文输入法下重敲一遍";
    return e;
  }

  std::vector<Token>& out_;
  std::u32string_view s_;
  size_t n_;
  uint32_t line_index_;
  uint32_t line_no_;
  std::optional<PendingString>& pending_;
  std::optional<OpenText>* cut_;  // set on the line a place cuts (tokenize_before)
};

}  // namespace

std::optional<TokenizeError> tokenize_line_into(std::vector<Token>& out, std::u32string_view chars, size_t start,
                                                uint32_t line_index, uint32_t line_no,
                                                std::optional<PendingString>& pending) {
  return LineTokenizer(out, chars, line_index, line_no, pending).run(start);
}

std::optional<TokenizeError> tokenize_cut_line_into(std::vector<Token>& out, std::u32string_view chars, size_t start,
                                                    uint32_t line_index, uint32_t line_no,
                                                    std::optional<PendingString>& pending,
                                                    std::optional<OpenText>& open) {
  return LineTokenizer(out, chars, line_index, line_no, pending, &open).run(start);
}

Expected<std::vector<Token>, TokenizeError> tokenize_line(std::u32string_view chars, size_t start,
                                                          uint32_t line_index, uint32_t line_no,
                                                          std::optional<PendingString>& pending) {
  std::vector<Token> tokens;
  if (auto err = tokenize_line_into(tokens, chars, start, line_index, line_no, pending)) return std::move(*err);
  return tokens;
}

Expected<EscapeChars, TokenizeError> read_string_escape(std::u32string_view chars, size_t index, uint32_t line_index,
                                                        uint32_t line_no) {
  if (index + 1 >= chars.size())
    return lex_error(ErrorKind::LexString, "字符串末尾的转义符没有内容", line_index, line_no, index);
  EscapeChars e;
  e.count = 1;
  switch (chars[index + 1]) {
    case U'"': e.chars[0] = U'"'; break;
    case U'\'': e.chars[0] = U'\''; break;
    case U'0': e.chars[0] = 0; break;
    case U'\\': e.chars[0] = U'\\'; break;
    case U'n': e.chars[0] = U'\n'; break;
    case U'r': e.chars[0] = U'\r'; break;
    case U't': e.chars[0] = U'\t'; break;
    default:
      e.chars[0] = U'\\';
      e.chars[1] = chars[index + 1];
      e.count = 2;
  }
  return e;
}

size_t find_block_comment_close(std::u32string_view chars, size_t from) noexcept {
  for (size_t k = from; k + 1 < chars.size(); ++k)
    if (chars[k] == U'-' && chars[k + 1] == U'#') return k;
  return npos;
}

SyntaxError tokenize_error_to_syntax_error(TokenizeError error) {
  SyntaxError s;
  s.span = error.span;
  s.message = std::move(error.message);
  s.hint = std::move(error.hint);
  s.kind = error.kind;
  s.line = error.line;
  s.col = error.col;
  return s;
}

}  // namespace tovik
