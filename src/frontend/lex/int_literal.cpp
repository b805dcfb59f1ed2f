/*
 * Compares a literal's decimal digits with the signed 128-bit limits as text, so no wider
 * arithmetic is needed, and builds the error for a literal outside them.
 */
#include "frontend/lex/int_literal.h"

#include <string>

#include "support/text/utf8.h"

namespace tovik {

namespace {

// 2^127 − 1 and 2^127, the magnitudes at the two ends of the range.
constexpr std::string_view kLargest = "170141183460469231731687303715884105727";
constexpr std::string_view kLeastMagnitude = "170141183460469231731687303715884105728";

}  // namespace

IntLiteralRange int_literal_range(std::string_view digits) noexcept {
  const size_t first = digits.find_first_not_of('0');
  // Empty input and a run of zeros both end here.
  if (first == std::string_view::npos) return IntLiteralRange::Fits;
  digits.remove_prefix(first);
  if (digits.size() != kLargest.size()) return digits.size() < kLargest.size() ? IntLiteralRange::Fits : IntLiteralRange::Beyond;
  // With equal lengths and no leading zeros, text order is numeric order.
  if (digits <= kLargest) return IntLiteralRange::Fits;
  return digits == kLeastMagnitude ? IntLiteralRange::Least : IntLiteralRange::Beyond;
}

SyntaxError int_literal_range_error(std::string_view literal, uint32_t line, uint32_t col) {
  SyntaxError e;
  e.kind = ErrorKind::LexIntRange;
  e.message = "「" + std::string(literal) + "」不在整数的范围里：最大 " + std::string(kLargest) + "，最小 -" +
              std::string(kLeastMagnitude);
  e.hint = "整数是 128 位的；更大的数请写成小数（比如 3.4e38，会有舍入）";
  e.line = line;
  e.col = col;
  // Both ends are inclusive: a minus and 39 digits starting at column 5 span 5 to 44.
  e.span = std::make_pair(col, col + static_cast<uint32_t>(utf8::char_count(literal)) - 1);
  return e;
}

}  // namespace tovik
