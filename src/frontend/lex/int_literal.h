// Integer literals against the range of the language's integers, signed
// 128 bits. The tokenizer keeps the digits of a literal too large for 64
// bits as text, and the parser holds them to this range, so that no
// program with a literal no integer can hold is compiled or run, on any
// engine; the least integer, whose digits alone are one past the largest,
// is written with a minus before them, which the parser takes as part of
// the literal (as Python's folding of constants does); so it does before
// digits past that too, and the refusal quotes and places the literal from
// its minus.
#pragma once

#include <cstdint>
#include <string_view>

#include "contract/syntax_error.h"

namespace tovik {

enum class IntLiteralRange : uint8_t {
  Fits,      // at most the largest integer
  Least,     // the least integer's magnitude: an integer only with a minus before it
  Beyond,    // no integer, whatever its sign
};

// The range of a literal's digits (decimal, leading zeros allowed, no sign).
IntLiteralRange int_literal_range(std::string_view digits) noexcept;

// E0107 for a literal no integer can hold: the literal as written (its
// digits, a minus first when it has one) in the message, and its place.
SyntaxError int_literal_range_error(std::string_view literal, uint32_t line, uint32_t col);

}  // namespace tovik
