// The 数学 module: roots and powers, absolute values, rounding, trigonometry,
// logarithms, greatest common divisor, least common multiple and factorial.
//
// Integers stay exact over signed 128 bits; a result outside that range is
// the integer overflow error of the operators, never a wrapped value, and
// the smallest integer (whose magnitude has no signed form) is handled
// through unsigned magnitudes. Float functions are the C maths library's.
#include <cmath>
#include <string>

#include "builtins/native_args.h"
#include "runtime/arith.h"
#include "runtime/decimal.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "support/text/float_parse.h"
#include "support/text/float_text.h"

namespace tovik {

namespace {

std::string shown(const Value& v) { return value_to_display_string(v); }

RunResult math_sqrt(std::span<const Value> args, Host&) {
  const Result<double> x = native_arg_to_f64(args[0]);
  if (!x.ok()) return run_error(ErrorKind::TypeError, "「" + shown(args[0]) + "」不能开平方（需要数字）");
  if (x.value() < 0) return run_error(ErrorKind::TypeError, "「" + shown(args[0]) + "」不能开平方（负数没有实数平方根）");
  return Value::from_double(std::sqrt(x.value()));
}

RunResult math_square(std::span<const Value> args, Host&) {
  const Value& x = args[0];
  switch (x.tag()) {
    case Tag::Bool: return Value::integer(x.as_bool() ? 1 : 0);
    // The operator's product: exact for integers (overflow is its error),
    // and for exact decimals limited to 28 significant digits.
    case Tag::Int:
    case Tag::Decimal: return apply_binary_op(static_cast<int>(BinaryOp::Mul), x, x);
    default: {
      const double d = TVK_TRY(native_arg_to_f64(x));
      return Value::from_double(d * d);
    }
  }
}

RunResult math_pow(std::span<const Value> args, Host&) {
  return apply_binary_op(static_cast<int>(BinaryOp::Pow), args[0], args[1]);
}

RunResult math_abs(std::span<const Value> args, Host&) {
  const Value& x = args[0];
  switch (x.tag()) {
    case Tag::Bool: return x;
    case Tag::Int: {
      const i128 n = x.as_int();
      if (n == kI128Min) return integer_overflow_error();
      return n < 0 ? Value::integer(-n) : x;
    }
    case Tag::Float: return Value::from_double(std::fabs(x.as_float()));
    case Tag::Decimal: {
      Decimal d = x.as_decimal().value;
      d.negative = false;
      return make_decimal(std::move(d));
    }
    default: return run_error(ErrorKind::TypeError, "「" + shown(x) + "」不能求绝对值");
  }
}

// A ceiling or floor as an integer; beyond the 128-bit range (2^127 itself
// saturates to the largest integer) it is a 值错误.
RunResult rounded_to_integer(double r) {
  if (!std::isfinite(r) || std::fabs(r) > 0x1p127)
    return run_error(ErrorKind::ValueError, "数值太大，超出了整数能表示的范围");
  return Value::integer(saturating_f64_to_i128(r));
}

RunResult math_ceil(std::span<const Value> args, Host&) {
  return rounded_to_integer(std::ceil(TVK_TRY(native_arg_to_f64(args[0]))));
}

RunResult math_floor(std::span<const Value> args, Host&) {
  return rounded_to_integer(std::floor(TVK_TRY(native_arg_to_f64(args[0]))));
}

// The integer x rounded to a multiple of 10^e, an exact half going to the
// even multiple. Beyond 10^38 every integer rounds to 0.
Result<i128> round_integer(i128 x, int64_t e) {
  if (e > 38) return i128{0};
  i128 unit = 1;
  for (int64_t i = 0; i < e; ++i) unit *= 10;
  i128 q = x / unit;
  const i128 r = x - q * unit;
  const i128 rest = r < 0 ? -r : r;
  const i128 half = unit / 2;  // e >= 1, so the unit is even
  if (rest > half || (rest == half && (q & 1))) q += x < 0 ? -1 : 1;
  i128 out;
  if (__builtin_mul_overflow(q, unit, &out)) return integer_overflow_error();
  return out;
}

// A float rendered with `places` digits after the point (half to even on
// the exact value) and read back.
double round_float_places(double x, int places) {
  // Past 1074 places every double is rendered exactly, so more places
  // cannot change the answer.
  const int p = places > 1100 ? 1100 : places;
  return decimal_literal_to_double(float_to_fixed_string(x, p));
}

RunResult math_round(std::span<const Value> args, Host&) {
  // The places keep their low 32 bits: 2^32 + 1 acts as 1.
  int64_t places = 0;
  if (args.size() > 1)
    places = static_cast<int32_t>(static_cast<uint32_t>(static_cast<u128>(TVK_TRY(native_arg_to_i128(args[1])))));
  const Value& x = args[0];
  if (x.is(Tag::Bool) || x.is_int()) {
    const i128 n = x.is_int() ? x.as_int() : (x.as_bool() ? 1 : 0);
    if (places >= 0) return Value::integer(n);
    return Value::integer(TVK_TRY(round_integer(n, -places)));
  }
  const Result<double> read = native_arg_to_f64(x);
  if (!read.ok()) return run_error(ErrorKind::TypeError, "「" + shown(x) + "」不能四舍五入");
  const double d = read.value();
  if (!std::isfinite(d)) return places > 0 ? Value::from_double(d) : Value::integer(saturating_f64_to_i128(d));
  if (places > 0) return Value::from_double(round_float_places(d, static_cast<int>(places)));
  if (places == 0) return Value::integer(saturating_f64_to_i128(round_float_places(d, 0)));
  // 10^e by repeated multiplication; once it is infinite it stays so.
  double unit = 1;
  for (int64_t i = 0; i < -places && std::isfinite(unit); ++i) unit *= 10;
  return Value::integer(saturating_f64_to_i128(unit * round_float_places(d / unit, 0)));
}

RunResult math_sin(std::span<const Value> args, Host&) {
  return Value::from_double(std::sin(TVK_TRY(native_arg_to_f64(args[0]))));
}

RunResult math_cos(std::span<const Value> args, Host&) {
  return Value::from_double(std::cos(TVK_TRY(native_arg_to_f64(args[0]))));
}

RunResult math_tan(std::span<const Value> args, Host&) {
  return Value::from_double(std::tan(TVK_TRY(native_arg_to_f64(args[0]))));
}

RunResult math_radians(std::span<const Value> args, Host&) {
  return Value::from_double(TVK_TRY(native_arg_to_f64(args[0])) * 0.017453292519943295);
}

RunResult math_log(std::span<const Value> args, Host&) {
  const double x = TVK_TRY(native_arg_to_f64(args[0]));
  const double base = args.size() > 1 ? TVK_TRY(native_arg_to_f64(args[1])) : 2.718281828459045;
  if (x <= 0 || base <= 0 || base == 1)
    return run_error(ErrorKind::TypeError,
                     "「" + shown(args[0]) + "」不能求以 " + float_to_positional_string(base) + " 为底的对数");
  return Value::from_double(std::log(x) / std::log(base));
}

RunResult math_log10(std::span<const Value> args, Host&) {
  const double x = TVK_TRY(native_arg_to_f64(args[0]));
  if (x <= 0) return run_error(ErrorKind::TypeError, "「" + shown(args[0]) + "」不能求常用对数");
  return Value::from_double(std::log10(x));
}

u128 magnitude(i128 n) { return n < 0 ? u128{0} - static_cast<u128>(n) : static_cast<u128>(n); }

// Euclid on magnitudes, so the smallest integer (magnitude 2^127) is fine.
u128 gcd_of_magnitudes(u128 u, u128 v) {
  while (v != 0) {
    const u128 r = u % v;
    u = v;
    v = r;
  }
  return u;
}

RunResult math_gcd(std::span<const Value> args, Host&) {
  const i128 a = TVK_TRY(native_arg_to_i128(args[0]));
  const i128 b = TVK_TRY(native_arg_to_i128(args[1]));
  const u128 g = gcd_of_magnitudes(magnitude(a), magnitude(b));
  // Only 2^127 (from the smallest integer and 0 or itself) has no signed form.
  if (g > static_cast<u128>(kI128Max)) return integer_overflow_error();
  return Value::integer(static_cast<i128>(g));
}

RunResult math_lcm(std::span<const Value> args, Host&) {
  const i128 a = TVK_TRY(native_arg_to_i128(args[0]));
  const i128 b = TVK_TRY(native_arg_to_i128(args[1]));
  if (a == 0 || b == 0) return Value::integer(int64_t{0});
  const u128 g = gcd_of_magnitudes(magnitude(a), magnitude(b));
  u128 m;  // |a| / g × |b|, the magnitude of the result
  if (__builtin_mul_overflow(magnitude(a) / g, magnitude(b), &m)) return integer_overflow_error();
  // Signed as a: a negative result may reach the smallest integer.
  const u128 limit = a < 0 ? static_cast<u128>(kI128Max) + 1 : static_cast<u128>(kI128Max);
  if (m > limit) return integer_overflow_error();
  return Value::integer(a < 0 ? static_cast<i128>(u128{0} - m) : static_cast<i128>(m));
}

RunResult math_factorial(std::span<const Value> args, Host&) {
  const i128 n = TVK_TRY(native_arg_to_i128(args[0]));
  if (n < 0) return run_error(ErrorKind::TypeError, "「" + shown(args[0]) + "」不能求阶乘（需要非负整数）");
  i128 product = 1;
  // 34! is the first factorial past the range, so the loop ends by then.
  for (i128 k = 2; k <= n; ++k)
    if (__builtin_mul_overflow(product, k, &product)) return integer_overflow_error();
  return Value::integer(product);
}

constexpr NativeFunctionDef kMathFunctions[] = {
    {"开方", {"x"}, 1, false, math_sqrt, "求平方根，结果是小数：开方(9) → 3.0；负数会报错。"},
    {"平方", {"x"}, 1, false, math_square, "求 x × x，整数得整数、小数得小数、精确小数得精确小数。"},
    {"幂", {"底数", "指数"}, 2, false, math_pow, "求底数的指数次方，和 ** 运算一样：幂(2, 10) → 1024。"},
    {"绝对值", {"x"}, 1, false, math_abs, "求绝对值，类型不变：绝对值(-3) → 3。"},
    {"向上取整", {"x"}, 1, false, math_ceil, "取不小于 x 的最小整数：向上取整(2.1) → 3。"},
    {"向下取整", {"x"}, 1, false, math_floor, "取不大于 x 的最大整数：向下取整(-2.1) → -3。"},
    {"四舍五入", {"x", "位数"}, 1, false, math_round, "保留若干位小数（默认取整），正好一半时取偶数：四舍五入(2.5) → 2。"},
    {"正弦", {"角度_弧度"}, 1, false, math_sin, "求正弦，参数是弧度。"},
    {"余弦", {"角度_弧度"}, 1, false, math_cos, "求余弦，参数是弧度。"},
    {"正切", {"角度_弧度"}, 1, false, math_tan, "求正切，参数是弧度。"},
    {"角度转弧度", {"角度"}, 1, false, math_radians, "把角度换算成弧度：角度转弧度(180) → 3.141592653589793。"},
    {"对数", {"x", "底"}, 1, false, math_log, "求以底为底的对数，不给底就是自然对数：对数(8, 2) → 3.0。"},
    {"常用对数", {"x"}, 1, false, math_log10, "求以 10 为底的对数：常用对数(1000) → 3.0。"},
    {"最大公约数", {"a", "b"}, 2, false, math_gcd, "求两个整数的最大公约数：最大公约数(12, 18) → 6。"},
    {"最小公倍数", {"a", "b"}, 2, false, math_lcm, "求两个整数的最小公倍数，符号跟第一个数：最小公倍数(4, 6) → 12。"},
    {"阶乘", {"n"}, 1, false, math_factorial, "求 n 的阶乘：阶乘(5) → 120；n 最大到 33。"},
};
static_assert(native_rows_well_formed(kMathFunctions));

// Plain float members after the functions: 数学.圆周率 * 2, not a call.
void add_math_constants(NameMap& members) {
  members.set("圆周率", Value::from_double(3.141592653589793));
  members.set("自然常数", Value::from_double(2.718281828459045));
}

}  // namespace

const NativeModule kMathModule{"数学", NativeFamily::Library, kMathFunctions, add_math_constants};

}  // namespace tovik
