/*
 * Checks apply_binary_op and negate_value by turning each result, value or error, into one line of
 * text and comparing it with a literal. describe makes that line, check runs a table of rows
 * through it, and the tests differ mostly in their tables, which range from plain numbers to exact
 * decimals. Since the line names the value's kind before its repr, a result of the right amount
 * but the wrong kind fails too.
 */
#include <gtest/gtest.h>

#include "runtime/arith.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

// These must agree with the operator numbers apply_binary_op takes, since the tables pass them
// straight to it.
constexpr int kAdd = 0, kSub = 1, kMul = 2, kDiv = 3, kFloorDiv = 4, kMod = 5, kPow = 6;

// "整数 3", "小数 3.5", "文本 'ab'", or "值错误 E2005：message".
std::string describe(RunResult r) {
  // The code is optional: an unknown operator's error has none, so its line is just kind, "：" and
  // message.
  if (!r.ok()) {
    const RunError& e = r.error();
    return e.kind + (e.code ? " " + *e.code : "") + "：" + e.message;
  }
  return value_type_name(r.value()) + " " + value_to_repr_string(r.value());
}

const std::string kOverflow = "值错误 E2005：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）";
// Ends at the colon because the message is empty; any message text at all would fail the rows that
// use it.
const std::string kZero = "除零错误 E2001：";

struct Case {
  int code;
  Value left;
  Value right;
  std::string expected;
};

// EXPECT_EQ lets the remaining rows run after a failure, and the streamed operator and operands
// tell which row it was.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(describe(apply_binary_op(c.code, c.left, c.right)), c.expected)
        << "op " << c.code << " on " << value_to_repr_string(c.left) << ", " << value_to_repr_string(c.right);
  }
}

// Division yields a float even when exact (10 / 5 is 2.0), while floor division and remainder
// yield an integer even from floats: -7.5 // 2 is -3.75 floored to -4. An integer power turns into
// a float once the exponent is negative, so 0 ** -1 is inf and not a zero-division error.
TEST(Arith, NumbersAndTheirResultKinds) {
  check({
      {kAdd, I(1), F(2.5), "小数 3.5"},
      {kMul, I(2), I(3), "整数 6"},
      {kDiv, I(10), I(4), "小数 2.5"},
      {kDiv, I(10), I(5), "小数 2.0"},
      {kPow, I(2), I(10), "整数 1024"},
      {kPow, I(2), I(-2), "小数 0.25"},
      {kPow, F(2.0), I(2), "小数 4.0"},
      {kPow, I(0), I(0), "整数 1"},
      {kPow, I(-1), Big(pow2(100) + 1), "整数 -1"},
      {kPow, F(-8.0), F(0.5), "小数 NaN"},
      {kPow, I(0), I(-1), "小数 inf"},
      {kSub, F(0.5), I(1), "小数 -0.5"},
      {kFloorDiv, F(7.5), I(2), "整数 3"},
      {kFloorDiv, F(-7.5), I(2), "整数 -4"},
      {kMod, F(7.9), I(2), "整数 1"},
      {kMod, F(-7.9), I(2), "整数 -1"},
  });
}

// The range runs from -2^127 to 2^127 - 1, so one magnitude can fit on the negative side only: 2
// ** 127 overflows where (-2) ** 127 fits, and 2^64 * 2^63 overflows where its negation fits.
TEST(Arith, IntegerOverflowIsAnError) {
  check({
      {kPow, I(2), I(127), kOverflow},
      {kPow, I(-2), I(127), "整数 -170141183460469231731687303715884105728"},
      {kPow, I(2), I(126), "整数 85070591730234615865843651857942052864"},
      {kPow, I(3), Big(pow2(100)), kOverflow},
      {kAdd, Big(kI128Max), I(1), kOverflow},
      {kSub, Big(kI128Min), I(1), kOverflow},
      {kMul, Big(pow2(64)), Big(pow2(63)), kOverflow},
      {kMul, Big(-pow2(64)), Big(pow2(63)), "整数 -170141183460469231731687303715884105728"},
      // Inline 64-bit operands never overflow: they widen to 128 bits.
      {kAdd, I(INT64_MAX), I(1), "整数 9223372036854775808"},
      {kSub, I(INT64_MIN), I(1), "整数 -9223372036854775809"},
      {kMul, I(INT64_MIN), I(INT64_MIN), "整数 85070591730234615865843651857942052864"},
      {kFloorDiv, I(INT64_MIN), I(-1), "整数 9223372036854775808"},
      {kMod, I(INT64_MIN), I(-1), "整数 0"},
  });
}

