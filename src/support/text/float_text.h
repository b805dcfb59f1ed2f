// Text of 64-bit floats: the shortest digit string that reads back as the
// same double (correctly chosen nearest when several of that length do), and
// the repr form written by the bytecode document and the JSON writers.
#pragma once

#include <string>

namespace tovik {

// The shortest round-trip decimal form of a finite double's magnitude:
// value = 0.d1 d2 … dn × 10^point — i.e. `point` digits stand before the
// decimal point in positional notation (point ≤ 0 means leading zeros).
// Zero gives the digits "0" and point 1. No trailing zeros.
struct ShortestDigits {
  std::string digits;
  int point = 1;
  bool negative = false;  // the sign bit, so -0.0 is negative
};
ShortestDigits shortest_digits(double d);

// repr form: "nan", "inf", "-inf"; 1.0, 0.1, 1e-05, 1e+16, 1.7976931348623157e+308.
std::string float_to_repr_string(double d);

// The shortest digits written positionally, never with an exponent:
// 0.0000001 for 1e-7, 100000000000000000000 for 1e20 (no ".0" added).
std::string float_to_positional_string(double d);

// Renderings with a chosen number of digits after the point. The digits are
// those of the double's exact binary value, rounded to nearest with an exact
// half going to the even digit (2.5 -> "2" at 0 places, 2.675 -> "2.67" at 2,
// because the double nearest 2.675 lies below it); a negative zero keeps its
// sign ("-0.00"). Finite values and precisions up to kMaxFloatTextPrecision
// only: callers spell the non-finite values and refuse larger precisions.
inline constexpr int kMaxFloatTextPrecision = 65535;

// Fixed notation: 3.14 (precision 2), 3 (precision 0: no point).
std::string float_to_fixed_string(double d, int precision);

// Exponent notation: one digit, the point and `precision` digits (no point
// for 0), "e" and the decimal exponent with "-" when negative but no "+" and
// no leading zeros: 1.23e3, 1.2e-4, 0.000000e0.
std::string float_to_exponent_string(double d, int precision);

}  // namespace tovik
