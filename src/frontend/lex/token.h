// Tokens: what the tokenizer hands to the parser, the formatter and the
// language server, and the tokenizer's error record.
//
// Positions: `line` is 1-based; columns are 1-based code-point columns of the
// line, so a tab or a full-width character is one column. `end_col` is the
// column of the last character for NAME, KEYWORD, NUMBER, STRING and FSTRING,
// one past it for OP, and 1 for the layout tokens (NEWLINE, INDENT, DEDENT,
// EOF).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/error_catalog.h"

namespace tovik {

enum class TokenKind : uint8_t { Name, Keyword, Number, String, FString, Op, Newline, Indent, Dedent, Eof };

// "NAME", "KEYWORD", ..., "EOF": the kind names tools print and compare.
std::string_view token_kind_name(TokenKind kind) noexcept;

// One piece of an interpolated text: literal text (escapes applied) or the
// source text written between braces, not yet tokenized. An Expr part keeps
// the column of its first character (the one after `{`) in the file's line,
// however deep the text is nested, so that what is found there is placed
// where it stands (tokenize_interpolated_part); Text parts have 0.
struct FStringPart {
  enum class Kind : uint8_t { Text, Expr };
  Kind kind = Kind::Text;
  std::string text;
  uint32_t col = 0;
  bool operator==(const FStringPart&) const = default;
};

// The digit text of an integer literal that does not fit in signed 64 bits.
struct BigIntDigits {
  std::string digits;
  bool operator==(const BigIntDigits&) const = default;
};

// The value of a token. NAME, KEYWORD and OP carry their text (OP: the ASCII
// operator, full-width punctuation already mapped), NUMBER an Int, BigInt or
// Float, STRING the text after escapes, FSTRING its parts, NEWLINE "\n",
// INDENT and DEDENT a width, EOF nothing.
class TokenValue {
 public:
  enum class Tag : uint8_t { None, Int, BigInt, Float, Str, FString };  // variant order

  TokenValue() = default;
  static TokenValue integer(int64_t v) { return TokenValue(Rep(std::in_place_index<1>, v)); }
  static TokenValue big_int(std::string digits) {
    return TokenValue(Rep(std::in_place_index<2>, BigIntDigits{std::move(digits)}));
  }
  static TokenValue floating(double v) { return TokenValue(Rep(std::in_place_index<3>, v)); }
  static TokenValue str(std::string s) { return TokenValue(Rep(std::in_place_index<4>, std::move(s))); }
  static TokenValue fstring(std::vector<FStringPart> parts) {
    return TokenValue(Rep(std::in_place_index<5>, std::move(parts)));
  }

  Tag tag() const noexcept { return static_cast<Tag>(rep_.index()); }
  bool is_none() const noexcept { return tag() == Tag::None; }
  bool is_int() const noexcept { return tag() == Tag::Int; }
  bool is_big_int() const noexcept { return tag() == Tag::BigInt; }
  bool is_float() const noexcept { return tag() == Tag::Float; }
  bool is_str() const noexcept { return tag() == Tag::Str; }
  bool is_fstring() const noexcept { return tag() == Tag::FString; }

  // Unchecked: the tag must match.
  int64_t as_int() const noexcept { return *std::get_if<1>(&rep_); }
  const std::string& as_big_int() const noexcept { return std::get_if<2>(&rep_)->digits; }
  double as_float() const noexcept { return *std::get_if<3>(&rep_); }
  const std::string& as_str() const noexcept { return *std::get_if<4>(&rep_); }
  const std::vector<FStringPart>& as_fstring() const noexcept { return *std::get_if<5>(&rep_); }

  // The text of a Str value, or nullptr.
  const std::string* str_if() const noexcept { return std::get_if<4>(&rep_); }
  // The parts of an FString value, or nullptr: whoever moves a token moves
  // the columns of its parts with it.
  std::vector<FStringPart>* fstring_if() noexcept { return std::get_if<5>(&rep_); }

  bool operator==(const TokenValue&) const = default;

 private:
  using Rep = std::variant<std::monostate, int64_t, BigIntDigits, double, std::string, std::vector<FStringPart>>;
  explicit TokenValue(Rep rep) : rep_(std::move(rep)) {}
  Rep rep_;
};

struct Token {
  // 0-based index of the physical line the token comes from; absent on EOF
  // and on the DEDENT tokens made at the end of the text.
  std::optional<uint32_t> source_line;
  TokenValue value;
  TokenKind kind = TokenKind::Eof;
  uint32_t line = 1;
  uint32_t col = 1;
  uint32_t end_col = 1;

  // The text of a token whose value is a Str (NAME, KEYWORD, OP, STRING,
  // NEWLINE), else empty.
  std::string_view text() const noexcept {
    const std::string* s = value.str_if();
    return s ? std::string_view(*s) : std::string_view();
  }
  bool is(TokenKind k) const noexcept { return kind == k; }
  bool is_op(std::string_view op) const noexcept { return kind == TokenKind::Op && text() == op; }
  bool is_keyword(std::string_view word) const noexcept { return kind == TokenKind::Keyword && text() == word; }
  bool is_name() const noexcept { return kind == TokenKind::Name; }
};

// The tokenizer's error record. Only E0106 has a span; only E0105 and E0106
// have a hint.
struct TokenizeError {
  std::optional<uint32_t> source_line;                // 0-based index of the line
  std::optional<std::pair<uint32_t, uint32_t>> span;  // first and last column, inclusive
  std::string message;
  std::optional<std::string> hint;
  ErrorKind kind = ErrorKind::LexChar;  // E0101..E0106
  uint32_t line = 1;
  uint32_t col = 1;

  std::string_view code() const { return error_code(kind); }
};

// A triple-quoted string still open at the end of a line: its text so far
// (UTF-8, ending with a line feed), where it began (line number, column of
// its first quote) and its opening quote character, which also closes it.
struct PendingString {
  std::string text;
  uint32_t line = 1;
  uint32_t col = 1;
  char32_t quote = U'"';
};

}  // namespace tovik
