// Exact decimal numbers: an arbitrary-length coefficient in base 10^9 limbs
// with a power-of-ten exponent. Results of +, -, *, / and ** keep at most 28
// significant digits, rounded half to even; parsing, conversion, floor
// division and remainder are exact.
//
// Limits. The exponent is 32-bit, and every decimal made here keeps its
// adjusted exponent (scale + digits - 1) within int32 as well, so rounding a
// long coefficient can always raise the scale. Parsing refuses texts outside
// that range (invalid) and operations whose result would leave it answer
// none; callers report that with 值错误 "精确小数的幂算不出来（结果太极端）".
// No operation appends more than kDecimalMaxScaleUp zero digits to a
// coefficient: an exact result that would need more (1E+999999999 // 3, or
// rescaling to a far smaller scale) answers none instead of exhausting
// memory. Sums never need that many: an addend lying wholly below the
// rounding digit only decides the rounding, so it is reduced to one digit.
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
inline constexpr int64_t kDecimalMaxScaleUp = 1000000;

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

// Invalid (no message) for malformed text and for values outside the
// exponent range above. Leading and trailing Unicode white space is ignored.
std::optional<Decimal> parse_decimal(std::string_view text);
// Scientific-string form: 123.45, 0.00123, 1E-7, 1.2345E+6, 0.00, 0E+3. A zero
// with more than kDecimalMaxScaleUp fraction digits is written 0E-n rather
// than as that many zeros.
std::string decimal_to_string(const Decimal& d);
Result<Decimal> value_to_decimal(const Value& v);
int decimal_cmp(const Decimal& a, const Decimal& b);

// Operations that can push the exponent out of its 32-bit range answer none;
// callers report that with the power message of the operators.
std::optional<Decimal> add_decimals(const Decimal& a, const Decimal& b);
std::optional<Decimal> subtract_decimals(const Decimal& a, const Decimal& b);
std::optional<Decimal> multiply_decimals(const Decimal& a, const Decimal& b);
std::optional<Decimal> divide_decimals(const Decimal& a, const Decimal& b);  // none for a zero divisor
// Square-and-multiply, limited after every product. None for zero to a
// negative power and when a square or product leaves the exponent range;
// the smallest int64 exponent is handled like any other (1 ** it is 1).
std::optional<Decimal> decimal_power(const Decimal& x, int64_t n);
std::optional<Decimal> decimal_reciprocal(const Decimal& x);
std::optional<int64_t> decimal_to_i64(const Decimal& x);
RunError decimal_exponent_error(const Decimal& x);
Decimal limit_decimal_precision(const Decimal& x);
// None when a lower target scale would append more than kDecimalMaxScaleUp
// digits, or when rounding carries the value out of the exponent range.
std::optional<Decimal> rescale_decimal(const Decimal& x, int32_t target_scale, RoundingMode mode);
Decimal strip_decimal_fraction_zeros(const Decimal& x);
Decimal negate_decimal(const Decimal& x);

// Floor division and remainder of the operators: truncating, exact. None for
// a zero divisor, and when aligning the exponents would append more than
// kDecimalMaxScaleUp digits to the dividend.
std::optional<Decimal> decimal_truncating_quotient(const Decimal& a, const Decimal& b);
std::optional<Decimal> decimal_truncating_remainder(const Decimal& a, const Decimal& b);

// Coefficient routines. They do not bound their work: decimal_scale_up and
// decimal_power_of_ten build the whole coefficient, so callers keep the
// distance sane (the operations above do). divide_decimal_limbs wants a
// nonzero divisor; given zero it answers quotient zero and the dividend.
DecimalCoeff decimal_scale_up(const Decimal& x, int32_t target_scale);
DecimalCoeff decimal_power_of_ten(uint32_t n);
DecimalCoeff decimal_times_ten(const DecimalCoeff& c);
DecimalCoeff add_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b);
DecimalCoeff subtract_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b);
std::vector<uint32_t> subtract_decimal_magnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
DecimalCoeff multiply_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b);
std::pair<DecimalCoeff, DecimalCoeff> divide_decimal_limbs(const DecimalCoeff& dividend, const DecimalCoeff& divisor);

}  // namespace tovik
