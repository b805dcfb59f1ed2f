// The 随机 module as scripts meet it: ranges, errors and the sequence
// functions. Results are random, so the scripts check properties (bounds,
// membership, counts) rather than values.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "script_run.h"

namespace tovik::test {
namespace {

// A sorted list of any sequence's items, and a float's whole part.
const char kPrelude[] =
    "导入 随机\n"
    "函数 排好(序列):\n    结果 = []\n    遍历 x 在 序列:\n        结果.追加(x)\n    结果.排序()\n    返回 结果\n"
    "函数 向下(x):\n    返回 小数(整数(x))\n";

TEST(RandomModule, Integers) {
  // Draws are repeated until a miss is practically impossible: one of seven values stays away for
  // 700 draws with a chance of (6/7)^700, about 10^-47, and 64 draws all fall below 2^63 with a
  // chance of 2^-64. The upper bound is written 2^126 - 1 + 2^126 because 2^127 itself does not
  // fit a signed 128-bit integer. Bounds are converted first, so 5.9 acts as 5, yet the error
  // quotes them as passed.
  const ScriptCase cases[] = {
      {"a range of one", "打印(随机.随机整数(5, 5), 随机.随机整数(最小=5, 最大=5.9), 随机.随机整数(\"7\", 7))\n", "5 5 7\n"},
      {"every value of a small range, and only those",
       "见 = 集合()\n循环 700 次:\n    见.添加(随机.随机整数(-3, 3))\n打印(排好(见))\n",
       "[-3, -2, -1, 0, 1, 2, 3]\n"},
      {"the whole 128-bit range is drawn, not its minimum",
       "低 = (-2) ** 127\n高 = 2 ** 126 - 1 + 2 ** 126\n不同 = 集合()\n循环 20 次:\n    x = 随机.随机整数(低, 高)\n"
       "    如果 x < 低 或 x > 高:\n        打印(\"越界\")\n    不同.添加(x)\n打印(长度(不同) > 15)\n",
       "真\n"},
      {"a range of 2^64 values reaches past 2^63",
       "大 = 0\n循环 64 次:\n    x = 随机.随机整数(0, 2 ** 64 - 1)\n    如果 x > 大:\n        大 = x\n打印(大 >= 2 ** 63)\n",
       "真\n"},
      {"bounds the wrong way round", "随机.随机整数(7, 3)\n", "错误 值错误：「随机整数」的下界 7 比上界 3 还大"},
      {"bounds shown as passed", "随机.随机整数(\"9\", 3.5)\n", "错误 值错误：「随机整数」的下界 9 比上界 3.5 还大"},
      {"a bound that is not a number", "随机.随机整数(\"x\", 3)\n", "错误 值错误：「x」不能转成整数"},
      {"count", "随机.随机整数(1)\n", "错误 类型错误：函数「随机整数」需要 2 个参数，但传了 1 个"},
  };
  // The scripts rely on the prelude for the import and for the helpers 排好 and 向下.
  expect_outputs(cases, kPrelude);
}

TEST(RandomModule, Floats) {
  // Multiplying by 2^53 changes only the exponent of the float, so the product is exact, and it
  // equals its own whole part just when x is a multiple of 2^-53.
  const ScriptCase cases[] = {
      {"in [0, 1), whole multiples of 2^-53",
       "好 = 真\n循环 2000 次:\n    x = 随机.随机小数()\n    如果 x < 0 或 x >= 1 或 x * 2.0 ** 53 != 向下(x * 2.0 ** 53):\n"
       "        好 = 假\n打印(好, 类型(随机.随机小数()))\n",
       "真 小数\n"},
      {"no arguments", "随机.随机小数(1)\n", "错误 类型错误：函数「随机小数」需要 0 个参数，但传了 1 个"},
  };
  expect_outputs(cases, kPrelude);
}

TEST(RandomModule, ChoiceAndShuffle) {
  // Three items over 300 draws and the 3! = 6 orders over 600 shuffles leave a chance far below
  // 10^-40 that one never comes up. Shuffled results are sorted before printing, since their order
  // differs from run to run.
  const ScriptCase cases[] = {
      {"choice from a text", "x = 随机.随机选择(\"你好\")\n打印(x == \"你\" 或 x == \"好\", 类型(x))\n", "真 文本\n"},
      {"choice from a dict gives a key", "打印(随机.随机选择({\"k\": 1}), 随机.随机选择(集合([3])))\n", "k 3\n"},
      {"the chosen item is shared, not copied", "内 = [1]\n外 = [内]\n随机.随机选择(外).追加(2)\n打印(内)\n", "[1, 2]\n"},
      {"every item can be chosen", "见 = 集合()\n循环 300 次:\n    见.添加(随机.随机选择([\"a\", \"b\", \"c\"]))\n打印(长度(见))\n",
       "3\n"},
      {"choice from an empty list", "随机.随机选择([])\n", "错误 值错误：不能从空序列里随机选择"},
      {"choice from an integer", "随机.随机选择(5)\n", "错误 类型错误：「5」不能当序列用，需要列表、文本、集合或字典"},
      {"shuffle makes a new list", "原 = [1, 2, 3]\n新 = 随机.洗牌(原)\n打印(原, 排好(新), 新 是 原)\n", "[1, 2, 3] [1, 2, 3] 假\n"},
      {"shuffle of a text and of nothing", "打印(排好(随机.洗牌(\"abc\")), 随机.洗牌([]))\n", "['a', 'b', 'c'] []\n"},
      {"every order comes up",
       "见 = 集合()\n循环 600 次:\n    见.添加(文本(随机.洗牌([1, 2, 3])))\n打印(长度(见))\n", "6\n"},
      {"shuffle of a number", "随机.洗牌(3)\n", "错误 类型错误：「3」不能当序列用，需要列表、文本、集合或字典"},
  };
  expect_outputs(cases, kPrelude);
}

}  // namespace
}  // namespace tovik::test
