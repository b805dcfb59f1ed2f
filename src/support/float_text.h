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

}  // namespace tovik
