// Scripts for looking at a stop where showing a value runs out of memory,
// shared by the terminal debugger's tests and the debug adapter's.
#pragma once

#include <string>

namespace tovik::test {

// An instance whose 文本 method fills the heap, handed to a call: a stop on
// line 9 (in 看, with n = 20) shows 对象 through that method; the script
// prints 42.
inline const std::string kTextMethodFillsTheHeap =
    "类 大块：\n"
    "    函数 文本(自己)：\n"
    "        令 块 = []\n"
    "        当 真：\n"
    "            块.追加(\"x\" * 1000 + 文本(长度(块)))\n"
    "        返回 \"满\"\n"
    "\n"
    "函数 看(对象, n)：\n"
    "    令 和 = n + 1\n"
    "    返回 和 * 2\n"
    "\n"
    "打印(看(新建 大块(), 20))\n";

}  // namespace tovik::test
