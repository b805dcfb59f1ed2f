// The 容器 module as scripts meet it: tallies and the items that share a
// display text or a dict key, the most frequent items, sorting by value,
// grouping through a script function, and the functions shared with 迭代.
#include <gtest/gtest.h>

#include <string>

#include "script_run.h"

namespace tovik::test {
namespace {

// Handed to expect_outputs with both tables, so the rows can call 容器 without importing it
// themselves. The import is a line of its own, which lets a row begin with any statement.
constexpr std::string_view kPrelude = "导入 容器\n";

// Counting goes by display text first, then by dict key. In [1, 1, 1.0] the texts "1" and "1.0"
// make two items with counts 2 and 1, but 1 and 1.0 are one key, so the counts must be added to 3
// and not overwrite each other. 最多 returns no dict and keeps such items apart: 1 and '1' count 2,
// 1.0 counts 3 and wins. It gives the bare item for a count of one and a list of pairs from two
// on.
TEST(ContainerScripts, Tallies) {
  const ScriptCase cases[] = {
      {"texts", "打印(容器.计数(['a', 'b', 'a']))\n", "{'a': 2, 'b': 1}\n"},
      {"characters", "打印(容器.计数('hello'))\n", "{'h': 1, 'e': 1, 'l': 2, 'o': 1}\n"},
      {"one display text is one item", "打印(容器.计数([1, '1']))\n", "{1: 2}\n"},
      {"one dict key keeps every count", "打印(容器.计数([1, 1, 1.0]))\n", "{1: 3}\n"},
      {"the same, the other way round", "打印(容器.计数([1.0, 真, 1]))\n", "{1.0: 3}\n"},
      {"nothing", "打印(容器.计数([]))\n", "{}\n"},
      {"lists as keys", "打印(容器.计数([[1], [1], [2]]))\n", "{[1]: 2, [2]: 1}\n"},
      {"-0.0 and 0.0 are two items under one key", "打印(容器.计数([-0.0, 0.0, '0.0']))\n", "{-0.0: 3}\n"},
      {"every NaN and its text are one item", "打印(容器.计数([小数('nan'), 'NaN', 小数('nan')]))\n", "{NaN: 3}\n"},
      {"large integers beside their digits and the float", "打印(容器.计数([2 ** 100, 文本(2 ** 100), 2 ** 53, 2.0 ** 53]))\n",
       "{1267650600228229401496703205376: 2, 9007199254740992: 2}\n"},
      {"a decimal, its text and the float the dict holds as one", "打印(容器.计数([精确('1.50'), '1.50', 1.5]))\n",
       "{1.50: 3}\n"},
      {"most frequent by display text", "打印(容器.最多([1, '1', 1.0, 1.0, 1.0]), 容器.最多([2 ** 60, 2.0 ** 60, '1152921504606846976'], 2))\n",
       "1.0 [[1152921504606846976, 2], [1152921504606846976.0, 1]]\n"},
      {"most frequent, ties to the first seen", "打印(容器.最多(['a', 'b', 'b', 'a', 'c']))\n", "a\n"},
      {"the top two", "打印(容器.最多(['a', 'b', 'b', 'a', 'c'], 2))\n", "[['a', 2], ['b', 2]]\n"},
      {"more than there are", "打印(容器.最多(['a', 'b', 'b', 'a', 'c'], 9))\n", "[['a', 2], ['b', 2], ['c', 1]]\n"},
      {"a count of one", "打印(容器.最多('abb', 1), 容器.最多('abb', 个数=1.5))\n", "b b\n"},
      {"of nothing", "打印(容器.最多([]), 容器.最多([], 2))\n", "空 []\n"},
      {"a count of zero", "容器.最多([1], 0)\n", "错误 值错误：「最多」的个数要大于 0，得到了 0"},
  };
  expect_outputs(cases, kPrelude);
}

// Equal values keep their order in both directions, so descending cannot be done by reversing the
// ascending result. Where values do not compare, only the length is checked, which leaves their
// order open. Grouping follows the text a key showed when it was returned: 甲 showed [] for the
// first item, so the later text '[1]' opens a second group though both now look alike. Groups
// whose keys are one dict key are joined whole, which gives [1, 3, 2] instead of the input order.
TEST(ContainerScripts, SortingAndGrouping) {
  const ScriptCase cases[] = {
      {"descending by default", "打印(容器.按值排序({'a': 1, 'b': 3, 'c': 2}))\n", "[['b', 3], ['c', 2], ['a', 1]]\n"},
      {"ascending", "打印(容器.按值排序({'a': 1, 'b': 3, 'c': 2}, 假))\n", "[['a', 1], ['c', 2], ['b', 3]]\n"},
      {"any value chooses by truthiness", "打印(容器.按值排序({'a': 1, 'b': 3}, 0))\n", "[['a', 1], ['b', 3]]\n"},
      {"equal values keep their order",
       "打印(容器.按值排序({'x': 1, 'y': 1}), 容器.按值排序({'x': 1, 'y': 1}, 假))\n",
       "[['x', 1], ['y', 1]] [['x', 1], ['y', 1]]\n"},
      {"values that do not compare", "打印(长度(容器.按值排序({'a': 'x', 'b': 1, 'c': [2]})))\n", "3\n"},
      {"the dict is left alone", "甲 = {'a': 1, 'b': 2}\n容器.按值排序(甲)\n打印(甲)\n", "{'a': 1, 'b': 2}\n"},
      {"not a dict", "容器.按值排序([1])\n", "错误 类型错误：「按值排序」要一个字典，得到了「列表」"},
      {"groups by remainder", "打印(容器.分组([1, 2, 3, 4], 函数(x)：x % 2))\n", "{1: [1, 3], 0: [2, 4]}\n"},
      {"keys with one display text", "打印(容器.分组([1, 2], 函数(x)：1 如果 x == 1 否则 '1'))\n", "{1: [1, 2]}\n"},
      {"keys with one dict key keep every item", "打印(容器.分组([1, 2, 3], 函数(x)：1.0 如果 x == 2 否则 1))\n",
       "{1: [1, 3, 2]}\n"},
      {"a key that changes afterwards keeps the group of the text it showed",
       "甲 = []\n函数 键(x)：\n    如果 x == 1：\n        返回 甲\n    甲.追加(1)\n    返回 '[1]'\n打印(容器.分组([1, 2], 键))\n",
       "{[1]: [1], '[1]': [2]}\n"},
      {"an error in the key function",
       "函数 键(x)：\n    抛出 键错误('没有')\n尝试：\n    容器.分组([1], 键)\n捕获 键错误：\n    打印('键函数出错')\n", "键函数出错\n"},
      {"chunks", "打印(容器.分块([1, 2, 3, 4, 5], 2))\n", "[[1, 2], [3, 4], [5]]\n"},
      {"chunks of size zero", "容器.分块([1], 0)\n", "错误 值错误：「分块」的每块个数要大于 0，得到了 0"},
      {"last items of a text", "打印(容器.取后('abc', 2), 容器.取前('abc', 2))\n", "['b', 'c'] ['a', 'b']\n"},
      {"a file is refused", "容器.计数(打开('/dev/null'))\n",
       "错误 类型错误：「<文件 /dev/null（读）>」不能当序列用，需要列表、文本、集合或字典"},
  };
  // The last row opens /dev/null because that succeeds, so the error can only come from 计数
  // refusing a file as a sequence.
  expect_outputs(cases, kPrelude);
}

}  // namespace
}  // namespace tovik::test
