// The add whose sum the next instruction stores back where its left operand
// came from, on the machine: each store that can follow it (STORE_FAST,
// STORE_GLOBAL, STORE_DEREF, SET_ITEM into a list or a dict, SET_ATTR into
// an instance's field or a class's attribute), from `+=` and from
// `甲 = 甲 + 乙`, with the text or list held elsewhere too, and the shapes
// where the store's place is not the operand's (another name, a slice, a
// class attribute read through an instance, a key the dict lacks). Growing
// in place is never seen: every other holder keeps what it had. Whole
// scripts, compiled, written as a document, loaded and run.
#include <gtest/gtest.h>

#include <string>

#include "script_run.h"

namespace tovik::test {
namespace {

TEST(VmGrowInPlace, EveryStoreAfterAnAddLeavesOtherHoldersAsTheyWere) {
  const ScriptCase cases[] = {
      {"STORE_FAST, a text and a list",
       "函数 f()：\n    s = \"a\"\n    l = [1]\n    遍历 i 在 范围(3)：\n        s += 文本(i)\n        s = s + \"-\"\n"
       "        l += [i]\n        l = l + [i]\n        如果 i == 1：\n            t = s\n            m = l\n"
       "    打印(s, t, l, m)\nf()\n",
       "a0-1-2- a0-1- [1, 0, 0, 1, 1, 2, 2] [1, 0, 0, 1, 1]\n"},
      {"STORE_FAST, held by an argument the callee keeps",
       "存 = []\n函数 留(v)：\n    存.追加(v)\n    返回 v\n函数 f()：\n    s = \"x\"\n    s += 留(s)\n    s += 留(s)\n"
       "    l = [0]\n    l += 留(l)\n    打印(s, l, 存)\nf()\n",
       "xxxx [0, 0] ['x', 'xx', [0]]\n"},
      {"STORE_GLOBAL, a text and a list",
       "s = \"\"\nl = []\n遍历 i 在 范围(4)：\n    s += \"好\"\n    l = l + [s]\n    如果 i == 1：\n        t = s\n        m = l\n"
       "打印(s, t, l, m)\n",
       "好好好好 好好 ['好', '好好', '好好好', '好好好好'] ['好', '好好']\n"},
      {"STORE_GLOBAL, a function reads it while the right operand is made",
       "s = \"a\"\n函数 读()：\n    返回 s + \"!\"\ns += 读()\ns = s + 读()\n打印(s)\n", "aa!aa!!\n"},
      {"STORE_DEREF, a cell two functions read",
       "函数 f()：\n    c = \"c\"\n    l = [0]\n    函数 读()：\n        返回 c\n    函数 长()：\n        返回 长度(l)\n"
       "    遍历 i 在 范围(3)：\n        c += 文本(i)\n        l = l + [长()]\n        如果 i == 0：\n            旧 = 读()\n"
       "    打印(c, 读(), 旧, l)\nf()\n",
       "c012 c012 c0 [0, 1, 2, 3]\n"},
      {"SET_ITEM into a dict and a list, compound and not",
       "d = {\"k\": [], 1: \"a\"}\nl = [\"x\", []]\n遍历 i 在 范围(3)：\n    d[\"k\"] += [i]\n    d[1] = d[1] + 文本(i)\n"
       "    l[0] += \"y\"\n    l[-1] = l[-1] + [i]\n    如果 i == 1：\n        别 = [d[\"k\"], d[1], l[0], l[1]]\n"
       "打印(d, l, 别)\n",
       "{'k': [0, 1, 2], 1: 'a012'} ['xyyy', [0, 1, 2]] [[0, 1], 'a01', 'xyy', [0, 1]]\n"},
      {"SET_ITEM into a slice: the place is no item", "l = [[1], [2]]\nm = l[0]\nl[0:1] += [[3]]\n打印(l, m)\n",
       "[[1], [3], [2]] [1]\n"},
      {"SET_ITEM with a key the dict lacks", "d = {}\n尝试：\n    d[\"k\"] += [1]\n捕获 键错误：\n    打印(\"无\", d)\n",
       "无 {}\n"},
      {"SET_ATTR into an instance's field, from a method and from outside",
       "类 C：\n    函数 初始化(自己)：\n        自己.项 = []\n    函数 加(自己, x)：\n        自己.项 += [x]\n"
       "c = C()\n遍历 i 在 范围(3)：\n    c.加(i)\n    c.项 = c.项 + [-i]\n    如果 i == 0：\n        旧 = c.项\n"
       "打印(c.项, 旧)\n",
       "[0, 0, 1, -1, 2, -2] [0, 0]\n"},
      {"SET_ATTR: a class attribute read through an instance stays the class's",
       "类 C：\n    共 = [\"c\"]\n    文 = \"c\"\nc = C()\nc.共 += [1]\nc.文 += \"1\"\nC.共 += [2]\nC.文 = C.文 + \"2\"\n"
       "打印(c.共, c.文, C.共, C.文, C().共)\n",
       "['c', 1] c1 ['c', 2] c2 ['c', 2]\n"},
      {"another name's store: the sum is a new value", "s = \"a\"\nt = s\nt = s + \"b\"\ns += \"c\"\n打印(s, t)\n", "ac ab\n"},
      {"s = s + s and a = a + [a]", "s = \"ab\"\ns = s + s\ns += s\na = [1]\na = a + [a]\na += a\n打印(s, a)\n",
       "abababab [1, [1], 1, [1]]\n"},
      {"the add fails: the place keeps its value",
       "函数 f()：\n    s = \"a\"\n    尝试：\n        s += [1]\n    捕获 类型错误：\n        打印(\"类型\", s)\n"
       "    l = [1]\n    尝试：\n        l += 1 / 0\n    捕获 除零错误：\n        打印(\"除零\", l)\n    返回 [s, l]\n打印(f())\n",
       "类型 a\n除零 [1]\n['a', [1]]\n"},
  };
  for (const ScriptCase& c : cases) EXPECT_EQ(output_of(c.source), c.output) << c.name;
}

}  // namespace
}  // namespace tovik::test
