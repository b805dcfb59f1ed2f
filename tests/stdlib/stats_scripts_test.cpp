// The 统计 module as scripts meet it: each function's results, where they
// narrow to integers, and its errors; then agreement with Python's
// statistics module on random data.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

// Runs short scripts through the interpreter and compares all they print, including the text of an
// error that ends them. The table tests hand their rows to expect_outputs together with the import
// line, so a row's source starts straight at its call. The last two tests build a whole script,
// import included, and pass it to output_of. The comparison with Python does its checking inside
// the script, which prints only disagreements and then an end mark.
constexpr const char* kImport = "导入 统计\n";

TEST(StatsScripts, SumsAndMeans) {
  // Positions in the error texts count from 1, so the 真 in [1, 真] is item 2. The float 1e19 stays
  // a 小数 because it lies past the 64-bit integer range, about 9.2e18. The weighted mean is (1×1 +
  // 2×3) / (1 + 3) = 1.75. Two rows have a second fault or name to tell apart: empty data is
  // reported before the bad weights are looked at, and a bad weight is not blamed on the data.
  const ScriptCase cases[] = {
      {"the empty sum is the integer 0", "打印(统计.求和([]), 类型(统计.求和([])))\n", "0 整数\n"},
      {"a whole float sum narrows", "打印(统计.求和([1.5, 1.5]))\n", "3\n"},
      {"a fractional sum", "打印(统计.求和([0.1, 0.2]))\n", "0.30000000000000004\n"},
      {"too large to narrow", "打印(类型(统计.求和([1e19])))\n", "小数\n"},
      {"a set and a dict", "打印(统计.求和({1, 2}), 统计.求和({1: 'a', 5: 'b'}))\n", "3 6\n"},
      {"a keyword argument", "打印(统计.求和(数据=[1, 2]))\n", "3\n"},
      {"a text", "统计.求和('12')\n", "错误 类型错误：「求和」要传一组数字，不能传文本"},
      {"a boolean item", "统计.求和([1, 真])\n", "错误 类型错误：「求和」里第 2 个不是数字：真"},
      {"not a list", "统计.求和(5)\n", "错误 类型错误：「求和」要传一组数字（列表）"},
      {"the mean is a float", "打印(统计.平均([2, 4]))\n", "3.0\n"},
      {"the mean of nothing", "统计.平均([])\n", "错误 值错误：「平均」要至少有一个数字，现在是空的"},
      {"weighted", "打印(统计.加权平均([1, 2], [1, 3]))\n", "1.75\n"},
      {"weights that sum to zero", "统计.加权平均([1, 2], [1, -1])\n", "错误 值错误：权重之和是 0，没法算加权平均"},
      {"counts that differ", "统计.加权平均([1, 2], [1])\n", "错误 值错误：数据和权重的个数不一样：2 个数据、1 个权重"},
      {"empty data before the weights", "统计.加权平均([], '坏')\n",
       "错误 值错误：「加权平均」要至少有一个数字，现在是空的"},
      {"weights under their own name", "统计.加权平均([1], ['a'])\n", "错误 类型错误：「加权平均的权重」里第 1 个不是数字：a"},
  };
  expect_outputs(cases, kImport);
}

TEST(StatsScripts, OrderStatistics) {
  // A quantile q sits at rank q × (n - 1) of the sorted data: 0.5 of four values is rank 1.5,
  // halfway between 2 and 3, while 0.5 of three is rank 1 exactly, so the item comes back
  // narrowed. An even median stays a float even when whole, hence 2.0 for [1, 3].
  const ScriptCase cases[] = {
      {"odd median narrows", "打印(统计.中位数([3, 1, 2]))\n", "2\n"},
      {"even median is a float", "打印(统计.中位数([1, 2, 3, 4]), 统计.中位数([1, 3]))\n", "2.5 2.0\n"},
      {"the data is not sorted in place", "甲 = [3, 1, 2]\n统计.中位数(甲)\n打印(甲)\n", "[3, 1, 2]\n"},
      {"mode: the earliest of the most frequent", "打印(统计.众数([1, 2, 2, 3, 3]))\n", "2\n"},
      {"mode: 1.0 and 1 are one value", "打印(统计.众数([1.0, 1]))\n", "1\n"},
      {"mode of a fraction", "打印(统计.众数([0.5]))\n", "0.5\n"},
      {"mode: negative zero is its own group", "打印(统计.众数([-0.0, 0.0, 0.0]))\n", "0\n"},
      {"range narrows", "打印(统计.极差([3, 9, 1]))\n", "8\n"},
      {"quantile between ranks", "打印(统计.分位数([1, 2, 3, 4], 0.5))\n", "2.5\n"},
      {"quantile at a rank", "打印(统计.分位数([1, 2, 3], 0.5))\n", "2\n"},
      {"quantile ends", "打印(统计.分位数([5, 1, 3], 0), 统计.分位数([5, 1, 3], 1), 统计.分位数([5, 1, 3], 真))\n",
       "1 5 5\n"},
      {"quantile out of range", "统计.分位数([1], 1.5)\n", "错误 值错误：分位数要在 0 到 1 之间，现在是 1.5"},
      {"quantile checked before the data", "统计.分位数('坏', -1)\n", "错误 值错误：分位数要在 0 到 1 之间，现在是 -1"},
      {"quantile not a number", "统计.分位数([1], '0.5')\n", "错误 类型错误：「分位数」的第二个参数要传 0 到 1 之间的小数"},
  };
  expect_outputs(cases, kImport);
}

