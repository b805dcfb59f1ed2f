// The 数学 module as scripts meet it (every function, its conversions and
// messages, and the 128-bit edges), and tables compared with Python's math
// module and round().
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "python_reference.h"
#include "runtime/test_values.h"
#include "script_run.h"
#include "stdlib/stdlib_calls.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"

namespace tovik::test {
namespace {

using testing::Big;
using testing::call_stdlib;
using testing::F;
using testing::I;

// The expected output wherever an integer result leaves the range -2^127 to 2^127 - 1.
const char kOverflow[] = "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）";

// The kind of the argument mostly survives: exact decimals stay exact in 平方, 幂 and 绝对值, though 开方
// refuses them. Booleans differ by function, as 平方(真) gives the integer 1 but 绝对值(假) gives 假
// itself.
TEST(MathModule, RootsSquaresPowersAbsolute) {
  // The overflow rows sit at the edge: (-2) ** 127 still fits as the smallest integer, but its
  // absolute value 2^127 is one past the largest. The full square of 1.000000000000001 has 31
  // digits, so its last 1 is rounded away at 28.
  const ScriptCase cases[] = {
      {"square root", "打印(数学.开方(4), 数学.开方(2.25), 数学.开方(真), 数学.开方(-0.0))\n", "2.0 1.5 1.0 -0.0\n"},
      {"root of a negative number", "数学.开方(-1)\n", "错误 类型错误：「-1」不能开平方（负数没有实数平方根）"},
      {"root of a text", "数学.开方(\"4\")\n", "错误 类型错误：「4」不能开平方（需要数字）"},
      {"root of an exact decimal", "数学.开方(精确(\"4\"))\n", "错误 类型错误：「4」不能开平方（需要数字）"},
      {"square keeps the kind", "打印(数学.平方(真), 数学.平方(-3), 数学.平方(1.5), 数学.平方(精确(\"1.5\")), 类型(数学.平方(精确(\"2\"))))\n",
       "1 9 2.25 2.25 精确小数\n"},
      {"square of an exact decimal keeps 28 digits", "打印(数学.平方(精确(\"1.000000000000001\")))\n", "1.000000000000002000000000000\n"},
      {"square of a text", "数学.平方(\"3\")\n", "错误 类型错误：需要一个数字，但得到了「3」"},
      {"square past the range", "数学.平方(2 ** 64)\n", kOverflow},
      {"power", "打印(数学.幂(2, 10), 数学.幂(2, -1), 数学.幂(2.0, 0.5), 数学.幂(精确(\"1.1\"), 2))\n", "1024 0.5 1.4142135623730951 1.21\n"},
      {"power past the range", "数学.幂(2, 127)\n", kOverflow},
      {"power of a text", "数学.幂(\"2\", 2)\n", "错误 类型错误：「文本」和「整数」不能做「**」运算"},
      {"absolute", "打印(数学.绝对值(假), 数学.绝对值(-3), 数学.绝对值(-2.5), 数学.绝对值(-0.0), 数学.绝对值(精确(\"-1.50\")))\n",
       "假 3 2.5 0.0 1.50\n"},
      {"absolute of the smallest integer", "数学.绝对值((-2) ** 127)\n", kOverflow},
      {"absolute of a text", "数学.绝对值(\"-3\")\n", "错误 类型错误：「-3」不能求绝对值"},
      {"count", "数学.幂(2)\n", "错误 类型错误：函数「幂」需要 2 个参数，但传了 1 个"},
  };
  expect_outputs(cases, "导入 数学\n");
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and integers follow the same
// rule: 1250 to hundreds is 1200, 1350 is 1400. 2.675 gives 2.67 for another reason: the nearest
// double lies just below the tie.
TEST(MathModule, CeilingFloorAndRounding) {
  // 1e999 reads as infinity and 0.0 * 1e999 as NaN. 向上取整 and 向下取整 refuse both, while 四舍五入 to an
  // integer saturates infinity at the 128-bit bounds and turns NaN into 0. For the largest
  // integer, about 1.7e38, -38 places would give 2e38 and overflow; for the smallest, -39 places
  // gives 0, being under half of 1e39. The place count 2 ** 32 + 1 is cut to 1, hence 2.6.
  const ScriptCase cases[] = {
      {"ceiling and floor", "打印(数学.向上取整(2.1), 数学.向上取整(-2.1), 数学.向下取整(-2.1), 数学.向下取整(7), 数学.向上取整(真))\n",
       "3 -2 -3 7 1\n"},
      {"ceiling at 2^127 saturates", "打印(数学.向上取整(2.0 ** 127), 数学.向下取整(-(2.0 ** 127)))\n",
       "170141183460469231731687303715884105727 -170141183460469231731687303715884105728\n"},
      {"ceiling of NaN", "数学.向上取整(0.0 * 1e999)\n", "错误 值错误：数值太大，超出了整数能表示的范围"},
      {"floor of infinity", "数学.向下取整(-1e999)\n", "错误 值错误：数值太大，超出了整数能表示的范围"},
      {"ceiling of 1e39", "数学.向上取整(1e39)\n", "错误 值错误：数值太大，超出了整数能表示的范围"},
      {"floor of a text", "数学.向下取整(\"2\")\n", "错误 类型错误：需要一个数字，但得到了「2」"},
      {"rounding floats to integers", "打印(数学.四舍五入(2.5), 数学.四舍五入(3.5), 数学.四舍五入(-2.5), 数学.四舍五入(0.5), 类型(数学.四舍五入(2.4)))\n",
       "2 4 -2 0 整数\n"},
      {"rounding to places", "打印(数学.四舍五入(2.567, 2), 数学.四舍五入(2.675, 2), 数学.四舍五入(0.125, 2), 数学.四舍五入(1.5, 400))\n",
       "2.57 2.67 0.12 1.5\n"},
      {"rounding to tens and hundreds", "打印(数学.四舍五入(1234.5, -2), 数学.四舍五入(1250.0, -2), 数学.四舍五入(1e300, -400))\n",
       "1200 1200 0\n"},
      {"rounding integers", "打印(数学.四舍五入(1250, -2), 数学.四舍五入(1350, -2), 数学.四舍五入(-1250, -2), 数学.四舍五入(1251, -2), 数学.四舍五入(-1351, -2))\n",
       "1200 1400 -1200 1300 -1400\n"},
      {"rounding integers: no change or nothing left",
       "打印(数学.四舍五入(7, 2), 数学.四舍五入(7, -39), 数学.四舍五入((-2) ** 127, -39), 数学.四舍五入((-2) ** 127, -37))\n",
       "7 0 0 -170000000000000000000000000000000000000\n"},
      {"rounding integers past the range", "数学.四舍五入(2 ** 127 - 1, -38)\n", kOverflow},
      {"rounding the smallest integer past the range", "数学.四舍五入((-2) ** 127, -38)\n", kOverflow},
      {"rounding booleans", "打印(数学.四舍五入(真, 1), 数学.四舍五入(真, -1), 数学.四舍五入(假))\n", "1 0 0\n"},
      {"places keep their low 32 bits", "打印(数学.四舍五入(2.567, 2 ** 32 + 1), 数学.四舍五入(2.567, \"2\"))\n", "2.6 2.57\n"},
      {"rounding non-finite values", "打印(数学.四舍五入(1e999), 数学.四舍五入(-1e999, -1), 数学.四舍五入(1e999, 2), 数学.四舍五入(0.0 * 1e999))\n",
       "170141183460469231731687303715884105727 -170141183460469231731687303715884105728 inf 0\n"},
      {"rounding what is not a number", "数学.四舍五入(精确(\"2.5\"))\n", "错误 类型错误：「2.5」不能四舍五入"},
      {"rounding a text", "数学.四舍五入(\"2.5\", 1)\n", "错误 类型错误：「2.5」不能四舍五入"},
      {"places that are not an integer", "数学.四舍五入(2.5, \"x\")\n", "错误 值错误：「x」不能转成整数"},
      {"count", "数学.四舍五入()\n", "错误 类型错误：函数「四舍五入」需要 1 到 2 个参数，但传了 0 个"},
  };
  expect_outputs(cases, "导入 数学\n");
}

// A logarithm needs x above 0 and a base that is positive and not 1, because the logarithm of 1
// would be a zero divisor. NaN is not refused and comes out as NaN.
TEST(MathModule, TrigonometryAndLogarithms) {
  // The error messages write the base in their own way, without a trailing .0 or an exponent: -2.0
  // appears as -2 and -1e-7 as -0.0000001. The keyword rows pin the parameter names, which scripts
  // can rely on.
  const ScriptCase cases[] = {
      {"trigonometry", "打印(数学.正弦(0), 数学.余弦(0), 数学.正切(0.0), 数学.角度转弧度(180))\n", "0.0 1.0 0.0 3.141592653589793\n"},
      {"by keyword", "打印(数学.正弦(角度_弧度=0), 数学.对数(x=8, 底=2))\n", "0.0 3.0\n"},
      {"sine of a text", "数学.正弦(\"1\")\n", "错误 类型错误：需要一个数字，但得到了「1」"},
      {"logarithms", "打印(数学.对数(8, 2), 数学.对数(1), 数学.常用对数(1000), 数学.对数(0.0 * 1e999))\n", "3.0 0.0 3.0 NaN\n"},
      {"base 1", "数学.对数(8, 1)\n", "错误 类型错误：「8」不能求以 1 为底的对数"},
      {"x of 0", "数学.对数(0)\n", "错误 类型错误：「0」不能求以 2.718281828459045 为底的对数"},
      {"a negative base", "数学.对数(8, -2.0)\n", "错误 类型错误：「8」不能求以 -2 为底的对数"},
      {"a base of minus infinity", "数学.对数(8, -1e999)\n", "错误 类型错误：「8」不能求以 -inf 为底的对数"},
      {"a small negative base", "数学.对数(真, -1e-7)\n", "错误 类型错误：「真」不能求以 -0.0000001 为底的对数"},
      {"base 0", "数学.对数(2, 0)\n", "错误 类型错误：「2」不能求以 0 为底的对数"},
      {"common logarithm of 0", "数学.常用对数(-0.5)\n", "错误 类型错误：「-0.5」不能求常用对数"},
      {"logarithm of a text", "数学.对数(\"8\")\n", "错误 类型错误：需要一个数字，但得到了「8」"},
      {"the constants are plain floats",
       "打印(数学.圆周率, 数学.自然常数, 类型(数学.圆周率), 类型(数学.自然常数))\n",
       "3.141592653589793 2.718281828459045 小数 小数\n"},
      {"the constants in arithmetic", "打印(数学.圆周率 == 数学.角度转弧度(180), 数学.对数(数学.自然常数))\n", "真 1.0\n"},
      {"a constant is no function", "数学.圆周率()\n", "错误 这个东西不能调用：「3.141592653589793」不能调用"},
  };
  expect_outputs(cases, "导入 数学\n");
}

// Arguments are converted to integers first, so "12" and 8.9 count as 12 and 8 with the divisor 4,
// and 5.7 has the factorial of 5. The multiple takes its sign from the first argument: (-4, 6)
// gives -12, but (4, -6) gives 12.
TEST(MathModule, DivisorsMultiplesFactorials) {
  // That sign decides whether 2^127 fits: the multiple of m and 2 is -2^127 and is allowed,
  // whereas the divisor of m and 0 would be +2^127 and overflows. 33! is about 8.7e36; 34! is
  // about 2.95e38 and the first factorial out of range.
  const ScriptCase cases[] = {
      {"gcd", "打印(数学.最大公约数(12, 18), 数学.最大公约数(0, 0), 数学.最大公约数(0, 5), 数学.最大公约数(-4, 6), 数学.最大公约数(\"12\", 8.9))\n",
       "6 0 5 2 4\n"},
      {"lcm", "打印(数学.最小公倍数(4, 6), 数学.最小公倍数(-4, 6), 数学.最小公倍数(4, -6), 数学.最小公倍数(0, 5))\n", "12 -12 12 0\n"},
      {"the smallest integer",
       "m = (-2) ** 127\n打印(数学.最大公约数(m, 6), 数学.最大公约数(m, m + 1), 数学.最小公倍数(m, 2), 数学.最小公倍数(m, m), 数学.最小公倍数(m, 0))\n",
       "2 1 -170141183460469231731687303715884105728 -170141183460469231731687303715884105728 0\n"},
      {"gcd of 2^127", "数学.最大公约数((-2) ** 127, 0)\n", kOverflow},
      {"gcd of the smallest integer with itself", "数学.最大公约数((-2) ** 127, (-2) ** 127)\n", kOverflow},
      {"lcm past the range", "数学.最小公倍数(2 ** 126 + 1, 6)\n", kOverflow},
      {"lcm of 2^127 with a positive sign", "数学.最小公倍数(3, (-2) ** 127)\n", kOverflow},
      {"gcd of a list", "数学.最大公约数([1], 2)\n", "错误 类型错误：需要一个整数，但得到了「[1]」"},
      {"factorial", "打印(数学.阶乘(0), 数学.阶乘(1), 数学.阶乘(5.7), 数学.阶乘(\"5\"), 数学.阶乘(33))\n",
       "1 1 120 120 8683317618811886495518194401280000000\n"},
      {"factorial of 34", "数学.阶乘(34)\n", kOverflow},
      {"factorial of a huge number", "数学.阶乘(10 ** 30)\n", kOverflow},
      {"factorial of a negative number", "数学.阶乘(-1.5)\n", "错误 类型错误：「-1.5」不能求阶乘（需要非负整数）"},
  };
  expect_outputs(cases, "导入 数学\n");
}

// ---- Python as the reference ----------------------------------------------------

// A result as Python prints it: integers in decimal, floats by repr().
std::string answer(const RunResult& r) {
  // The same word that fit() prints in the integer test, so an overflow expected by Python matches
  // a failed call here. The message itself is not compared.
  if (!r.ok()) return "error";
  const Value& v = r.value();
  if (v.is_int()) return i128_to_string(v.as_int());
  if (v.is_float()) return float_to_repr_string(v.as_float());
  // Matches no answer the Python scripts print, so a result of an unexpected kind fails the
  // comparison.
  return "?";
}

// Chosen to reach the edges: the square of 1e300 overflows to infinity, that of 1e-300 underflows
// to 0, 1e15 + 0.5 is an exact tie, and 4503599627370497 is 2^52 + 1, where neighbouring doubles
// are 1 apart.
const double kSamples[] = {0.5,    1.0,  2.0,    3.0,   0.1,   1e-300, 1e300, 123.456, 0.7853981633974483,
                           1e22,   2.5,  -2.5,   -0.75, 7e-5,  1e15 + 0.5, 33.3, 10.0,  1000.0, 2.718281828459045,
                           -1e-9,  1e10, 0.999999999, 1.0000001, 4503599627370497.0};

// The float functions call the same C library as Python does, so the
// results agree to the last bit.
TEST(MathModuleReference, FloatFunctionsAgreeWithPythonMath) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  // fn and args drive the module, python is the expression for the same result. Answers are
  // matched by position, so each expression must yield exactly one line.
  struct Case {
    const char* fn;
    std::vector<Value> args;
    std::string python;
  };
  std::vector<Case> cases;
  for (double x : kSamples) {
    // Hexadecimal notation hands Python the same bits, with no decimal rounding in between.
    const std::string hx = "float.fromhex('" + python_float_hex(x) + "')";
    // A negative root raises ValueError in Python, which the script below does not catch; the run
    // would end there. The x > 0 guard on the logarithms serves the same purpose.
    if (x >= 0) cases.push_back({"开方", {F(x)}, "math.sqrt(" + hx + ")"});
    cases.push_back({"正弦", {F(x)}, "math.sin(" + hx + ")"});
    cases.push_back({"余弦", {F(x)}, "math.cos(" + hx + ")"});
    cases.push_back({"正切", {F(x)}, "math.tan(" + hx + ")"});
    cases.push_back({"平方", {F(x)}, hx + " * " + hx});
    // One multiplication by the rounded factor. Multiplying by pi and then dividing by 180 rounds
    // twice and can differ in the last bit.
    cases.push_back({"角度转弧度", {F(x)}, hx + " * 0.017453292519943295"});
    if (x > 0) {
      cases.push_back({"常用对数", {F(x)}, "math.log10(" + hx + ")"});
      cases.push_back({"对数", {F(x)}, "math.log(" + hx + ") / math.log(2.718281828459045)"});
      // std::to_string writes six decimals, which is exact for these bases: 7.25 becomes 7.250000.
      // A base such as 1e-7 would turn into 0.
      for (double base : {2.0, 10.0, 0.5, 7.25})
        cases.push_back({"对数", {F(x), F(base)}, "math.log(" + hx + ") / math.log(" + std::to_string(base) + ")"});
    }
    // Python integers have no bound, so samples near or beyond 2^127, about 1.7e38, are left out
    // here; 1e300 is one.
    if (std::fabs(x) < 1e38) {
      cases.push_back({"向上取整", {F(x)}, "math.ceil(" + hx + ")"});
      cases.push_back({"向下取整", {F(x)}, "math.floor(" + hx + ")"});
    }
    // Python answers a negative number to the power 0.5 with a complex number, so that pair is
    // skipped.
    for (double y : {0.5, 2.0, -1.0, 3.0})
      if (x >= 0 || y != 0.5) cases.push_back({"幂", {F(x), F(y)}, hx + " ** " + std::to_string(y)});
  }
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.python);
  // Only ** raises on overflow; a float product is already inf. Answering with positive infinity
  // is right because the samples that overflow, as in 1e300 ** 2.0, are positive. A large negative
  // sample with an odd exponent would need -inf.
  const std::vector<std::string> expected = python_answers(R"(import math, sys
for line in sys.stdin:
    try:
        r = eval(line)
    except OverflowError:  # Python refuses what overflows; here it is inf
        r = math.inf
    print(repr(r))
)",
                                                           lines);
  // repr() gives distinct texts for distinct doubles and keeps the sign of zero, so equal text
  // means an equal result to the last bit.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answer(call_stdlib("数学", cases[i].fn, cases[i].args)), expected[i]) << cases[i].python;
}

