// Exact decimal numbers: an arbitrary-length coefficient in base 10^9 limbs
// with a power-of-ten exponent. Results of +, -, *, / and ** keep at most 28
// significant digits, rounded half to even; parsing, conversion, floor
// division and remainder are exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

class Value;
struct RunError;
template <class T>
class Result;

inline constexpr uint32_t kDecimalBase = 1000000000;
inline constexpr int kDecimalPrecision = 28;

// A signed coefficient without an exponent: limbs least significant first,
// no high zero limb, zero has no limbs and no sign.
struct DecimalCoeff {
  std::vector<uint32_t> limbs;
  bool negative = false;
  bool is_zero() const { return limbs.empty(); }
};

struct Decimal {
  std::vector<uint32_t> limbs;  // magnitude, least significant limb first
  bool negative = false;        // never set for zero
  int32_t scale = 0;            // value = ±coefficient × 10^scale
  bool is_zero() const { return limbs.empty(); }
};

enum class RoundingMode { HalfEven = 0, HalfUp = 1 };

std::optional<Decimal> parse_decimal(std::string_view text);
std::string decimal_to_string(const Decimal& d);
Result<Decimal> value_to_decimal(const Value& v);
int decimal_cmp(const Decimal& a, const Decimal& b);

// Operations that can push the exponent out of its 32-bit range answer none;
// callers report that with the power message of the operators.
std::optional<Decimal> add_decimals(const Decimal& a, const Decimal& b);
std::optional<Decimal> subtract_decimals(const Decimal& a, const Decimal& b);
std::optional<Decimal> multiply_decimals(const Decimal& a, const Decimal& b);
std::optional<Decimal> divide_decimals(const Decimal& a, const Decimal& b);  // none for a zero divisor
std::optional<Decimal> decimal_power(const Decimal& x, int64_t n);         // none when not computable
std::optional<Decimal> decimal_reciprocal(const Decimal& x);
std::optional<int64_t> decimal_to_i64(const Decimal& x);
RunError decimal_exponent_error(const Decimal& x);
Decimal limit_decimal_precision(const Decimal& x);
Decimal rescale_decimal(const Decimal& x, int32_t target_scale, RoundingMode mode);
Decimal strip_decimal_fraction_zeros(const Decimal& x);
Decimal negate_decimal(const Decimal& x);

// Floor division and remainder of the operators: truncating, exact.
std::optional<Decimal> decimal_truncating_quotient(const Decimal& a, const Decimal& b);
std::optional<Decimal> decimal_truncating_remainder(const Decimal& a, const Decimal& b);

// Coefficient routines.
DecimalCoeff decimal_scale_up(const Decimal& x, int32_t target_scale);
DecimalCoeff decimal_power_of_ten(uint32_t n);
DecimalCoeff decimal_times_ten(const DecimalCoeff& c);
DecimalCoeff add_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b);
DecimalCoeff subtract_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b);
std::vector<uint32_t> subtract_decimal_magnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
DecimalCoeff multiply_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b);
std::pair<DecimalCoeff, DecimalCoeff> divide_decimal_limbs(const DecimalCoeff& dividend, const DecimalCoeff& divisor);

}  // namespace tovik
