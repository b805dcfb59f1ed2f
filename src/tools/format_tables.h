// The formatter's spacing vocabulary: which operator values take no blank
// before or after them, which operators can be signs or assignments, and
// the keywords that stand for values. The spacing rules of formatter.cpp and
// the table dump read these one lists; values are the ASCII operator texts
// the tokenizer gives (full-width punctuation already mapped).
//
// The quote characters that open and close strings are the tokenizer's own:
// the formatter takes every string boundary from tokens, never from a list
// of its own.
#pragma once

#include <array>
#include <string_view>

namespace tovik {

// Values sorted by their bytes.
inline constexpr std::array<std::string_view, 6> kNoSpaceBefore = {")", ",", ".", ":", "]", "}"};
inline constexpr std::array<std::string_view, 4> kNoSpaceAfter = {"(", ".", "[", "{"};
inline constexpr std::array<std::string_view, 22> kBinaryOps = {
    "!=", "%", "%=", "*", "**", "**=", "*=", "+", "+=", "-", "-=",
    "/",  "//", "//=", "/=", "<", "<=", "=", "==", ">", ">=", "^",
};
inline constexpr std::array<std::string_view, 2> kSignOps = {"+", "-"};
inline constexpr std::array<std::string_view, 8> kAssignOps = {"%=", "**=", "*=", "+=", "-=", "//=", "/=", "="};
inline constexpr std::array<std::string_view, 3> kValueKeywords = {"假", "真", "空"};

// A + or - after one of these is a sign: any binary operator, or an opening
// bracket, a comma or a colon.
inline constexpr std::array<std::string_view, 5> kSignAfterExtra = {"(", ",", ":", "[", "{"};
// A * or ** after one of these unpacks: any assignment, an opening bracket,
// a comma or the return-annotation arrow.
inline constexpr std::array<std::string_view, 5> kUnpackAfterExtra = {"(", ",", "->", "[", "{"};

template <size_t N>
constexpr bool format_table_has(const std::array<std::string_view, N>& table, std::string_view value) noexcept {
  for (std::string_view item : table)
    if (item == value) return true;
  return false;
}

}  // namespace tovik