// Floor division and remainder of two integers are exact at any size: floor
// for //, the sign of the left operand for %.
TEST(Arith, IntegerFloorDivisionAndRemainderAreExact) {
  // Too wide for a double's 53-bit mantissa, so a quotient computed through floating point would
  // show wrong digits.
  const i128 big = pow2(100) + 1;
  // Quotient and remainder round differently, so neither can be derived from the other: -7 // 2 is
  // -4 but -7 % 2 is -1, and -4 * 2 - 1 is -9. The smallest integer divided by -1 would be 2^127
  // and overflows, yet its remainder must still come out as 0, a case C++ leaves undefined for the
  // built-in operator.
  check({
      {kFloorDiv, I(-7), I(2), "整数 -4"},
      {kFloorDiv, I(7), I(-2), "整数 -4"},
      {kFloorDiv, I(-7), I(-2), "整数 3"},
      {kFloorDiv, I(6), I(-3), "整数 -2"},
      {kMod, I(-7), I(2), "整数 -1"},
      {kMod, I(7), I(-2), "整数 1"},
      {kMod, I(-6), I(3), "整数 0"},
      {kFloorDiv, Big(big), I(3), "整数 422550200076076467165567735125"},
      {kFloorDiv, Big(-big), I(7), "整数 -181092942889747057356671886483"},
      {kMod, Big(pow2(100) + 7), I(10), "整数 3"},
      {kMod, Big(-(pow2(100) + 7)), I(10), "整数 -3"},
      {kFloorDiv, I(9007199254740993), I(1), "整数 9007199254740993"},  // 2^53 + 1 survives
      {kFloorDiv, Big(kI128Min), I(-1), kOverflow},
      {kFloorDiv, Big(kI128Min), I(1), "整数 -170141183460469231731687303715884105728"},
      {kMod, Big(kI128Min), I(-1), "整数 0"},
      {kMod, Big(kI128Min), Big(kI128Max), "整数 -1"},
      // Float operands keep the float path, saturating out-of-range results.
      {kFloorDiv, F(1e300), F(1e-300), "整数 170141183460469231731687303715884105727"},
      {kFloorDiv, F(-1e300), F(1e-300), "整数 -170141183460469231731687303715884105728"},
      {kFloorDiv, F(kNaN), I(1), "整数 0"},
      {kMod, F(-1e300), F(-1.0), "整数 0"},
  });
}

// Negative zero counts as zero too, where plain floating-point division would give an infinity.
TEST(Arith, ZeroDivisorsFailWithAnEmptyMessage) {
  check({
      {kDiv, I(1), I(0), kZero},
      {kDiv, F(1), F(-0.0), kZero},
      {kFloorDiv, I(1), F(0.0), kZero},
      {kFloorDiv, I(1), I(0), kZero},
      {kMod, I(1), I(0), kZero},
      {kMod, Big(pow2(80)), I(0), kZero},
      {kMod, I(5), F(0.5), kZero},  // the divisor truncates to 0
  });
}

// The empty text repeated 2^127 - 1 times is still empty, so a size limit has to weigh the result
// and not the count alone.
TEST(Arith, TextsAndLists) {
  check({
      {kAdd, T("ab"), T("c"), "文本 'abc'"},
      {kMul, T("ab"), I(3), "文本 'ababab'"},
      {kMul, I(3), T("ab"), "文本 'ababab'"},
      {kMul, T("ab"), I(0), "文本 ''"},
      {kMul, T("ab"), I(-2), "文本 ''"},
      {kMul, T("ab"), I(5), "文本 'ababababab'"},
      {kMul, T(""), Big(kI128Max), "文本 ''"},
      {kMul, L({I(1)}), I(0), "列表 []"},
      {kMul, I(2), L({I(1), T("a")}), "列表 [1, 'a', 1, 'a']"},
      {kAdd, L({I(1)}), L({T("a")}), "列表 [1, 'a']"},
  });

  // Repetition repeats references, not copies: both items are the same inner list, so a change
  // through one shows in the other.
  Value inner = L({I(1)});
  RunResult twice = apply_binary_op(kMul, L({inner}), I(2));
  ASSERT_TRUE(twice.ok());
  const auto& items = twice.value().as_list().items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].payload_id(), inner.payload_id());
  EXPECT_EQ(items[1].payload_id(), inner.payload_id());

  // A sum built by extending the left list in place would leave two items here.
  Value left = L({I(1)});
  ASSERT_TRUE(apply_binary_op(kAdd, left, L({I(2)})).ok());
  EXPECT_EQ(left.as_list().items.size(), 1u);  // operands are never changed
}

// The limit must hold before any size is computed in 64 bits: 2 items times 2^62 is already 2^63,
// and the largest counts do not fit 64 bits at all.
TEST(Arith, RepetitionTooLargeForMemoryFails) {
  const std::string text = "值错误 E2005：文本重复的结果太大，超出了 2 GB 的上限";
  const std::string list = "值错误 E2005：列表重复的结果太大，超出了 2 GB 的上限";
  check({
      {kMul, T("ab"), Big(pow2(40)), text},
      {kMul, Big(kI128Max), T("a"), text},
      {kMul, T("abcd"), I(INT64_MAX), text},
      {kMul, L({I(1), I(2)}), Big(pow2(62)), list},
      {kMul, Big(kI128Max), L({I(1)}), list},
  });
}

