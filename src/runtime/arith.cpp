// The arithmetic operators and unary minus.
//
// Integers are exact over signed 128 bits: every step that can leave the
// range is checked with the compiler's overflow builtins, and the few
// operations whose C++ form is undefined at the edges (negating or dividing
// the smallest integer by -1, converting an out-of-range double) are handled
// before they happen. Two inline integers take a fast path that cannot
// overflow 128 bits at all.
#include "runtime/arith.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "runtime/decimal.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/text/text_layout.h"

namespace tovik {

namespace {

// Repetition and addition refuse texts and lists above this size (in bytes)
// instead of exhausting memory.
constexpr u128 kMaxRepeatBytes = kMaxTextResultBytes;  // 2 GB

RunError zero_division_error() { return run_error(ErrorKind::ZeroDivision, ""); }

RunError decimal_range_error() { return run_error(ErrorKind::ValueError, "精确小数的幂算不出来（结果太极端）"); }

bool is_number(const Value& v) { return v.is_int() || v.is_float(); }

double to_double(const Value& v) { return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float(); }

// A double truncated toward zero into 128 bits, saturating at both ends; NaN
// gives 0. (A plain conversion of an out-of-range double is undefined.)
i128 saturate_to_i128(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 0x1p127) return kI128Max;
  if (x < -0x1p127) return kI128Min;
  return static_cast<i128>(x);
}

// Floor division of integers, exact. The one quotient outside the range is
// the smallest integer divided by -1.
Result<i128> floor_divide(i128 a, i128 b) {
  if (b == -1) {
    if (a == kI128Min) return integer_overflow_error();
    return -a;
  }
  i128 q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// Remainder of truncating division: the sign of the left operand. Any
// integer divided by -1 leaves 0 (the smallest one included, whose quotient
// does not fit, which the C++ operator would trap on).
i128 truncating_remainder(i128 a, i128 b) { return b == -1 ? 0 : a % b; }

Result<i128> integer_power(i128 base, u128 exp) {
  // Square-and-multiply. Squaring happens only while exponent bits remain,
  // and then any overflow of the square means the result overflows too.
  i128 result = 1;
  while (true) {
    if ((exp & 1) && __builtin_mul_overflow(result, base, &result)) return integer_overflow_error();
    exp >>= 1;
    if (exp == 0) return result;
    if (__builtin_mul_overflow(base, base, &base)) return integer_overflow_error();
  }
}

// The number of repetitions, or none when the count is zero or negative.
u128 repeat_count(i128 n) { return n > 0 ? static_cast<u128>(n) : 0; }

RunResult repeat_list(const ListObject& list, const Value& count) {
  const u128 n = repeat_count(count.as_int());
  const auto& items = list.items;
  if (n == 0 || items.empty()) return make_list();
  if (n > kMaxRepeatBytes / sizeof(Value) / items.size())
    return run_error(ErrorKind::ValueError, "列表重复的结果太大，超出了 2 GB 的上限");
  ValueVector out;
  if (items.size() == 1) {
    out.assign(static_cast<size_t>(n), items[0]);  // one fill, the common [x] * n
  } else {
    out.reserve(static_cast<size_t>(n) * items.size());
    for (u128 i = 0; i < n; ++i) out.insert(out.end(), items.begin(), items.end());
  }
  return make_list(std::move(out));
}

// A text or list that the left operand alone holds is extended in place,
// and moves into the sum.
RunResult add(Value& l, const Value& r) {
  if (l.is_int() && r.is_int()) {
    i128 sum;
    if (__builtin_add_overflow(l.as_int(), r.as_int(), &sum)) return integer_overflow_error();
    return Value::integer(sum);
  }
  if (is_number(l) && is_number(r)) return Value::from_double(to_double(l) + to_double(r));
  if (l.is_text() && r.is_text()) {
    const std::string_view a = l.text_object().view(), b = r.text_object().view();
    if (a.size() + b.size() > kMaxRepeatBytes)
      return run_error(ErrorKind::ValueError, "文本相加的结果太大，超出了 2 GB 的上限");
    if (l.object()->refcount == 1) {
      // Nothing else holds the left text (a temporary, as in a + b + c), so
      // adding to it in place is the same as making a new one; its block
      // grows without slack. A text that a place builds (s += x) grows
      // through add_into_place instead.
      append_to_unique_text(l, b, false);
      return std::move(l);
    }
    TextBuilder out(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out.take();
  }
  if (l.is_list() && r.is_list()) {
    const auto& a = l.as_list().items;
    const auto& b = r.as_list().items;
    if ((a.size() + b.size()) * sizeof(Value) > kMaxRepeatBytes)
      return run_error(ErrorKind::ValueError, "列表相加的结果太大，超出了 2 GB 的上限");
    if (l.object()->refcount == 1 && l.object() != r.object()) {
      // Nothing else holds the left list (a list literal built in chunks),
      // so extending it is the same as making a new one.
      l.as_list().items.insert(l.as_list().items.end(), b.begin(), b.end());
      return std::move(l);
    }
    ValueVector out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return make_list(std::move(out));
  }
  if (l.is_text() || l.is_list()) {
    const std::string left = value_type_name(l);
    return run_error(ErrorKind::TypeError,
                     "「" + left + "」只能和「" + left + "」相加，不能和「" + value_type_name(r) + "」相加");
  }
  return run_error(ErrorKind::TypeError, binary_operand_type_message(l, r, "+"));
}

RunResult subtract(const Value& l, const Value& r) {
  if (l.is_int() && r.is_int()) {
    i128 diff;
    if (__builtin_sub_overflow(l.as_int(), r.as_int(), &diff)) return integer_overflow_error();
    return Value::integer(diff);
  }
  if (is_number(l) && is_number(r)) return Value::from_double(to_double(l) - to_double(r));
  return run_error(ErrorKind::TypeError, "不支持的减法");
}

RunResult multiply(const Value& l, const Value& r) {
  if (l.is_int() && r.is_int()) {
    i128 product;
    if (__builtin_mul_overflow(l.as_int(), r.as_int(), &product)) return integer_overflow_error();
    return Value::integer(product);
  }
  if (is_number(l) && is_number(r)) return Value::from_double(to_double(l) * to_double(r));
  if (l.is_int() && r.is_text()) return repeat_text(r.as_text(), l.as_int());
  if (l.is_text() && r.is_int()) return repeat_text(l.as_text(), r.as_int());
  if (l.is_int() && r.is_list()) return repeat_list(r.as_list(), l);
  if (l.is_list() && r.is_int()) return repeat_list(l.as_list(), r);
  return run_error(ErrorKind::TypeError, "不支持的乘法");
}

RunResult divide(const Value& l, const Value& r) {
  auto operands = binary_operands_to_f64(l, r, "/");
  if (!operands.ok()) return operands.take_error();
  const auto [a, b] = operands.value();
  if (b == 0.0) return zero_division_error();
  return Value::from_double(a / b);
}

RunResult floor_divide_values(const Value& l, const Value& r) {
  if (l.is_int() && r.is_int()) {
    const i128 b = r.as_int();
    if (b == 0) return zero_division_error();
    auto q = floor_divide(l.as_int(), b);
    if (!q.ok()) return q.take_error();
    return Value::integer(q.value());
  }
  auto operands = binary_operands_to_f64(l, r, "//");
  if (!operands.ok()) return operands.take_error();
  const auto [a, b] = operands.value();
  if (b == 0.0) return zero_division_error();
  return Value::integer(saturate_to_i128(std::floor(a / b)));
}

RunResult remainder_values(const Value& l, const Value& r) {
  if (l.is_int() && r.is_int()) {
    const i128 b = r.as_int();
    if (b == 0) return zero_division_error();
    return Value::integer(truncating_remainder(l.as_int(), b));
  }
  auto operands = binary_operands_to_f64(l, r, "%");
  if (!operands.ok()) return operands.take_error();
  const auto [a, b] = operands.value();
  if (b == 0.0) return zero_division_error();
  const i128 divisor = saturate_to_i128(b);
  if (divisor == 0) return zero_division_error();
  return Value::integer(truncating_remainder(saturate_to_i128(a), divisor));
}

RunResult power(const Value& l, const Value& r) {
  if (l.is_int() && r.is_int() && r.as_int() >= 0) {
    auto p = integer_power(l.as_int(), static_cast<u128>(r.as_int()));
    if (!p.ok()) return p.take_error();
    return Value::integer(p.value());
  }
  auto operands = binary_operands_to_f64(l, r, "**");
  if (!operands.ok()) return operands.take_error();
  const auto [a, b] = operands.value();
  return Value::from_double(std::pow(a, b));
}

// Either operand a decimal: the whole operation is exact decimal arithmetic.
RunResult decimal_operation(BinaryOp op, const Value& l, const Value& r) {
  Result<Decimal> left = value_to_decimal(l);
  if (!left.ok()) return left.take_error();
  Result<Decimal> right = value_to_decimal(r);
  if (!right.ok()) return right.take_error();
  const Decimal& a = left.value();
  const Decimal& b = right.value();
  std::optional<Decimal> out;
  switch (op) {
    case BinaryOp::Add: out = add_decimals(a, b); break;
    case BinaryOp::Sub: out = subtract_decimals(a, b); break;
    case BinaryOp::Mul: out = multiply_decimals(a, b); break;
    case BinaryOp::Div:
      if (b.is_zero()) return zero_division_error();
      out = divide_decimals(a, b);
      break;
    case BinaryOp::FloorDiv:
      if (b.is_zero()) return zero_division_error();
      out = decimal_truncating_quotient(a, b);
      break;
    case BinaryOp::Mod:
      if (b.is_zero()) return zero_division_error();
      out = decimal_truncating_remainder(a, b);
      break;
    case BinaryOp::Pow: {
      const std::optional<int64_t> n = decimal_to_i64(b);
      if (!n) return decimal_exponent_error(b);
      out = decimal_power(a, *n);
      break;
    }
  }
  // No result here means an exponent pushed beyond its range (or a power
  // that cannot be computed, such as zero to a negative power).
  if (!out) return decimal_range_error();
  return make_decimal(std::move(*out));
}

}  // namespace

bool add_into_place(Value& place, Value& left, const Value& right) {
  if (place.payload_id() == 0 || place.payload_id() != left.payload_id() || place.tag() != left.tag() ||
      left.object()->refcount != 2)
    return false;
  if (left.is_text() && right.is_text()) {
    const std::string_view more = right.text_object().view();
    if (left.text_object().size() + more.size() > kMaxRepeatBytes) return false;
    left = Value();
    append_to_unique_text(place, more, true);
    return true;
  }
  if (left.is_list() && right.is_list()) {
    auto& items = place.as_list().items;
    const auto& more = right.as_list().items;
    if ((items.size() + more.size()) * sizeof(Value) > kMaxRepeatBytes) return false;
    // The right operand is the list whose item the place is (`l[0] += l`,
    // `l[0] = l[0] + l`): its items then hold the left list itself, which
    // the sum must hold as it was (`[[1, [1]]]`), and growing it in place
    // would make it hold itself (`[[1, [...]]]`). Nothing else in the right
    // operand can tell: the left list has no holder but the place and
    // `left`, so any road from the right operand to it, at any depth, runs
    // through the place; where the place is deeper than the right
    // operand's own items (`l[0] += [l]`, `m[0][0] += m`), the sum stored
    // there reaches what the grown list reaches, and the two are alike but
    // for the old list's identity, which nothing holds any more. So one
    // test of the place's address against the right operand's items
    // decides it exactly, with no search (std::less: the place and the
    // items are most often in different blocks, which the plain operators
    // do not order).
    constexpr std::less<const Value*> before;
    if (!before(&place, more.begin()) && before(&place, more.end())) return false;
    left = Value();
    items.insert(items.end(), more.begin(), more.end());
    return true;
  }
  return false;
}

RunResult repeat_text(std::string_view text, i128 count) {
  const u128 n = repeat_count(count);
  if (n == 0 || text.empty()) return Value::text("");
  if (n > kMaxRepeatBytes / text.size())
    return run_error(ErrorKind::ValueError, "文本重复的结果太大，超出了 2 GB 的上限");
  const size_t total = static_cast<size_t>(n) * text.size();
  TextBuilder out(total);
  char* const at = out.extend(total);
  std::memcpy(at, text.data(), text.size());
  size_t filled = text.size();
  for (; filled * 2 <= total; filled *= 2) std::memcpy(at + filled, at, filled);  // doubling: few large copies
  std::memcpy(at + filled, at, total - filled);
  return out.take();
}

RunError integer_overflow_error() {
  return run_error(ErrorKind::ValueError, "整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）");
}

std::string binary_operand_type_message(const Value& left, const Value& right, std::string_view op_text) {
  std::string out = "「" + value_type_name(left) + "」和「" + value_type_name(right) + "」不能做「";
  out += op_text;
  out += "」运算";
  return out;
}

Result<std::pair<double, double>> binary_operands_to_f64(const Value& left, const Value& right,
                                                         std::string_view op_text) {
  if (!is_number(left) || !is_number(right))
    return run_error(ErrorKind::TypeError, binary_operand_type_message(left, right, op_text));
  return std::pair<double, double>(to_double(left), to_double(right));
}

RunResult apply_binary_op(int code, Value left, Value right) { return apply_binary_op_on(code, left, right); }

RunResult apply_binary_op_on(int code, Value& left, Value& right) {
  // The right operand is used up on every way out.
  struct UsedUp {
    Value& right;
    ~UsedUp() { right = Value(); }
  } used_up{right};
  if (static_cast<unsigned>(code) >= kBinaryOpCount) return run_error(ErrorKind::RuntimeError, "不支持的运算符");
  if (left.is_small_int() && right.is_small_int()) {
    const int64_t a = left.as_small_int(), b = right.as_small_int();
    int64_t r;
    if (small_int_binary_op(code, a, b, r)) return Value::integer(r);
    // A sum, difference or product past 64 bits always fits in 128, so only
    // a zero divisor can fail here.
    switch (static_cast<BinaryOp>(code)) {
      case BinaryOp::Add: return Value::integer(static_cast<i128>(a) + b);
      case BinaryOp::Sub: return Value::integer(static_cast<i128>(a) - b);
      case BinaryOp::Mul: return Value::integer(static_cast<i128>(a) * b);
      case BinaryOp::FloorDiv:
        if (b == 0) return zero_division_error();
        return Value::integer(-static_cast<i128>(a));  // by -1: INT64_MIN / -1 needs 128 bits
      case BinaryOp::Mod:
        if (b == 0) return zero_division_error();
        return Value::integer(int64_t{0});  // by -1
      default: break;  // true division and power
    }
  }
  if (left.is_float() && right.is_float()) {  // the common float operators
    double r;
    if (float_binary_op(code, left.as_float(), right.as_float(), r)) return Value::from_double(r);
  }
  const auto op = static_cast<BinaryOp>(code);
  if (left.is(Tag::Decimal) || right.is(Tag::Decimal)) return decimal_operation(op, left, right);
  switch (op) {
    case BinaryOp::Add: return add(left, right);
    case BinaryOp::Sub: return subtract(left, right);
    case BinaryOp::Mul: return multiply(left, right);
    case BinaryOp::Div: return divide(left, right);
    case BinaryOp::FloorDiv: return floor_divide_values(left, right);
    case BinaryOp::Mod: return remainder_values(left, right);
    case BinaryOp::Pow: return power(left, right);
  }
  return run_error(ErrorKind::RuntimeError, "不支持的运算符");
}

RunResult negate_value(Value v) {
  switch (v.tag()) {
    case Tag::Bool: return Value::integer(v.as_bool() ? -1 : 0);
    case Tag::Int: {
      if (v.is_small_int()) return Value::integer(-static_cast<i128>(v.as_small_int()));
      const i128 n = v.as_int();
      if (n == kI128Min) return integer_overflow_error();
      return Value::integer(-n);
    }
    case Tag::Float: return Value::from_double(-v.as_float());
    case Tag::Decimal: return make_decimal(negate_decimal(v.as_decimal().value));
    default: return run_error(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能取负号");
  }
}

}  // namespace tovik
