// The 迭代 module as scripts meet it: each function's results and errors,
// the script functions it calls back, the bound on combinatorial results;
// then combinations, permutations, products and running totals against
// Python's itertools on random inputs.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "python_reference.h"
#include "script_run.h"
#include "stdlib_calls.h"

namespace tovik::test {
namespace {

constexpr std::string_view kPrelude = "导入 迭代\n";

// 分组 keeps a short last group, while 滑窗 drops a window that does not fit. With five items, size 3
// and step 2 the windows start at 0 and 2; with four items the start at 2 would need a fifth item,
// so one window is left. Sizes are read as integers, 2.9 as 2 and the text ' 2 ' as 2. 10 ** 30
// does not fit in 64 bits and must still act as a size past the end, not wrap to a small one.
TEST(IterScripts, GroupsWindowsAndSlices) {
  // Zero is refused as a group size, window size or step, while 取前 takes -1 and 取后 takes 0 as a
  // request for no items. The groups are new lists around the same elements, so appending through
  // 乙[0][0] shows up in 甲.
  const ScriptCase cases[] = {
      {"groups of two", "打印(迭代.分组([1, 2, 3, 4, 5], 2))\n", "[[1, 2], [3, 4], [5]]\n"},
      {"no items", "打印(迭代.分组([], 2))\n", "[]\n"},
      {"a fractional size truncates", "打印(迭代.分组([1, 2, 3], 2.9))\n", "[[1, 2], [3]]\n"},
      {"a size past the items", "打印(迭代.分组('abc', 10 ** 30))\n", "[['a', 'b', 'c']]\n"},
      {"size zero", "迭代.分组([1], 0)\n", "错误 值错误：「分组」的每组个数要大于 0，得到了 0"},
      {"negative size", "迭代.分组([1], -3)\n", "错误 值错误：「分组」的每组个数要大于 0，得到了 -3"},
      {"windows", "打印(迭代.滑窗([1, 2, 3, 4, 5], 3))\n", "[[1, 2, 3], [2, 3, 4], [3, 4, 5]]\n"},
      {"windows with a step", "打印(迭代.滑窗([1, 2, 3, 4, 5], 3, 2))\n", "[[1, 2, 3], [3, 4, 5]]\n"},
      {"no short window at the end", "打印(迭代.滑窗([1, 2, 3, 4], 3, 2), 迭代.滑窗([1, 2], 3))\n", "[[1, 2, 3]] []\n"},
      {"a step past the end", "打印(迭代.滑窗([1, 2, 3], 1, 10 ** 30))\n", "[[1]]\n"},
      {"size reported before step", "迭代.滑窗([1], 0, 0)\n", "错误 值错误：「滑窗」的窗口大小要大于 0，得到了 0"},
      {"step zero", "迭代.滑窗([1], 1, 0)\n", "错误 值错误：「滑窗」的步长要大于 0，得到了 0"},
      {"step by keyword", "打印(迭代.滑窗([1, 2, 3], 1, 步长=2))\n", "[[1], [3]]\n"},
      {"first items", "打印(迭代.取前([1, 2, 3], 5), 迭代.取前([1, 2, 3], -1), 迭代.取前([1, 2, 3], 2))\n",
       "[1, 2, 3] [] [1, 2]\n"},
      {"last items", "打印(迭代.取后([1, 2, 3], 2), 迭代.取后([1, 2, 3], 0), 迭代.取后('abc', 10 ** 30))\n",
       "[2, 3] [] ['a', 'b', 'c']\n"},
      {"a count as text", "打印(迭代.取前([1, 2, 3], ' 2 '))\n", "[1, 2]\n"},
      {"groups share the inner objects", "甲 = [[1]]\n乙 = 迭代.分组(甲, 1)\n乙[0][0].追加(2)\n打印(甲)\n",
       "[[1, 2]]\n"},
  };
  expect_outputs(cases, kPrelude);
}

// 去重 compares display texts and keeps the first value that has a given one, so the order of the
// input decides which type survives: in [1, '1', 2, 1] the text '1' is dropped, and the float nan
// goes because the text 'NaN' came before it. 1 and 1.0 are displayed differently and both stay.
TEST(IterScripts, UniqueFlattenSumAndCount) {
  // 展开 opens one level: items that are sequences give their members, a dict its keys, and other
  // items stay as they are. That is why a list holding itself comes to an end: a = [1, a] gives 1,
  // then the two items of a, three in all, the last being a itself.
  const ScriptCase cases[] = {
      {"unique by display text", "打印(迭代.去重([1, '1', 2, 1]))\n", "[1, 2]\n"},
      {"1 and 1.0 differ", "打印(迭代.去重([1, 1.0, 1]))\n", "[1, 1.0]\n"},
      {"unique characters", "打印(迭代.去重('abca'))\n", "['a', 'b', 'c']\n"},
      {"equal lists are one", "打印(迭代.去重([[1], [1], [2]]))\n", "[[1], [2]]\n"},
      {"texts that read as other values",
       "打印(迭代.去重([-0.0, 0.0, 'NaN', 小数('nan'), 2 ** 100, 文本(2 ** 100), 真, '真', 空, '空']))\n",
       "[-0.0, 0.0, 'NaN', 1267650600228229401496703205376, 真, 空]\n"},
      {"the keys of a dict, the members of a set", "打印(迭代.去重({1: 'a', '1': 'b', 1.5: 'c'}), 迭代.去重({1, '1'}))\n",
       "[1, 1.5] [1]\n"},
      {"flatten one level", "打印(迭代.展开(['ab', [1, [2]], 3, {'k': 1}]))\n", "['a', 'b', 1, [2], 3, 'k']\n"},
      {"flatten a set", "打印(迭代.展开([{1, 2}, 空]))\n", "[1, 2, 空]\n"},
      {"flatten empty items, characters past ASCII, a removed member",
       "s = {1, 2, 3}\ns.移除(2)\n打印(迭代.展开([[], '', '你好', {}, s, [[]]]), 迭代.展开([]))\n",
       "['你', '好', 1, 3, []] []\n"},
      {"flatten the items of a text, a dict and a list holding itself",
       "a = [1]\na.追加(a)\nb = 迭代.展开(a)\n打印(长度(b), b[1] == 1, b[2] 是 a, 迭代.展开('ab'), 迭代.展开({'k': [1]}))\n",
       "3 真 真 ['a', 'b'] ['k']\n"},
      {"flatten shares the inner objects", "甲 = [[[1]]]\n乙 = 迭代.展开(甲)\n乙[0].追加(2)\n打印(甲)\n", "[[[1, 2]]]\n"},
      {"flatten of a number", "迭代.展开(5)\n", "错误 类型错误：「5」不能当序列用，需要列表、文本、集合或字典"},
      {"sum of nothing", "打印(迭代.求和([]), 类型(迭代.求和([])))\n", "0 整数\n"},
      {"sum with a float", "打印(迭代.求和([1, 真, 2.5]))\n", "4.5\n"},
      {"sum of integers", "打印(迭代.求和([1, 2]), 类型(迭代.求和([1, 2])))\n", "3 整数\n"},
      {"sum stays exact past 2^53", "打印(迭代.求和([2 ** 80, 1, -(2 ** 80)]))\n", "1\n"},
      {"sum of a text", "迭代.求和([1, 'a'])\n", "错误 类型错误：「求和」遇到了不能相加的「文本」"},
      {"sum of a decimal", "迭代.求和([精确('1.5')])\n", "错误 类型错误：「求和」遇到了不能相加的「精确小数」"},
      {"sum out of range", "迭代.求和([10 ** 38, 10 ** 38])\n",
       "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"count with a lambda", "打印(迭代.计数([1, 2, 3], 函数(x)：x > 1))\n", "2\n"},
      {"count with a builtin", "打印(迭代.计数(['', 'a', 'bc'], 长度))\n", "2\n"},
      {"count of nothing calls nobody", "打印(迭代.计数([], 5))\n", "0\n"},
      {"count with something not callable", "迭代.计数([1], 5)\n", "错误 类型错误：「5」不能当函数调用"},
      {"count stops at the first error",
       "次数 = [0]\n函数 判断(x)：\n    次数[0] += 1\n    如果 x == 2：\n        抛出 值错误('坏')\n    返回 真\n"
       "尝试：\n    迭代.计数([1, 2, 3], 判断)\n捕获 值错误：\n    打印(次数[0])\n",
       "2\n"},
  };
  // Integer sums stay exact: 2 ** 80 + 1 - 2 ** 80 is 1, where a double would lose the 1. 计数
  // counts the items for which the function gives a true value, so the lengths 0, 1 and 2 count as
  // two. With no items the function is not even checked for being callable, and an error inside it
  // ends the count at once, here after two calls.
  expect_outputs(cases, kPrelude);
}

// 累积 starts from 0 unless given a start, which is why ['a'] alone fails on adding a text to an
// integer. The start is not part of the result: [1, 2, 3] from 10 gives 11, 13 and 16. Every
// running list must be a new one; if a single list grew in place, the first entry would also read
// [1, 2].
TEST(IterScripts, RunningTotalsAndCombinatorics) {
  // Choices go by position, not by value, so equal items give equal rows. Choosing none gives one
  // empty row, and choosing more than there are gives no rows. 排列 reads -1 as all items, while 组合
  // refuses it. 笛卡尔积 looks at its arguments from left to right and stops at an empty one, so ([],
  // 5) succeeds while ([1], 5) reports the second argument.
  const ScriptCase cases[] = {
      {"running sums", "打印(迭代.累积([1, 2, 3]), 迭代.累积([1, 2, 3], 10))\n", "[1, 3, 6] [11, 13, 16]\n"},
      {"running texts", "打印(迭代.累积(['a', 'b'], ''))\n", "['a', 'ab']\n"},
      {"running lists are copies", "打印(迭代.累积([[1], [2]], []))\n", "[[1], [1, 2]]\n"},
      {"running total of nothing", "打印(迭代.累积([]))\n", "[]\n"},
      {"a text added to 0", "迭代.累积(['a'])\n", "错误 类型错误：「整数」和「文本」不能做「+」运算"},
      {"combinations", "打印(迭代.组合([1, 2, 3], 2))\n", "[[1, 2], [1, 3], [2, 3]]\n"},
      {"more than there are", "打印(迭代.组合([1, 2], 3))\n", "[]\n"},
      {"choose none", "打印(迭代.组合([1, 2], 0), 迭代.组合([], 0))\n", "[[]] [[]]\n"},
      {"repeated items repeat", "打印(迭代.组合([1, 1], 1))\n", "[[1], [1]]\n"},
      {"choose all of a long list", "打印(长度(迭代.组合(范围(100000), 100000)[0]))\n", "100000\n"},
      {"negative choice", "迭代.组合([1], -1)\n", "错误 类型错误：「组合」要取的个数不能是负数，得到了 -1"},
      {"permutations", "打印(迭代.排列([1, 2, 3], 2))\n", "[[1, 2], [1, 3], [2, 1], [2, 3], [3, 1], [3, 2]]\n"},
      {"all permutations", "打印(迭代.排列([1, 2]), 迭代.排列([1, 2], -1))\n", "[[1, 2], [2, 1]] [[1, 2], [2, 1]]\n"},
      {"permutations of nothing", "打印(迭代.排列([]), 迭代.排列([1], 0), 迭代.排列([1], 2))\n", "[[]] [[]] []\n"},
      {"count below -1", "迭代.排列([1], -2)\n", "错误 类型错误：「排列」要取的个数不能是负数，得到了 -2"},
      {"product", "打印(迭代.笛卡尔积([1, 2], 'ab'))\n", "[[1, 'a'], [1, 'b'], [2, 'a'], [2, 'b']]\n"},
      {"product of nothing", "打印(迭代.笛卡尔积(), 迭代.笛卡尔积([1], []))\n", "[] []\n"},
      {"an empty sequence ends it before a bad one", "打印(迭代.笛卡尔积([], 5))\n", "[]\n"},
      {"not a sequence", "迭代.笛卡尔积([1], 5)\n", "错误 类型错误：「5」不能当「笛卡尔积」第 2 个序列用"},
  };
  expect_outputs(cases, kPrelude);
}

// The limit counts the items inside the rows, not the rows: 100000 items in windows of 50000 make
// 50001 rows, far below the limit, but about 2.5 thousand million items. Counting has to come
// before building, and it must not wrap: 20! rows of 20 items are about 4.9e19, more than an
// unsigned 64-bit integer holds.
TEST(IterScripts, ResultsTooLargeAreRefused) {
  const ScriptCase cases[] = {
      {"combinations", "迭代.组合(范围(200), 100)\n", "错误 值错误：「组合」的结果太大了，超出了 134217728 项的上限"},
      {"permutations", "迭代.排列(范围(20))\n", "错误 值错误：「排列」的结果太大了，超出了 134217728 项的上限"},
      {"product", "甲 = 范围(100)\n迭代.笛卡尔积(甲, 甲, 甲, 甲, 甲)\n",
       "错误 值错误：「笛卡尔积」的结果太大了，超出了 134217728 项的上限"},
      {"windows", "迭代.滑窗(范围(100000), 50000)\n", "错误 值错误：「滑窗」的结果太大了，超出了 134217728 项的上限"},
  };
  expect_outputs(cases, kPrelude);
}

// The refusals quote the display text of the value. A count given as text is not refused for its
// type: it is converted, and '坏' fails as a value error.
TEST(IterScripts, SequencesTheModuleRefuses) {
  const ScriptCase cases[] = {
      {"a number", "迭代.去重(5)\n", "错误 类型错误：「5」不能当序列用，需要列表、文本、集合或字典"},
      {"a file", "迭代.取前(打开('/dev/null'), 1)\n",
       "错误 类型错误：「<文件 /dev/null（读）>」不能当序列用，需要列表、文本、集合或字典"},
      {"a count that is not a number", "迭代.取前([1], '坏')\n", "错误 值错误：「坏」不能转成整数"},
      {"a wrong count of arguments", "迭代.求和()\n", "错误 类型错误：函数「求和」需要 1 个参数，但传了 0 个"},
  };
  expect_outputs(cases, kPrelude);
}

// ---- against Python's itertools ------------------------------------------

struct ReferenceCase {
  // Also the word the Python script branches on. Both sides treat a name they do not know as
  // accumulate, so a new function needs a branch in each.
  std::string function;  // combinations, permutations, product or accumulate
  // product uses all of them, the other functions the first one.
  std::vector<std::vector<int>> sequences;
  int count = 0;  // r of combinations/permutations (-1: none), the initial value of accumulate
};

// Writes a list the way Python prints one, such as [1, -2], or [] when empty. It contains no tab,
// so it can serve as one field of an input line.
std::string python_list(const std::vector<int>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(items[i]);
  }
  s += ']';
  return s;
}

Value list_value(const std::vector<int>& items) {
  std::vector<Value> values;
  for (int n : items) values.push_back(Value::integer(n));
  return make_list(std::move(values));
}

// Both sides are compared as printed text, so the order of rows, the brackets and the spacing have
// to agree as well as the values.
TEST(IterReference, AgreesWithItertools) {
  if (!python_available()) GTEST_SKIP() << "python3 is not available";
  std::mt19937 rng(24);
  auto random_list = [&rng](size_t most) {
    // Zero to most items, so empty sequences take part.
    std::vector<int> items(rng() % (most + 1));
    // The cast comes before the subtraction, since taking 2 from an unsigned 0 would wrap. The
    // values run from -2 to 4, few enough for repeated items to be common.
    for (int& n : items) n = static_cast<int>(rng() % 7) - 2;
    return items;
  };
  std::vector<ReferenceCase> cases;
  for (int i = 0; i < 150; ++i) {
    // Counts from 0 to 8 for at most 7 items, so some cases ask for more than there are.
    cases.push_back({"combinations", {random_list(7)}, static_cast<int>(rng() % 9)});
    // -1 to 6, where -1 means all items. At most 5 items keep the result to 120 rows.
    cases.push_back({"permutations", {random_list(5)}, static_cast<int>(rng() % 8) - 1});
    // One to four factors and not zero: for no arguments 笛卡尔积 gives an empty list, but
    // itertools.product gives one empty tuple.
    std::vector<std::vector<int>> factors(rng() % 4 + 1);
    for (auto& f : factors) f = random_list(3);
    cases.push_back({"product", factors, 0});
    cases.push_back({"accumulate", {random_list(8)}, static_cast<int>(rng() % 11) - 5});
  }

  std::vector<std::string> lines;
  for (const ReferenceCase& c : cases) {
    // A line is the name, the count and the sequences, separated by tabs.
    std::string line = c.function;
    line += '\t';
    line += std::to_string(c.count);
    for (const auto& s : c.sequences) {
      line += '\t';
      line += python_list(s);
    }
    lines.push_back(line);
  }
  // Tuples become lists so that they print with square brackets. accumulate with an initial value
  // puts that value first, so [1:] drops it: [1, 2] from 10 gives 10, 11, 13 and leaves 11, 13, as
  // 累积 does.
  const std::vector<std::string> expected = python_answers(R"PY(
import itertools, sys, ast
for line in sys.stdin:
    words = line.rstrip("\n").split("\t")
    name, count, seqs = words[0], int(words[1]), [ast.literal_eval(w) for w in words[2:]]
    if name == "combinations":
        out = [list(t) for t in itertools.combinations(seqs[0], count)]
    elif name == "permutations":
        out = [list(t) for t in itertools.permutations(seqs[0], None if count < 0 else count)]
    elif name == "product":
        out = [list(t) for t in itertools.product(*seqs)]
    else:
        out = list(itertools.accumulate(seqs[0], initial=count))[1:]
    print(out)
)PY",
                                                           lines);

  for (size_t i = 0; i < cases.size(); ++i) {
    const ReferenceCase& c = cases[i];
    std::string ours;
    if (c.function == "combinations") {
      ours = testing::call_shown("迭代", "组合", {list_value(c.sequences[0]), Value::integer(c.count)});
    } else if (c.function == "permutations") {
      // -1 is passed on unchanged, while the Python script turns it into None.
      ours = testing::call_shown("迭代", "排列", {list_value(c.sequences[0]), Value::integer(c.count)});
    } else if (c.function == "product") {
      std::vector<Value> args;
      for (const auto& s : c.sequences) args.push_back(list_value(s));
      ours = testing::call_shown("迭代", "笛卡尔积", args);
    } else {
      ours = testing::call_shown("迭代", "累积", {list_value(c.sequences[0]), Value::integer(c.count)});
    }
    // The input line in the message is enough to repeat the case by hand.
    EXPECT_EQ(ours, expected[i]) << lines[i];
  }
}

}  // namespace
}  // namespace tovik::test