TEST(MathModuleReference, IntegerFunctionsAgreeWithPython) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  // kI128Min is the one value whose negation does not fit; kI128Min + 1 is the mirror image of
  // kI128Max and does.
  const i128 values[] = {0, 1, -1, 6, -4, 12, 18, 97, -360, 1000000007, static_cast<i128>(1) << 62,
                         (static_cast<i128>(1) << 100) + 12, -(static_cast<i128>(1) << 120), kI128Max, kI128Min + 1,
                         static_cast<i128>(600851475143) * 1000003, kI128Min};
  struct Case {
    const char* fn;
    std::vector<Value> args;
    std::string python;
  };
  std::vector<Case> cases;
  // All 17 by 17 ordered pairs, since swapping the arguments can change the sign of the multiple.
  for (i128 a : values)
    for (i128 b : values) {
      // The sign goes inside fit() for the multiple: with a = -2^127 and b = 1 the magnitude 2^127
      // alone would count as an overflow, while the signed result fits.
      const std::string pa = i128_to_string(a), pb = i128_to_string(b);
      cases.push_back({"最大公约数", {Big(a), Big(b)}, "fit(math.gcd(" + pa + ", " + pb + "))"});
      // Python's lcm is never negative; here it takes the sign of a.
      cases.push_back({"最小公倍数", {Big(a), Big(b)},
                       "fit(math.lcm(" + pa + ", " + pb + ") * (-1 if " + pa + " < 0 else 1))"});
    }
  // Runs past the limit on purpose: 0 to 33 have results, 34 to 40 must all be errors.
  for (int n = 0; n <= 40; ++n) cases.push_back({"阶乘", {I(n)}, "fit(math.factorial(" + std::to_string(n) + "))"});
  for (i128 a : values) {
    const std::string pa = i128_to_string(a);
    // The largest values have 39 digits, so the range covers places that overflow (-38), places
    // that leave 0 (-39 and -40) and places that change nothing (0 to 2).
    for (int d = -40; d <= 2; ++d)
      cases.push_back({"四舍五入", {Big(a), I(d)}, "fit(round(" + pa + ", " + std::to_string(d) + "))"});
    // The parentheses matter for negative values, as Python reads -4 ** 2 as -(4 ** 2), which is
    // -16.
    cases.push_back({"平方", {Big(a)}, "fit((" + pa + ") ** 2)"});
    cases.push_back({"绝对值", {Big(a)}, "fit(abs(" + pa + "))"});
    // Exponents stay at 0 or above because a negative one would make the result a float, which
    // fit() is not meant for.
    for (int e : {0, 1, 2, 3, 7}) cases.push_back({"幂", {Big(a), I(e)}, "fit((" + pa + ") ** " + std::to_string(e) + ")"});
  }
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.python);
  // print without repr() leaves error unquoted, as answer() spells it. The upper bound is
  // exclusive: 2^127 itself is already an error.
  const std::vector<std::string> expected = python_answers(R"(import math, sys
def fit(n):
    return n if -2**127 <= n < 2**127 else 'error'
for line in sys.stdin:
    print(eval(line))
)",
                                                           lines);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answer(call_stdlib("数学", cases[i].fn, cases[i].args)), expected[i]) << cases[i].python;
}