TEST(StatsScripts, SpreadAndTrimmedMeans) {
  // The squared deviations of 1 to 4 from 2.5 add up to 5, giving 5 / 4 = 1.25 for a population
  // and 5 / 3 for a sample; the flag 1 is not 真, so it leaves the population form. Trimming takes
  // the count from both ends, one by default: [1, 2, 3, 4, 100] keeps 2, 3, 4. The count 10 ** 38
  // fits a signed 128-bit integer but twice it does not, so comparing 2 × count with the size must
  // not wrap.
  const ScriptCase cases[] = {
      {"population variance", "打印(统计.方差([1, 2, 3, 4]))\n", "1.25\n"},
      {"sample variance", "打印(统计.方差([1, 2, 3, 4], 真) == 5 / 3)\n", "真\n"},
      {"one value", "打印(统计.方差([5]))\n", "0.0\n"},
      {"one value as a sample", "统计.方差([5], 样本=真)\n", "错误 值错误：样本方差至少要 2 个数（要除以 n-1）"},
      {"a flag that is not a boolean", "打印(统计.方差([1, 2, 3, 4], 1))\n", "1.25\n"},
      {"standard deviation", "打印(统计.标准差([2, 4, 4, 4, 5, 5, 7, 9]))\n", "2.0\n"},
      {"standard deviation, empty", "统计.标准差([])\n", "错误 值错误：「标准差」要至少有一个数字，现在是空的"},
      {"trimmed by one", "打印(统计.去极值平均([1, 2, 3, 4, 100]))\n", "3.0\n"},
      {"trimmed by two and by none",
       "打印(统计.去极值平均([1, 2, 3, 4, 100], 2), 统计.去极值平均([1, 2, 3, 4, 100], 0))\n", "3.0 22.0\n"},
      {"nothing left", "统计.去极值平均([1, 2])\n", "错误 值错误：去掉 1 个最高和最低之后就没数据了（一共 2 个）"},
      {"a huge count", "统计.去极值平均([1, 2], 10 ** 30)\n",
       "错误 值错误：去掉 1000000000000000000000000000000 个最高和最低之后就没数据了（一共 2 个）"},
      {"a count whose double passes 128 bits", "统计.去极值平均([1, 2, 3], 10 ** 38)\n",
       "错误 值错误：去掉 100000000000000000000000000000000000000 个最高和最低之后就没数据了（一共 3 个）"},
      {"a negative count", "统计.去极值平均([1, 2, 3], -1)\n", "错误 值错误：「去掉个数」不能是负数"},
      {"a float count", "统计.去极值平均([1, 2, 3], 1.0)\n", "错误 类型错误：「去掉个数」要传整数"},
      {"空 is no count", "统计.去极值平均([1, 2, 3, 4, 100], 空)\n", "错误 类型错误：「去掉个数」要传整数"},
      {"nor is a 布尔", "统计.去极值平均([1, 2, 3, 4, 100], 真)\n", "错误 类型错误：「去掉个数」要传整数"},
  };
  expect_outputs(cases, kImport);
}

// Large finite values: where the plain arithmetic (sum, then divide; a
// median as (a + b) × 0.5) overflows on the way to a finite answer, the
// answer still comes out; where it stays finite, it is that arithmetic's.
TEST(StatsScripts, LargeFiniteValues) {
  // The largest double is about 1.8e308, so 1e308 + 1e308 is already infinite. The deviation of
  // ±1e200 is finite although its variance, 1e400, is not, so it cannot be the root of the
  // reported variance. The rows with 0.1 and 0.2 pin the last digit of plain summing: a more exact
  // sum of 0.1, 0.2, 0.3 would give 0.2.
  const ScriptCase cases[] = {
      {"mean", "打印(统计.平均([1e308, 1e308]) == 1e308, 统计.平均([1e308, 1e308, -1e308, -1e308]))\n", "真 0.0\n"},
      {"mean where nothing overflows", "打印(统计.平均([0.1, 0.2]), 统计.平均([0.1, 0.2, 0.3]))\n",
       "0.15000000000000002 0.20000000000000004\n"},
      {"median", "打印(统计.中位数([1e308, 1e308]) == 1e308, 统计.中位数([1e308, 1.5e308]) == 1.25e308)\n", "真 真\n"},
      {"median where nothing overflows", "打印(统计.中位数([0.1, 0.2]))\n", "0.15000000000000002\n"},
      {"standard deviation",
       "打印(统计.标准差([1e200, -1e200]) == 1e200, 统计.标准差([1e308, -1e308]) == 1e308, 统计.标准差([1e308, 1e308]))\n",
       "真 真 0.0\n"},
      {"a sample deviation", "打印(统计.标准差([1e308, -1e308], 真) == 1e308 * 2 ** 0.5)\n", "真\n"},
      {"a variance past the largest float is infinite", "打印(统计.方差([1e200, -1e200]))\n", "inf\n"},
      {"a variance of large values that fits", "打印(统计.方差([1e154, -1e154]) == 1e308)\n", "真\n"},
      {"quantile", "打印(统计.分位数([-1e308, 1e308], 0.5), 统计.分位数([-1e308, 1e308], 0.75) == 5e307)\n", "0.0 真\n"},
      {"trimmed mean", "打印(统计.去极值平均([0, 1e308, 1e308, 1e308, 1.7e308]) == 1e308)\n", "真\n"},
      {"weighted mean of large values", "打印(统计.加权平均([1e200, 1e200], [1e200, 3e200]) == 1e200)\n", "真\n"},
      {"weights whose sum overflows",
       "打印(统计.加权平均([1e-10, 1e-10], [1e308, 1e308]), 统计.加权平均([1, 2, 3], [1e308, 1e308, -1e308]))\n",
       "0.0000000001 0.0\n"},
      {"weights that overflow on the way to 0", "统计.加权平均([1, 2, 3, 4], [1e308, 1e308, -1e308, -1e308])\n",
       "错误 值错误：权重之和是 0，没法算加权平均"},
      {"infinities stay infinite", "打印(统计.平均([1e999, 1]), 统计.中位数([1e999, 1e999]))\n", "inf inf\n"},
  };
  expect_outputs(cases, kImport);
}

