// The arithmetic operators and unary minus, shared by both executors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/operators.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

RunResult apply_binary_op(int code, Value left, Value right);
// The same on operands where they lie: `right` is used up (empty
// afterwards), and `left` may be (a text or list that nothing else holds
// grows into the sum).
RunResult apply_binary_op_on(int code, Value& left, Value& right);

// `left + right` whose value goes straight back into `place`, which holds
// the same text or list as `left`: the add of `s += x`, `s = s + x`,
// `d[k] += [x]` or `o.a += [x]` between reading the place and storing into
// it, with nothing run in between. Where nothing but the place and `left`
// holds it, nobody could tell the old value from the new one, so `left`
// lets go of it and the place's text or list grows by `right` where it
// stands, at the amortised cost of a growing buffer: true, `left` empty
// and the place holding the sum. False, nothing changed, where another
// holder would see the change, where the right operand is the list whose
// item the place is (`l[0] += l`: the sum holds the left list as it was,
// not the grown one), or where the add is not text + text or list + list
// within the 2 GB bound: the add is then made as usual, and fails as
// usual. A failed allocation throws std::bad_alloc with the place as it
// was.
bool add_into_place(Value& place, Value& left, const Value& right);

// The fast cases of apply_binary_op, for the executors' instruction loops:
// `out` = a op b for two 64-bit integers when the result is one and needs no
// error (false for the other operators, an overflow, and a divisor of 0 or
// -1, whose error or 128-bit quotient apply_binary_op gives).
[[gnu::always_inline]] inline bool small_int_binary_op(int code, int64_t a, int64_t b, int64_t& out) noexcept {
  switch (static_cast<BinaryOp>(code)) {
    case BinaryOp::Add: return !__builtin_add_overflow(a, b, &out);
    case BinaryOp::Sub: return !__builtin_sub_overflow(a, b, &out);
    case BinaryOp::Mul: return !__builtin_mul_overflow(a, b, &out);
    case BinaryOp::FloorDiv:
      if (b == 0 || b == -1) return false;
      out = a / b;
      if (a % b != 0 && ((a < 0) != (b < 0))) --out;
      return true;
    case BinaryOp::Mod:
      if (b == 0 || b == -1) return false;
      out = a % b;  // the remainder truncates, as for every integer
      return true;
    default: return false;
  }
}
// Likewise `out` = a op b for two floats: +, -, * and / by a nonzero divisor.
[[gnu::always_inline]] inline bool float_binary_op(int code, double a, double b, double& out) noexcept {
  switch (static_cast<BinaryOp>(code)) {
    case BinaryOp::Add: out = a + b; return true;
    case BinaryOp::Sub: out = a - b; return true;
    case BinaryOp::Mul: out = a * b; return true;
    case BinaryOp::Div:
      if (b == 0.0) return false;
      out = a / b;
      return true;
    default: return false;
  }
}
RunResult negate_value(Value v);
Result<std::pair<double, double>> binary_operands_to_f64(const Value& left, const Value& right, std::string_view op_text);
std::string binary_operand_type_message(const Value& left, const Value& right, std::string_view op_text);

// The text repeated `count` times (empty for a count of 0 or less), as the
// * operator does it; a result over 2 GB is a 值错误.
RunResult repeat_text(std::string_view text, i128 count);

// The 值错误 of an integer result outside the signed 128-bit range.
RunError integer_overflow_error();

}  // namespace tovik