// round() of floats: the same correctly rounded decimal rendering read back,
// ties to even on the exact value. Python answers a float where the places
// are 0 or fewer; here those are integers of the same value.
TEST(MathModuleReference, RoundingAgreesWithPythonRound) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  std::vector<double> xs(std::begin(kSamples), std::end(kSamples));
  // Adds ties and near ties: 0.125 and 0.375 are exact in binary and go to the even digit, 0.12
  // and 0.38, while 2.675 and 1.005 are stored slightly low. 5e-324 is the smallest positive
  // double, and 1.7e38 lies just inside the integer range.
  for (double x : {2.675, 0.125, 0.375, 1.005, 2.5, 0.5, 1.5, -0.5, 1234.5, 1250.0, 1350.0, -1250.0, 5e-324,
                   9.995, 99.995, 1e16, 0.045, 123456789.125, -7.5e-5, 1.7e38})
    xs.push_back(x);
  struct Case {
    double x;
    int places;
  };
  std::vector<Case> cases;
  std::vector<std::string> lines;
  for (double x : xs)
    for (int d = -6; d <= 12; ++d) {
      cases.push_back({x, d});
      lines.push_back(python_float_hex(x) + " " + std::to_string(d));
    }
  // int() also drops the sign of a zero: round(-0.5, 0) is -0.0 in Python and must compare equal
  // to the integer 0. At 0 places 1e300 is clamped to 2^127 - 1.
  const std::vector<std::string> expected = python_answers(R"(import sys
for line in sys.stdin:
    x, d = line.split()
    r = round(float.fromhex(x), int(d))
    # An integer result here saturates at the 128-bit bounds.
    print(repr(r) if int(d) > 0 else max(-2**127, min(2**127 - 1, int(r))))
)",
                                                           lines);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answer(call_stdlib("数学", "四舍五入", {F(cases[i].x), I(cases[i].places)})), expected[i])
        << python_float_hex(cases[i].x) << " at " << cases[i].places;
}

}  // namespace
}  // namespace tovik::test