TEST(StatsScripts, NaNValuesDoNotBreakSorting) {
  // inf - inf makes the NaN. The first three calls print nothing: they need only finish without an
  // error, whose text would show in the output.
  const std::string out = output_of(
      "导入 统计\n"
      "大 = 1e308 * 10\nn = 大 - 大\n"
      "统计.中位数([3, n, 1, n, 2])\n统计.分位数([n, 3, n, 1], 0.3)\n统计.去极值平均([n, 3, n, 1, 7])\n打印(统计.极差([n, 2, 5]), 统计.极差([n]))\n");
  // The range passes over NaN, so [n, 2, 5] gives 5 - 2. With nothing but NaN the result is -inf,
  // as from a maximum begun at -inf less a minimum begun at +inf.
  EXPECT_EQ(out, "3 -inf\n");
}

// Python computes each statistic on the same data; the script prints how
// far each result lies from Python's, relative to its size.
TEST(StatsScripts, AgreesWithPythonStatistics) {
  // The fixed seed keeps the data repeatable, and the two 1.5 give the mode a repeated value to
  // find. The inclusive method places its three cut points at ranks q × (n - 1), as 分位数 does. repr
  // writes floats so that they read back as the same doubles.
  const std::optional<std::string> data = python_output(
      "import random, statistics as s\n"
      "random.seed(7)\n"
      "for n in (2, 3, 10, 101):\n"
      "    d = [round(random.uniform(-1000, 1000), 3) for _ in range(n)] + [1.5, 1.5]\n"
      "    q = s.quantiles(d, n=4, method=\"inclusive\")\n"
      "    print(repr(d), repr([s.mean(d), s.median(d), s.mode(d), s.pvariance(d), s.variance(d), s.pstdev(d), "
      "s.stdev(d)] + q))\n");
  if (!data) GTEST_SKIP() << "python3 is not available";
  // The tolerance scales with Python's value: around 1000 a difference up to about 1e-9 passes.
  std::string script = "导入 统计\n函数 比较(甲, 乙):\n    差 = 甲 - 乙\n    如果 差 < 0:\n        差 = -差\n"
                       "    尺度 = 乙\n    如果 尺度 < 0:\n        尺度 = -尺度\n"
                       "    如果 差 > 1e-12 * 尺度 + 1e-300:\n        打印('不一致', 甲, 乙)\n";
  size_t from = 0;
  for (size_t at; (at = data->find('\n', from)) != std::string::npos; from = at + 1) {
    const std::string line = data->substr(from, at - from);
    // Both lists hold only numbers, so "] [" occurs once, between them. In "[1.0, 1.5] [2.0]" it
    // is found at 9: the first 10 characters are the data, and the results start at 11.
    const size_t split = line.find("] [");
    const std::string d = line.substr(0, split + 1);
    const std::string want = line.substr(split + 2);
    script += "d = " + d + "\nw = " + want + "\n";
    // The order must match the list Python prints, since results are compared by index; 真 selects
    // the sample forms, paired with variance and stdev.
    script += "得 = [统计.平均(d), 统计.中位数(d), 统计.众数(d), 统计.方差(d), 统计.方差(d, 真), 统计.标准差(d), "
              "统计.标准差(d, 真), 统计.分位数(d, 0.25), 统计.分位数(d, 0.5), 统计.分位数(d, 0.75)]\n";
    script += "遍历 i 在 范围(长度(w)):\n    比较(得[i], w[i])\n";
  }
  // Without this mark, a script that compared nothing would look the same as one where everything
  // agreed.
  script += "打印('完')\n";
  EXPECT_EQ(output_of(script), "完\n");
}

}  // namespace
}  // namespace tovik::test