// A text or list on the left gets its own wording for "+"; other pairs name both kinds. Booleans
// do not count as numbers here. Code 256 would pass for 0, addition, if it were cut to one byte.
TEST(Arith, TypeErrors) {
  check({
      {kAdd, T("a"), I(1), "类型错误 E2002：「文本」只能和「文本」相加，不能和「整数」相加"},
      {kAdd, L({}), T("a"), "类型错误 E2002：「列表」只能和「列表」相加，不能和「文本」相加"},
      {kAdd, I(1), T("a"), "类型错误 E2002：「整数」和「文本」不能做「+」运算"},
      {kAdd, B(true), I(1), "类型错误 E2002：「布尔」和「整数」不能做「+」运算"},
      {kSub, T("a"), T("b"), "类型错误 E2002：不支持的减法"},
      {kSub, B(true), I(1), "类型错误 E2002：不支持的减法"},
      {kMul, B(true), T("a"), "类型错误 E2002：不支持的乘法"},
      {kMul, T("a"), F(2.0), "类型错误 E2002：不支持的乘法"},
      {kDiv, T("a"), I(2), "类型错误 E2002：「文本」和「整数」不能做「/」运算"},
      {kFloorDiv, N(), I(2), "类型错误 E2002：「空」和「整数」不能做「//」运算"},
      {kMod, I(2), B(false), "类型错误 E2002：「整数」和「布尔」不能做「%」运算"},
      {kPow, T("a"), I(2), "类型错误 E2002：「文本」和「整数」不能做「**」运算"},
      {7, I(1), I(2), "运行期错误：不支持的运算符"},
      {-1, I(1), I(2), "运行期错误：不支持的运算符"},
      {256, I(1), I(2), "运行期错误：不支持的运算符"},
  });
}

// Unlike the binary operators, negation takes a boolean as 1 or 0. The smallest 64-bit integer
// widens, but the smallest 128-bit one has no positive counterpart and overflows.
TEST(Arith, Negation) {
  const std::pair<Value, std::string> cases[] = {
      {B(true), "整数 -1"},
      {B(false), "整数 0"},
      {I(5), "整数 -5"},
      {I(INT64_MIN), "整数 9223372036854775808"},
      {Big(kI128Max), "整数 -170141183460469231731687303715884105727"},
      {Big(kI128Min), kOverflow},
      {F(0.0), "小数 -0.0"},
      {F(kNaN), "小数 NaN"},
      {F(-kInf), "小数 inf"},
      {T("abc"), "类型错误 E2002：「abc」不能取负号"},
      {L({I(1)}), "类型错误 E2002：「[1]」不能取负号"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(describe(negate_value(v)), expected);
}

// As soon as a decimal takes part, the whole operation is exact decimal
// arithmetic on both operands converted.
TEST(Arith, ExactDecimals) {
  const std::string range = "值错误 E2005：精确小数的幂算不出来（结果太极端）";
  // A text converts only because the other side is a decimal. Floor division here drops the
  // fraction toward zero, so -7 // 2 is -3 where the integers give -4.
  check({
      {kAdd, Dec("0.1"), Dec("0.2"), "精确小数 0.3"},
      {kAdd, Dec("0.5"), F(0.25), "精确小数 0.75"},
      {kAdd, Dec("1.5"), T("1.5"), "精确小数 3.0"},
      {kSub, I(1), Dec("0.25"), "精确小数 0.75"},
      {kMul, Dec("1.5"), I(2), "精确小数 3.0"},
      {kDiv, Dec("1"), Dec("3"), "精确小数 0.3333333333333333333333333333"},
      {kFloorDiv, Dec("-7"), Dec("2"), "精确小数 -3"},
      {kMod, Dec("-7"), Dec("2"), "精确小数 -1"},
      {kPow, Dec("2"), Dec("10"), "精确小数 1024"},
      {kPow, Dec("2"), I(-2), "精确小数 0.25"},
      {kPow, Dec("2"), Dec("0.5"), "类型错误 E2002：「**」的指数要整数，但给的是 0.5"},
      {kPow, Dec("0"), Dec("-1"), range},
      {kMul, Dec("1E+2000000000"), Dec("1E+2000000000"), range},
      {kAdd, Dec("1"), B(true), "类型错误 E2002：布尔值「真」不能当精确小数"},
      {kAdd, T("abc"), Dec("1"), "类型错误 E2002：不能把「abc」当作精确小数"},
      {kAdd, F(kNaN), Dec("1"), "类型错误 E2002：「NaN」不能变成精确小数（不是有限数）"},
      {kMul, Dec("1"), L({}), "类型错误 E2002：不能把「列表」转成精确小数"},
      {kDiv, Dec("1"), I(0), kZero},
      {kFloorDiv, Dec("1"), Dec("0.00"), kZero},
      {kMod, Dec("1"), F(0.0), kZero},
  });
  // Negation keeps trailing zeros, and a decimal zero gains no sign, unlike the float 0.0, which
  // becomes -0.0.
  EXPECT_EQ(describe(negate_value(Dec("1.50"))), "精确小数 -1.50");
  EXPECT_EQ(describe(negate_value(Dec("0.00"))), "精确小数 0.00");
}

}  // namespace
}  // namespace tovik
