// Reading decimal floating-point text, locale-independently and correctly
// rounded: the one reader behind number literals, 小数(), 文本.转小数, the
// --timeout option and JSON numbers.
#pragma once

#include <optional>
#include <string_view>

namespace tovik {

// `text`: an optional '-' or '+', digits with at most one point (at least
// one digit in all: "5.", ".5"), then optionally e or E, an optional sign and
// at least one digit. The nearest double; magnitudes beyond the range give
// an infinity, those below the smallest subnormal a zero, with the sign kept.
double decimal_literal_to_double(std::string_view text);

// The value of a literal of that shape whose magnitude std::from_chars
// reported out of range: an infinity or a zero, with the literal's sign.
double out_of_range_literal(std::string_view text);

// A whole text read as a float: a decimal literal as above, or inf, infinity
// or nan in any letter case after an optional sign. None for anything else,
// blanks included.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace tovik
