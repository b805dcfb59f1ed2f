// The methods of 文本, 精确小数, 列表, 字典, 集合 and 文件 reached the way
// scripts reach them: source compiled, written as a document, loaded and run
// on the machine, output and errors captured. The unit tests beside this file
// call the methods directly; these catch what only the whole path shows
// (bound methods, callbacks into script functions, 用 … 为, iteration).
#include <stdlib.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "script_run.h"

namespace tovik::test {
namespace {


// ---- 文本 ----------------------------------------------------------------------

TEST(MethodScripts, Text) {
  // Each row is a label, a script and the text the run must give; a run that fails ends with 错误,
  // the kind and the message. Cutting or replacing at the empty text works on character
  // boundaries, both ends included: 'abc' has four boundaries and so gives five pieces, '' has one
  // and gives two, and 'ab' takes three dashes. Other separators are turned into their display
  // text first, so 拆分(1) and 拆分('1') agree.
  const ScriptCase cases[] = {
      {"拆分 without a separator cuts at every character boundary",
       "打印('abc'.拆分(), ''.拆分(), '中文'.拆分())\n", "['', 'a', 'b', 'c', ''] ['', ''] ['', '中', '文', '']\n"},
      {"拆分 keeps the empty pieces",
       "打印('a,b,,c'.拆分(','), ''.拆分(','), '无'.拆分(','), ',a,'.拆分(','), 'a<>b<>'.拆分('<>'))\n",
       "['a', 'b', '', 'c'] [''] ['无'] ['', 'a', ''] ['a', 'b', '']\n"},
      {"拆分 by the display text of any value",
       "打印('a1b'.拆分(1), 'a1b'.拆分('1'), 'x真y'.拆分(真), 'a1.0b'.拆分(1.0))\n",
       "['a', 'b'] ['a', 'b'] ['x', 'y'] ['a', 'b']\n"},
      {"拆分 with two arguments", "'a'.拆分(',', 1)\n", "错误 类型错误：方法「拆分」需要 0 到 1 个参数，但传了 2 个"},
      {"替换 from the left without overlap, the empty text at every boundary",
       "打印('aaa'.替换('aa', 'b'), 'ab'.替换('', '-'), '中中'.替换('', '|'), 'x1.0y'.替换(1.0, 真), "
       "'abc'.替换('z', 'y'), ''.替换('', '+'))\n",
       "ba -a-b- |中|中| x真y abc +\n"},
      {"替换 with one argument", "'a'.替换('a')\n", "错误 类型错误：方法「替换」需要 2 个参数，但传了 1 个"},
      {"查找 counts characters",
       "打印('中文abc'.查找('a'), 'abc'.查找(''), 'abc'.查找('z'), 'abab'.查找('b'), '中文中'.查找('中'), "
       "''.查找('a'))\n",
       "2 0 -1 1 0 -1\n"},
      {"查找 wants a text", "'abc'.查找(1)\n", "错误 类型错误：「查找」需要文本参数，得到了「整数」"},
      {"查找 of a list", "'abc'.查找(['a'])\n", "错误 类型错误：「查找」需要文本参数，得到了「列表」"},
      {"大写 and 小写 use the full mappings",
       "打印('Straße'.大写(), 'abc中'.大写(), 'ﬁ'.大写(), 长度('İ'.小写()), 'ABC'.小写())\n",
       "STRASSE ABC中 FI 2 abc\n"},
      {"小写 of a final sigma", "打印('ΟΔΟΣ ΟΔΟΣ'.小写(), 'Σ'.小写())\n", "οδος οδος σ\n"},
      {"大写 takes no argument", "'a'.大写(1)\n", "错误 类型错误：方法「大写」需要 0 个参数，但传了 1 个"},
      {"去空白 removes Unicode white space at both ends only",
       "打印([' \\t a b \\n'.去空白(), '\u3000中\u3000'.去空白(), '\u00a0x\u2003'.去空白(), "
       "长度('\u200bx'.去空白()), '   '.去空白()])\n",
       "['a b', '中', 'x', 2, '']\n"},
      {"开头是, 结尾是 and 包含 compare display texts",
       "打印('12'.包含(1), 'abc'.开头是(''), 'ab'.结尾是('abc'), '真的'.开头是(真), 'x3.0'.结尾是(3.0), "
       "''.包含(''), 'ab'.开头是('abc'), '空值'.开头是(空), '中文'.结尾是('文'))\n",
       "真 真 假 真 真 真 假 真 真\n"},
      {"转整数 of whole integer texts",
       "打印('+12'.转整数(), '-0'.转整数(), '007'.转整数(), "
       "'170141183460469231731687303715884105727'.转整数(), "
       "'-170141183460469231731687303715884105728'.转整数())\n",
       "12 0 7 170141183460469231731687303715884105727 -170141183460469231731687303715884105728\n"},
      {"转整数 refuses everything else",
       "遍历 t 在 [' 12', '1_000', '', '12.0', '+', '1 ', '١٢', "
       "'170141183460469231731687303715884105728', '1234567890123456789012345678901234567890']:\n"
       "    尝试:\n        t.转整数()\n    捕获 值错误 为 e:\n        打印(e.消息)\n",
       "「 12」不能转成整数\n「1_000」不能转成整数\n「」不能转成整数\n「12.0」不能转成整数\n「+」不能转成整数\n"
       "「1 」不能转成整数\n「١٢」不能转成整数\n「170141183460469231731687303715884105728」不能转成整数\n"
       "「1234567890123456789012345678901234567890」不能转成整数\n"},
      {"转小数 of float literals and the named values",
       "打印('1e3'.转小数(), '-INF'.转小数(), 'nan'.转小数(), '.5'.转小数(), '5.'.转小数(), "
       "'+Infinity'.转小数(), '1e400'.转小数(), '-0'.转小数(), '1E-2'.转小数(), '-1.5e+1'.转小数())\n",
       "1000.0 -inf NaN 0.5 5.0 inf inf -0.0 0.01 -15.0\n"},
      {"转小数 refuses everything else",
       "n = 0\n遍历 t 在 [' 1.5', '1.5 ', '.', 'e5', '1e', '0x10', 'in', '', '1,5', '1e+', 'infinit', '1.2.3']:\n"
       "    尝试:\n        t.转小数()\n    捕获 值错误 为 e:\n        如果 e.消息 == '不能转成小数':\n            n = n + 1\n"
       "打印(n)\n",
       "12\n"},
      {"a name outside the list", "'a'.不存在()\n", "错误 类型错误：「文本」没有方法「不存在」"},
      {"a text method taken as a value and called later",
       "大 = 'abc'.大写\n打印(大())\n打印(['a', 'z'].映射('ab'.包含))\n", "ABC\n[真, 假]\n"},
      {"methods of texts leave the text unchanged", "t = ' a '\nu = t.去空白()\nt.大写()\n打印([t, u])\n",
       "[' a ', 'a']\n"},
  };
  // Case changes may alter the length: 'Straße' becomes STRASSE and 'İ' becomes two characters. Σ
  // is lowered to ς at the end of a word but to σ when it stands alone. 转整数 accepts the signed
  // 128-bit range, from -2**127 to 2**127 - 1, and refuses 2**127, blanks, underscores and digits
  // outside ASCII. 转小数 is wider: it takes '.5', '5.' and the named values, and 1e400 becomes inf
  // instead of failing.
  expect_outputs(cases);
}

// Runs outside the tables because their expected texts hold only the kind and message of an error,
// while this test also needs its hint and its line.
TEST(MethodScripts, UnknownMethodHintListsTheNamesSorted) {
  ScriptRun r = run_source("x = '文'\nx.长度()\n");
  // Must end the test on success, since the lines below read an error that would not exist.
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().message, "「文本」没有方法「长度」");
  // The names stand in code point order, so a new text method has to be added at its sorted place
  // here. value_or turns an absent hint into a plain mismatch.
  EXPECT_EQ(r.error().hint.value_or(""), "可用的方法：包含、去空白、大写、小写、开头是、拆分、替换、查找、结尾是、转小数、转整数");
  EXPECT_EQ(r.error().line, 2u);
}

// ---- 精确小数 ------------------------------------------------------------------

TEST(MethodScripts, Decimal) {
  // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. Without an argument 舍入 keeps two
  // places: 1.005 is held exactly and gives 1.01, where the nearest binary float lies just below
  // 1.005 and would give 1.00. A negative count rounds left of the point: 1250 at -2 is 12.5
  // hundreds and gives 1300, 1249.9 gives 1200, and -55 at -1 gives -60.
  const ScriptCase cases[] = {
      {"舍入 takes halves away from zero",
       "打印(精确('2.5').舍入(0), 精确('-2.5').舍入(0), 精确('1.005').舍入(), 精确('2.45').舍入(1), "
       "精确('-1.004').舍入())\n",
       "3 -3 1.01 2.5 -1.00\n"},
      {"舍入 extends with zeros",
       "打印(精确('5').舍入(2), 精确('0').舍入(2), 精确('1.5').舍入(4), 精确('0.001').舍入(1))\n",
       "5.00 0.00 1.5000 0.0\n"},
      {"舍入 to tens and hundreds", "打印(精确('1250').舍入(-2), 精确('1249.9').舍入(-2), 精确('-55').舍入(-1))\n",
       "1300 1200 -60\n"},
      {"舍入 answers a new value", "d = 精确('1.25')\ne = d.舍入(1)\n打印(d, e, 类型(e))\n", "1.25 1.3 精确小数\n"},
      {"舍入 wants an integer", "精确('1').舍入(真)\n", "错误 类型错误：「舍入」的位数要是整数"},
      {"舍入 of a float count", "精确('1').舍入(1.0)\n", "错误 类型错误：「舍入」的位数要是整数"},
      {"舍入 with two arguments", "精确('1').舍入(1, 2)\n", "错误 类型错误：方法「舍入」需要 0 到 1 个参数，但传了 2 个"},
      {"舍入 of a count no decimal can hold", "精确('1').舍入(3000000000)\n",
       "错误 值错误：「舍入」的位数「3000000000」超出了能处理的范围"},
      {"绝对值 keeps digits and scale",
       "打印(精确('-1.50').绝对值(), 精确('2.0').绝对值(), 精确('-0.00').绝对值())\n", "1.50 2.0 0.00\n"},
      {"转文本 gives a text", "t = 精确('-1.50').转文本()\n打印([t], 类型(t))\n", "['-1.50'] 文本\n"},
      {"a decimal has no text methods", "精确('1').大写()\n", "错误 类型错误：「精确小数」没有方法「大写」"},
  };
  // The result has exactly the places asked for, so 5 becomes 5.00 and 0.001 at one place becomes
  // 0.0. Refusals come in two kinds: a bool or a float as the count is a type error, while an
  // integer that is too large is a value error that repeats the number. 绝对值 drops the sign but
  // keeps the trailing zeros, as in 1.50.
  expect_outputs(cases);
}

// ---- 列表 ----------------------------------------------------------------------

TEST(MethodScripts, ListChanges) {
  // A list is shared by its holders, so a change through ys shows in xs. 插入 clamps: on three items
  // -1 means position 2, and on an empty list it becomes 0. In the huge position case 2 goes to
  // the end and 0 then goes to the front, which gives [0, 1, 2]. Equality crosses kinds: 移除(真)
  // takes out 1.0.
  const ScriptCase cases[] = {
      {"追加 changes the list for every holder", "xs = [1]\nys = xs\n打印(ys.追加([2]), xs)\n", "空 [1, [2]]\n"},
      {"追加 without an argument", "[].追加()\n", "错误 类型错误：方法「追加」需要 1 个参数，但传了 0 个"},
      {"追加 with a keyword", "[].追加(值=1)\n", "错误 类型错误：这个方法暂不支持命名参数（值）—— 请改用位置参数"},
      {"插入 counts negative positions from the end and clamps",
       "a = [1, 2, 3]\na.插入(-1, 9)\nb = [1, 2, 3]\nb.插入(10, 9)\nc = [1, 2, 3]\nc.插入(-10, 9)\n"
       "d = [1, 2, 3]\nd.插入(0, 9)\ne = []\ne.插入(-1, 9)\n打印(a, b, c, d, e)\n",
       "[1, 2, 9, 3] [1, 2, 3, 9] [9, 1, 2, 3] [9, 1, 2, 3] [9]\n"},
      {"插入 of a huge position appends", "a = [1]\na.插入(100000000000000000000000000000, 2)\n"
                                          "a.插入(-100000000000000000000000000000, 0)\n打印(a)\n",
       "[0, 1, 2]\n"},
      {"插入 wants an integer position", "[1].插入('1', 9)\n", "错误 类型错误：需要整数"},
      {"插入 refuses a bool position", "[1].插入(真, 9)\n", "错误 类型错误：需要整数"},
      {"移除 takes the first equal element",
       "a = [1, 2, 1]\na.移除(1)\nb = [1.0, 2]\nb.移除(真)\n打印(a, b)\n", "[2, 1] [2]\n"},
      {"移除 of a missing value", "[1, 2].移除(5)\n", "错误 值错误：列表里没有「5」，没法移除"},
      {"移除 names a text without quotes", "['a'].移除('b')\n", "错误 值错误：列表里没有「b」，没法移除"},
      {"弹出 from the end or a position",
       "a = [1, 2, 3]\n打印(a.弹出(-1), a.弹出(0))\n打印(a)\n打印(a.弹出(), a)\n", "3 1\n[2]\n2 []\n"},
      {"弹出 of an empty list", "[].弹出()\n", "错误 值错误：列表是空的，没有东西可以弹出"},
      {"弹出 of an empty list before the argument is looked at", "[].弹出('x')\n",
       "错误 值错误：列表是空的，没有东西可以弹出"},
      {"弹出 past the end", "[1, 2, 3].弹出(3)\n", "错误 索引错误：列表下标越界"},
      {"弹出 before the start", "[1, 2, 3].弹出(-4)\n", "错误 索引错误：列表下标越界"},
      {"弹出 of a huge position", "[1].弹出(100000000000000000000000000000)\n", "错误 索引错误：列表下标越界"},
      {"弹出 wants an integer", "[1].弹出('0')\n", "错误 类型错误：需要整数"},
      {"弹出 with two arguments", "[1].弹出(0, 1)\n", "错误 类型错误：方法「弹出」需要 0 到 1 个参数，但传了 2 个"},
      {"反转 and 清空 in place",
       "a = [1, 2, 3]\nb = a\n打印(a.反转(), b)\n打印(b.清空(), a, 长度(a))\n", "空 [3, 2, 1]\n空 [] 0\n"},
      {"追加 on a text", "'a'.追加(1)\n", "错误 类型错误：「文本」没有方法「追加」"},
      {"追加 on a dict", "d = {}\nd.追加(1)\n", "错误 类型错误：「字典」没有方法「追加」"},
      {"追加 of the list itself, and of what 弹出 gave", "xs = [1, 2, 3]\nxs.追加(xs.弹出(0))\nys = []\nys.追加(ys)\n"
                                                     "打印(xs, 长度(ys), ys[0] 是 ys)\nys.清空()\n",
       "[2, 3, 1] 1 真\n"},
      {"a method taken from a list keeps the list", "xs = []\n加 = xs.追加\n加(1)\n加('二')\n打印(xs)\n",
       "[1, '二']\n"},
  };
  // Arguments are evaluated before the call acts: xs.追加(xs.弹出(0)) first shortens [1, 2, 3] to [2,
  // 3] and then appends 1. In the 弹出 row the last print shows 2 and an empty list, because the pop
  // happens before the list is printed. The list appended to itself is emptied at the end of its
  // script, which removes the reference to itself.
  expect_outputs(cases);
}

TEST(MethodScripts, ListQueries) {
  // Searches use the equality of ==: 1, 1.0 and 真 count as three matches for 1, [2] matches
  // another list with the same content, and '1' does not match 1. In the rows with a list inside
  // itself the search must find that element without descending for ever; 移除(xs) then removes the
  // inner reference and leaves [1].
  const ScriptCase cases[] = {
      {"索引 of the first equal element", "打印([5, 6, 5].索引(5), [1, 2].索引(2.0), [[1], [2]].索引([2]))\n",
       "0 1 1\n"},
      {"索引 of a missing value", "['a'].索引('b')\n", "错误 值错误：找不到元素"},
      {"计数 across integer, float and bool", "打印([1, 1.0, 真].计数(1), [[1], [1], 1].计数([1]), [].计数(1))\n",
       "3 2 0\n"},
      {"包含 by equality", "打印([1, [2]].包含([2]), [].包含(空), [空].包含(空), ['1'].包含(1))\n",
       "真 假 真 假\n"},
      {"a list holding itself is searched and changed without end",
       "xs = [1]\nxs.追加(xs)\n打印(xs.包含(xs), xs.计数(1), 长度(xs))\nxs.移除(xs)\n打印(xs)\n", "真 1 2\n[1]\n"},
      {"a list holding itself twice is sorted without end",
       "xs = [2]\nxs.追加(xs)\nxs.追加(1)\nxs.追加(xs)\nxs.排序()\n打印(长度(xs), xs.计数(xs), xs.包含(1), xs.包含(2))\n"
       "xs.清空()\n",
       "4 2 真 真\n"},
  };
  // The sorted list is [2, xs, 1, xs]. Its final order is not checked, only that four elements
  // remain, two of them the list itself, because a list and a number have no order between them.
  expect_outputs(cases);
}

TEST(MethodScripts, ListCallbacks) {
  // Callbacks can be lambdas, builtins, bound methods, user methods or classes. 映射(基) shows how a
  // class is called: its constructor takes only the instance, but receives the instance and the
  // item, hence 1 expected and 2 given. Text printed before that error stays in the output. In the
  // growing list row 映射 visits the two items it started with, although the list ends up with four.
  const ScriptCase cases[] = {
      {"映射 with a lambda, a builtin, a bound method and a user method",
       "类 倍:\n    函数 初始化(自己, k):\n        自己.k = k\n    函数 乘(自己, x):\n        返回 x * 自己.k\n"
       "ys = []\n打印([1, 2].映射(函数(x): x * 10), [1, 2].映射(文本), [1, 2].映射(ys.追加), ys, "
       "[1, 2].映射(倍(3).乘))\n",
       "[10, 20] ['1', '2'] [空, 空] [1, 2] [3, 6]\n"},
      {"映射 over a list that its function grows",
       "xs = [1, 2]\n打印(xs.映射(函数(x): xs.追加(x * 10)), xs)\n", "[空, 空] [1, 2, 10, 20]\n"},
      {"映射 calls a class as a call does, its constructor with the instance first",
       "类 点:\n    函数 初始化(自己, x):\n        自己.x = x\n打印([p.x 遍历 p 在 [1, 2, 3].映射(点)])\n"
       "类 基:\n    函数 初始化(自己):\n        返回\n[1, 2, 3].映射(基)\n",
       "[1, 2, 3]\n错误 类型错误：函数「初始化」需要 1 个参数，但传了 2 个"},
      {"映射 refuses an exception type", "[1].映射(值错误)\n",
       "错误 类型错误：「映射」需要一个函数作为参数，但给的是「异常类型」"},
      {"an error in the function of 映射 passes through, and the run goes on",
       "函数 坏(x):\n    如果 x == 2:\n        抛出 值错误('二不行')\n    返回 x\n"
       "尝试:\n    [1, 2, 3].映射(坏)\n捕获 值错误 为 e:\n    打印('接住', e.消息)\n打印([1, 3].映射(坏))\n",
       "接住 二不行\n[1, 3]\n"},
      {"an error the function catches itself",
       "函数 稳(x):\n    尝试:\n        返回 10 / x\n    捕获 除零错误:\n        返回 -1\n打印([0, 5].映射(稳))\n",
       "[-1, 2.0]\n"},
      {"callbacks nest through the methods, and a runaway nesting is an orderly error",
       "函数 深(n):\n    如果 n == 0:\n        返回 0\n    返回 [n].映射(函数(x): 深(x - 1))[0] + 1\n"
       "打印(深(100))\n尝试:\n    深(1000000)\n捕获 运行期错误 为 e:\n    打印('接住')\n打印(深(3))\n",
       "100\n接住\n3\n"},
      {"过滤 keeps the items whose result is true",
       "打印([1, 2, 3, 4].过滤(函数(x): x % 2 == 0), [0, 1, '', 'a', [], 空, [0]].过滤(函数(x): x))\n",
       "[2, 4] [1, 'a', [0]]\n"},
      {"过滤 refuses a number", "[1].过滤(5)\n", "错误 类型错误：「过滤」需要一个函数作为参数，但给的是「整数」"},
      {"归约 calls with the accumulator first",
       "函数 加(a, b):\n    打印('加', a, b)\n    返回 a + b\n打印([1, 2, 3].归约(加, 0))\n",
       "加 0 1\n加 1 2\n加 3 3\n6\n"},
      {"归约 of an empty list does not call the function",
       "函数 不该(a, b):\n    打印('调用了')\n打印([].归约(不该, 0), [].归约(不该, [1]))\n", "0 [1]\n"},
      {"归约 with one argument", "[1].归约(函数(a, b): a)\n",
       "错误 类型错误：方法「归约」需要 2 个参数，但传了 1 个"},
      {"归约 refuses a text", "[1].归约('加', 0)\n", "错误 类型错误：「归约」需要一个函数作为参数，但给的是「文本」"},
  };
  // 深(n) goes through one 映射 call per level and adds 1 on the way back, so 深(100) is 100. The call
  // with 1000000 must end in an error the script can catch, and 深(3) afterwards shows that the
  // machine still works. 过滤 drops 0, '', [] and 空 but keeps [0], which is not empty. An error
  // caught inside the callback is invisible to 映射: item 0 simply yields -1.
  expect_outputs(cases);
}

TEST(MethodScripts, Sorting) {
  // In the stability row i % 3 is 0 for 14 of the 40 items and 1 or 2 for 13 each, so indexes 0 to
  // 13 hold remainder 0 and end with [0, 39], and index 14 starts the next group with [1, 1]. In
  // the second part 0 to 4 appear ten times each beside fifty 1.0: the zeros fill indexes 0 to 9,
  // the sixty values equal to 1 fill 10 to 69, and the first 2 is at 70.
  const ScriptCase cases[] = {
      {"排序 sorts in place and answers 空", "a = [3, 1, 2]\n打印(a.排序(), a)\n", "空 [1, 2, 3]\n"},
      {"排序 of integers and floats, equal ones in their former order",
       "a = [3.5, 1, 2.0, -1, 1.0, 2]\na.排序()\n打印(a)\n", "[-1, 1, 1.0, 2.0, 2, 3.5]\n"},
      {"排序 of integers and bools", "a = [2, 真, 0, 假, 1]\na.排序()\n打印(a)\n", "[0, 假, 真, 1, 2]\n"},
      {"排序 of texts by code point", "a = ['b', 'a', '中', 'B', '']\na.排序()\n打印(a)\n",
       "['', 'B', 'a', 'b', '中']\n"},
      {"排序 of a mixed list neither fails nor loses an element",
       "a = [2, 'a', 1, 空, 'b', [1], 0.5, 'a']\na.排序()\n"
       "打印(长度(a), a.计数('a'), a.包含(2), a.包含(1), a.包含(空), a.包含('b'), a.包含([1]), a.包含(0.5))\n",
       "8 2 真 真 真 真 真 真\n"},
      {"排序 of a long mixed list keeps every element",
       "a = []\n遍历 i 在 范围(60):\n    a.追加(空)\n    a.追加('t' + 文本(i))\n    a.追加(59 - i)\na.排序()\n"
       "打印(长度(a), a.计数(空), 总和(a.过滤(函数(x): 类型(x) == '整数')), "
       "长度(集合(a.过滤(函数(x): 类型(x) == '文本'))))\n",
       "180 60 1770 60\n"},
      {"排序 with NaN keeps every element",
       "n = 小数('nan')\na = [3, n, 1, n, 2]\na.排序()\n打印(长度(a), a.包含(1), a.包含(2), a.包含(3))\n",
       "5 真 真 真\n"},
      {"排序 is stable past the insertion runs",
       // 40 items whose numeric part repeats: after sorting by it, the letters
       // of equal numbers must still come in their first order.
       "项 = []\n遍历 i 在 范围(40):\n    项.追加([i % 3, i])\n"
       "键 = 项.排序按(函数(p): p[0])\n好 = 真\n遍历 i 在 范围(1, 40):\n"
       "    如果 键[i][0] == 键[i - 1][0] 与 键[i][1] < 键[i - 1][1]:\n        好 = 假\n"
       "打印(好, 键[0], 键[13], 键[14], 键[39])\n"
       // 1 and 1.0 interleaved in a known order among other numbers.
       "数 = []\n遍历 i 在 范围(50):\n    数.追加((i * 7) % 5)\n    数.追加(1.0)\n"
       "原 = 数.过滤(函数(x): x == 1).映射(类型)\n数.排序()\n"
       "打印(数.过滤(函数(x): x == 1).映射(类型) == 原, 数[9], 数[10], 数[69], 数[70])\n",
       "真 [0, 0] [0, 39] [1, 1] [2, 38]\n真 0 1.0 1.0 2\n"},
      {"排序 of mixed numbers merges even runs that look in order",
       // 2**53 + 1 and 2.0**53 compare equal, and so do 2.0**53 and 2**53,
       // yet 2**53 is less than 2**53 + 1: the last run's 2**53 goes before
       // 2**53 + 1 although it is not less than the float before it.
       "a = [i 遍历 i 在 范围(14)] + [2 ** 53 + 1, 2.0 ** 53, 2 ** 53]\na.排序()\n打印(a[13:])\n"
       "打印(([i 遍历 i 在 范围(14)] + [2 ** 53 + 1, 2.0 ** 53, 2 ** 53]).排序按(函数(x): x)[13:])\n",
       "[13, 9007199254740992, 9007199254740993, 9007199254740992.0]\n"
       "[13, 9007199254740992, 9007199254740993, 9007199254740992.0]\n"},
      {"a long list of texts that share their first bytes, zero bytes among them",
       "a = []\n遍历 i 在 范围(20):\n    a += ['a\\0b', 'a', '\\0', 'a\\0\\0', '', 'a\\0', '12345678', '123456789', '1234567']\n"
       "a.排序()\n打印([x.替换('\\0', '0') 遍历 x 在 a[::20]])\n",
       "['', '0', '1234567', '12345678', '123456789', 'a', 'a0', 'a00', 'a0b']\n"},
      {"排序按 answers a new list and leaves the receiver",
       "a = [3, 1, 2]\n打印(a.排序按(函数(x): x), a, ['bb', 'a', 'cc', 'd'].排序按(长度))\n",
       "[1, 2, 3] [3, 1, 2] ['a', 'd', 'bb', 'cc']\n"},
      {"排序按 checks keys against the first key only",
       // [1] compares with [1, 'x'] and [1, 2], which do not compare with
       // each other: the sort goes on and keeps every item.
       "键 = [[1], [1, 'x'], [1, 2]]\n结果 = [1, 2, 3].排序按(函数(x): 键[x - 1])\n打印(结果[0], 长度(结果), 结果.包含(2), 结果.包含(3))\n",
       "1 3 真 真\n"},
      {"排序按 of an empty list does not call the function",
       "函数 不该(x):\n    抛出 值错误('调用了')\n打印([].排序按(不该))\n", "[]\n"},
      {"排序按 with keys that do not compare", "[1, 'a'].排序按(函数(x): x)\n",
       "错误 类型错误：「排序按」算出来的排序键没法互相比较"},
      {"排序按 with NaN keys", "n = 小数('nan')\n[1, 2].排序按(函数(x): n)\n",
       "错误 类型错误：「排序按」算出来的排序键没法互相比较"},
      {"排序按 with a key function that fails",
       "函数 键(x):\n    如果 x == 3:\n        抛出 值错误('键坏了')\n    返回 x\na = [2, 3, 1]\n"
       "尝试:\n    a.排序按(键)\n捕获 值错误 为 e:\n    打印(e.消息, a)\n打印([2, 1].排序按(键))\n",
       "键坏了 [2, 3, 1]\n[1, 2]\n"},
      {"排序按 with a key function that fails uncaught",
       "[1, 2].排序按(函数(x): x / 0)\n", "错误 除零错误："},
      {"排序按 refuses a text", "[1].排序按('长度')\n",
       "错误 类型错误：「排序按」需要一个函数作为参数，但给的是「文本」"},
  };
  // For mixed lists the rows count elements instead of fixing an order: in the long one 59 - i
  // runs over 0 to 59, which sums to 1770. The text row has 20 copies of nine texts, so every
  // twentieth element of the sorted list shows each text once. The 2 ** 53 row has 17 items, one
  // more than a run: comparing only the two items at the seam would wrongly leave both runs as
  // they are.
  expect_outputs(cases);
}

// ---- 字典 ----------------------------------------------------------------------

TEST(MethodScripts, Dict) {
  // Keys that are equal are one key, so 1, 1.0 and 真 all find the entry of 1. 更新 overwrites in
  // place and appends new keys: a and b stay in front and c comes last, and updating a dict with
  // itself changes nothing. 键, 值 and 合并 answer new values, so appending 'z' to the key list or
  // setting m['a'] leaves d alone.
  const ScriptCase cases[] = {
      {"获取 with and without a default",
       "d = {'a': 1}\n打印(d.获取('a'), d.获取('b'), d.获取('b', 0), {1: 'x'}.获取(真), {1: 'x'}.获取(1.0))\n",
       "1 空 0 x x\n"},
      {"获取 with three arguments", "d = {}\nd.获取(1, 2, 3)\n", "错误 类型错误：方法「获取」需要 1 到 2 个参数，但传了 3 个"},
      {"键 and 值 in insertion order, as new lists",
       "d = {'b': 1, 'a': 2}\nk = d.键()\nk.追加('z')\n打印(k, d.值(), d)\n", "['b', 'a', 'z'] [1, 2] {'b': 1, 'a': 2}\n"},
      {"包含 looks at keys", "d = {'a': 1, 1: 0}\n打印(d.包含('a'), d.包含(1.0), d.包含(真), d.包含(0), d.包含('b'))\n",
       "真 真 真 假 假\n"},
      {"更新 keeps the places of existing keys",
       "d = {'a': 1, 'b': 2}\ne = d\n打印(d.更新({'a': 9, 'c': 3}), e)\nd.更新(d)\n打印(d)\n",
       "空 {'a': 9, 'b': 2, 'c': 3}\n{'a': 9, 'b': 2, 'c': 3}\n"},
      {"更新 with a list", "d = {'a': 1}\nd.更新([1])\n", "错误 类型错误：「更新」需要一个字典参数，但传了「[1]」（列表）"},
      {"更新 with a text", "d = {}\nd.更新('x')\n", "错误 类型错误：「更新」需要一个字典参数，但传了「x」（文本）"},
      {"合并 answers a new dict",
       "d = {'a': 1, 'b': 2}\nm = d.合并({'b': 3, 'c': 4})\n打印(m, d)\nm['a'] = 0\n打印(d['a'])\n",
       "{'a': 1, 'b': 3, 'c': 4} {'a': 1, 'b': 2}\n1\n"},
      {"合并 with a number", "d = {}\nd.合并(5)\n", "错误 类型错误：「合并」需要一个字典参数，但传了「5」（整数）"},
      {"弹出 removes and keeps the rest in order",
       "d = {'a': 1, 'b': 2, 'c': 3}\n打印(d.弹出('b'), d.键(), d['c'], d.获取('c'), d.弹出('x', 0), d)\n",
       "2 ['a', 'c'] 3 3 0 {'a': 1, 'c': 3}\n"},
      {"弹出 by an equal key of another kind", "d = {1: 'x', 'k': 2}\n打印(d.弹出(1.0), d)\n", "x {'k': 2}\n"},
      {"弹出 of a missing text key", "d = {'a': 1}\nd.弹出('b')\n", "错误 键错误：字典里没有键「b」"},
      {"弹出 of a missing float key", "d = {'a': 1}\nd.弹出(2.5)\n", "错误 键错误：字典里没有键「2.5」"},
      {"弹出 of a missing key of another kind", "d = {'a': 1}\nd.弹出(精确('1'))\n", "错误 键错误：字典里没有这个键"},
      {"a dict used as its own key",
       "d = {}\nd[d] = 1\n打印(长度(d), d.包含(d), d.获取(d))\nd.更新(d)\n打印(d.弹出(d), 长度(d))\n", "1 真 1\n1 0\n"},
      {"清空 for every holder", "d = {'a': 1}\ne = d\n打印(e.清空(), d, 长度(d))\nd['x'] = 1\n打印(e)\n",
       "空 {} 0\n{'x': 1}\n"},
      {"a dict has no 添加", "d = {}\nd.添加(1)\n", "错误 类型错误：「字典」没有方法「添加」"},
  };
  // 弹出 of a missing key fails only when no default is given. The message names a text or float
  // key, but a decimal key gets the wording without the key. The dict used as its own key must be
  // found again although its content, and so its text, changed when it was inserted; popping that
  // entry also ends the reference to itself.
  expect_outputs(cases);
}

// ---- 集合 ----------------------------------------------------------------------

TEST(MethodScripts, Set) {
  // Adding an equal value keeps the member already there: 1.0 and 真 vanish into 1, while '1' is
  // new, which makes three members. NaN equals nothing, so each 添加 stores another one and 包含 never
  // finds it. The row with instances starts with three members, since a counts once and the two
  // exception types are unequal; one more instance makes four, and removing a makes three again.
  const ScriptCase cases[] = {
      {"添加 of equal numbers keeps one member",
       "s = 集合([1])\ns.添加(2)\ns.添加(1.0)\ns.添加(真)\ns.添加('1')\n打印(s, 长度(s))\n", "{1, 2, '1'} 3\n"},
      {"添加 of a list", "集合().添加([1])\n", "错误 类型错误：「[1]」不能放进集合"},
      {"添加 of a dict", "集合().添加({})\n", "错误 类型错误：「{}」不能放进集合"},
      {"添加 of a set", "集合().添加(集合())\n", "错误 类型错误：「集合()」不能放进集合"},
      {"添加 of an exact decimal", "集合().添加(精确('1.5'))\n", "错误 类型错误：「1.5」不能放进集合"},
      {"添加 of a builtin", "集合().添加(打印)\n", "错误 类型错误：「<内建 打印>」不能放进集合（Telv 宿主没有可用的身份）"},
      {"添加 of a function", "函数 f():\n    返回\n集合().添加(f)\n",
       "错误 类型错误：「<函数 f>」不能放进集合（Telv 宿主没有可用的身份）"},
      {"添加 of a bound method", "集合().添加('a'.大写)\n", "错误 类型错误：「<方法>」不能放进集合（Telv 宿主没有可用的身份）"},
      {"添加 of a class", "类 点:\n    函数 初始化(自己):\n        返回\n集合().添加(点)\n",
       "错误 类型错误：「<类 点>」不能放进集合（Telv 宿主没有可用的身份）"},
      // Exception types are never equal, not even to themselves.
      {"members without a key are found by equality",
       "类 点:\n    函数 初始化(自己):\n        返回\na = 点()\ns = 集合([a, a, 值错误, 值错误])\n"
       "打印(长度(s), s.包含(a), s.包含(点()), s.包含(值错误))\ns.添加(点())\ns.移除(a)\n打印(长度(s), s.包含(a))\n"
       "打印(长度(集合([a]).交集([a, 点()])), 长度(集合([a]).差集([a])))\n",
       "3 真 假 假\n3 假\n1 0\n"},
      {"添加 that fails leaves the set", "s = 集合([1])\n尝试:\n    s.添加([2])\n捕获 类型错误:\n    打印(s)\n",
       "{1}\n"},
      {"NaN is a new member each time", "n = 小数('nan')\ns = 集合()\ns.添加(n)\ns.添加(n)\n"
                                       "打印(长度(s), s.包含(n), 长度(集合([n, n])))\n",
       "2 假 2\n"},
      {"移除 and 丢弃", "s = 集合([1, 2])\n打印(s.移除(1), s.丢弃(3))\n打印(s)\n打印(s.丢弃(2), s)\n",
       "空 空\n{2}\n空 集合()\n"},
      {"移除 of a missing member", "集合([1, 2]).移除(3)\n", "错误 值错误：集合里没有「3」，没法移除"},
      {"移除 names a text without quotes", "集合().移除('甲')\n", "错误 值错误：集合里没有「甲」，没法移除"},
      {"包含 by key and by equality",
       "s = 集合(['a', 1])\n打印(s.包含('a'), s.包含(1.0), s.包含(真), s.包含([1]), s.包含('b'))\n",
       "真 真 真 假 假\n"},
      {"并集: the receiver's members, then the argument's new values in their order",
       "打印(集合([1, 2]).并集([2, 3, 3]), 集合([1]).并集('ba'), 集合([1]).并集({'k': 0, 1: 0}), "
       "集合([2]).并集(集合([3, 1])))\n",
       "{1, 2, 3} {1, 'b', 'a'} {1, 'k'} {2, 3, 1}\n"},
      {"并集 of a number", "集合([1, 2]).并集(5)\n",
       "错误 类型错误：「5」不能当「并集」的另一个集合用，需要列表、文本、集合或字典"},
      {"并集 of a list holding a list", "集合([1]).并集([[1]])\n", "错误 类型错误：「[1]」不能放进集合"},
      {"交集 in the receiver's order",
       "打印(集合([3, 1, 2]).交集([2, 3]), 集合(['a', 'b']).交集('ab'), 集合([1]).交集([精确('1')]), "
       "集合([1]).交集([[1]]), 集合([1, 2]).交集([2.0, 真]))\n",
       "{3, 2} {'a', 'b'} 集合() 集合() {1, 2}\n"},
      {"交集 of 空", "集合().交集(空)\n", "错误 类型错误：「空」不能当「交集」的另一个集合用，需要列表、文本、集合或字典"},
      {"差集", "打印(集合([1, 2, 3]).差集([2]), 集合([1]).差集([[1]]), 集合('abc').差集('b'))\n",
       "{1, 3} {1} {'a', 'c'}\n"},
      {"差集 of a float", "集合().差集(1.5)\n",
       "错误 类型错误：「1.5」不能当「差集」的另一个集合用，需要列表、文本、集合或字典"},
      {"对称差: the receiver's members not in the argument, then the argument's new values once",
       "打印(集合([1, 2, 3]).对称差([3, 4, 4]), 集合([1, 2]).对称差([5, 2, 1]), 集合().对称差('aa'))\n",
       "{1, 2, 4} {5} {'a'}\n"},
      {"对称差 of a list holding a list", "集合([1]).对称差([[1]])\n", "错误 类型错误：「[1]」不能放进集合"},
      {"对称差 of a number", "集合().对称差(0)\n",
       "错误 类型错误：「0」不能当「对称差」的另一个集合用，需要列表、文本、集合或字典"},
      {"set operations answer new sets",
       "s = 集合([1, 2])\nt = s.并集([3])\nu = s.复制()\nu.添加(9)\n打印(s, t, u, s.转列表(), 类型(s.转列表()))\n",
       "{1, 2} {1, 2, 3} {1, 2, 9} [1, 2] 列表\n"},
      {"清空 for every holder", "s = 集合([1])\nt = s\n打印(t.清空(), s, s.包含(1))\ns.添加(1)\n打印(t)\n",
       "空 集合() 假\n{1}\n"},
      {"order survives removing most members",
       "s = 集合(范围(10))\n遍历 i 在 范围(7):\n    s.移除(i)\ns.添加(0)\n打印(s, s.包含(8), s.包含(3))\n"
       "s.移除(8)\n打印(s.转列表(), s.复制())\n",
       "{7, 8, 9, 0} 真 假\n[7, 9, 0] {7, 9, 0}\n"},
      {"a set has no 追加", "集合().追加(1)\n", "错误 类型错误：「集合」没有方法「追加」"},
      {"复制 with an argument", "集合().复制(1)\n", "错误 类型错误：方法「复制」需要 0 个参数，但传了 1 个"},
  };
  // Operations that may store values from the argument refuse a list inside it, as 并集 and 对称差 do,
  // while 交集 and 差集 only look such values up and go on. Results follow the receiver's order, then
  // the argument's: 对称差 of 1, 2, 3 with [3, 4, 4] keeps 1 and 2 and adds 4 once. A dict argument
  // stands for its keys. After 0 to 6 are removed, a new 0 goes behind 9 and does not return to
  // its old place.
  expect_outputs(cases);
}

// Separates the two refusals: a mutable value such as a list comes with advice on what a set can
// hold, while a builtin is refused for having no usable identity and gets no hint.
TEST(MethodScripts, SetMemberRefusalCarriesAHint) {
  ScriptRun r = run_source("s = 集合()\ns.添加([1])\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().hint.value_or(""), "集合的元素要是不可变的（数字、文本…）；列表和字典放不进去");
  r = run_source("s = 集合()\ns.添加(打印)\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_FALSE(r.error().hint.has_value());
}

// ---- 文件 ----------------------------------------------------------------------

// Each case runs in a fresh temporary directory. 〈D〉 in the source and the
// expected output stands for the directory's path; `files` are put there
// first, byte for byte.
struct FileCase {
  const char* name;
  // File name and content. Strings with a length can carry bytes that are not valid UTF-8; where a
  // letter follows a hex escape, the literal must be split, as in "\xFF" "b", or the letter would
  // be read as part of the escape.
  std::vector<std::pair<std::string, std::string>> files;
  std::string source;
  // What the script prints, followed by the error line if the run fails.
  std::string output;
};

class FileScripts : public ::testing::Test {
 protected:
  // Gives the path of a new directory, or an empty string on failure. The caller must test for
  // that, since a helper that returns a value cannot use ASSERT itself.
  static std::string make_dir() {
    // A TMPDIR that is unset or empty falls back to /tmp.
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovik-method-scripts-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and tmpl holds the final path afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) return std::string();
    return tmpl;
  }
  static void remove_dir(const std::string& dir) {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal is reported as a test
    // failure and the remaining cases still run.
    std::filesystem::remove_all(dir, ec);
    EXPECT_FALSE(ec) << ec.message();
  }
  static std::string with_dir(std::string s, const std::string& dir) {
    static const std::string mark = "〈D〉";
    // Each round searches from the front again and the loop ends once no mark is left, so dir must
    // not contain the mark itself.
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), dir);
    return s;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Within this fixture the name hides the helper of the same name used by the tests above, so
  // tables passed here must hold FileCase rows.
  void expect_outputs(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
      const std::string dir = make_dir();
      ASSERT_FALSE(dir.empty());
      // Each stream is a temporary that closes at the end of its statement, so the bytes are in
      // the file before the script opens it.
      for (const auto& [name, bytes] : c.files) std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
      // The directory is put into the source and the expected text alike, since error messages and
      // displayed files repeat the path. EXPECT lets the loop reach remove_dir after a mismatch.
      EXPECT_EQ(output_of(with_dir(c.source, dir)), with_dir(c.output, dir)) << c.name << "\n" << c.source;
      remove_dir(dir);
    }
  }
};

TEST_F(FileScripts, OpenAndModes) {
  // Reader and writer share one place. In the r+ row the file has three lines of six bytes: after
  // the first line XX overwrites bytes 6 and 7, so reading goes on with ne2, then 读(2) takes li,
  // and 中 with its line feed fills the last four bytes exactly. 位置 counts only what was read or
  // set: after 定位(2) and writing XY it is still 2, and reading ef makes it 4.
  const std::vector<FileCase> cases = {
      {"读 of a missing file", {}, "打开('〈D〉/无.txt')\n", "错误 文件错误：找不到文件或目录：〈D〉/无.txt"},
      {"r, 读写 and r+ do not create", {},
       "遍历 m 在 ['r', '读写', 'r+']:\n    尝试:\n        打开('〈D〉/无', m)\n    捕获 文件错误 为 e:\n"
       "        打印(e.消息)\n",
       "找不到文件或目录：〈D〉/无\n找不到文件或目录：〈D〉/无\n找不到文件或目录：〈D〉/无\n"},
      {"an unknown mode", {}, "打开('〈D〉/a', 'rw')\n",
       "错误 类型错误：不认识的打开模式「rw」，可用：读、写、追加、读写（也认 r/w/a/r+/w+/a+）"},
      {"a mode that is not a text", {}, "打开('〈D〉/a', 1)\n",
       "错误 类型错误：「打开」的第二个参数（模式）要是文本，得到了「整数」"},
      {"a path that is not a text", {}, "打开(1)\n", "错误 类型错误：「打开」的第一个参数要是文件路径，得到了「整数」"},
      {"打开 without arguments", {}, "打开()\n", "错误 类型错误：「打开」需要 1 到 2 个参数，但传了 0 个"},
      {"the display of a file shows its mode, then 已关闭", {{"t", "x"}},
       "f = 打开('〈D〉/t')\ng = 打开('〈D〉/t', 'r')\n打印(f, g)\nf.关闭()\n打印(f)\n",
       "<文件 〈D〉/t（读）> <文件 〈D〉/t（r）>\n<文件 〈D〉/t（已关闭）>\n"},
      {"写 and w create and truncate", {{"old", "旧内容"}},
       "遍历 m 在 ['写', 'w']:\n    f = 打开('〈D〉/new-' + m, m)\n    打印(f.写('中文'), f.写行('x'), f.位置())\n"
       "    f.关闭()\n    打印([打开('〈D〉/new-' + m).读()])\n"
       "打开('〈D〉/old', 'w').关闭()\n打印([打开('〈D〉/old').读()])\n",
       "空 空 0\n['中文x\n']\n空 空 0\n['中文x\n']\n['']\n"},
      {"追加 and a append at the end", {{"t", "old"}},
       "f = 打开('〈D〉/t', '追加')\nf.写行('新')\nf.关闭()\ng = 打开('〈D〉/t', 'a')\ng.写('尾')\ng.关闭()\n"
       "h = 打开('〈D〉/made', 'a')\nh.写('x')\nh.关闭()\n打印([打开('〈D〉/t').读(), 打开('〈D〉/made').读()])\n",
       "['old新\n尾', 'x']\n"},
      {"读写 reads and writes in place", {{"t", "abc"}},
       "f = 打开('〈D〉/t', '读写')\n打印(f.读(1))\nf.写('Z')\n打印(f.读())\nf.关闭()\n打印(打开('〈D〉/t').读())\n",
       "a\nc\naZc\n"},
      {"r+ writes where the reader stands, not past what was read ahead",
       {{"t", "line1\nline2\nline3\n"}},
       "f = 打开('〈D〉/t', 'r+')\n打印(f.读行())\nf.写('XX')\n打印(f.读行(), f.读(2))\nf.写行('中')\n"
       "打印([f.读()])\nf.关闭()\n打印([打开('〈D〉/t').读()])\n",
       "line1\nne2 li\n['']\n['line1\nXXne2\nli中\n']\n"},
      {"r+ writes where 定位 put the reader, and 位置 counts only reads", {{"t", "abcdef"}},
       "f = 打开('〈D〉/t', 'r+')\nf.定位(2)\nf.写('XY')\n打印(f.位置(), f.读(), f.位置())\nf.定位(0)\n打印(f.读())\n",
       "2 ef 4\nabXYef\n"},
      {"w+ writes, rewinds and reads back", {{"t", "old"}},
       "f = 打开('〈D〉/t', 'w+')\nf.写('中文\\n第二行')\n打印(f.位置(), [f.读()])\nf.定位(0)\n打印(f.读行(), f.读())\n",
       "0 ['']\n中文 第二行\n"},
      {"a+ reads from the start and writes at the end", {{"t", "ab"}},
       "f = 打开('〈D〉/t', 'a+')\n打印(f.读(1))\nf.写('Z')\n打印(f.读())\nf.关闭()\n打印(打开('〈D〉/t').读())\n",
       "a\nbZ\nabZ\n"},
      {"a file opened for reading refuses writes", {{"t", "x"}}, "打开('〈D〉/t').写('y')\n",
       "错误 值错误：文件「〈D〉/t」是以「读」模式打开的，不能写"},
      {"a file opened for writing refuses reads", {}, "打开('〈D〉/t', '写').读行()\n",
       "错误 值错误：文件「〈D〉/t」是以「写」模式打开的，不能读"},
      {"a file opened for appending refuses reads", {}, "打开('〈D〉/t', 'a').读所有行()\n",
       "错误 值错误：文件「〈D〉/t」是以「a」模式打开的，不能读"},
      {"写 wants a text", {}, "打开('〈D〉/t', 'w').写(1)\n", "错误 类型错误：「写」需要文本，得到了「整数」"},
      {"写行 wants a text", {}, "打开('〈D〉/t', 'w').写行(空)\n", "错误 类型错误：「写行」需要文本，得到了「空」"},
      {"a path holding NUL", {}, "打开('a\\0b')\n",
       std::string("错误 文件错误：读写文件出错（a") + '\0' + "b）：file name contained an unexpected NUL byte"},
      {"a directory opens for reading and fails to read", {}, "打开('〈D〉').读()\n",
       "错误 文件错误：读写文件出错（〈D〉）：Is a directory (os error 21)"},
      {"a directory does not open for writing", {}, "打开('〈D〉', '写')\n",
       "错误 文件错误：读写文件出错（〈D〉）：Is a directory (os error 21)"},
  };
  // The mode keeps the spelling the script used, in the display of a file and in refusals, so 读
  // and r give different texts; without a mode it is 读. An unknown mode is reported even though
  // the file does not exist, so it is checked before the path is opened. A directory fails at
  // different moments: opening it for reading works and 读 fails, while opening it for writing
  // fails at once. With a+ writes land at the end, yet reading goes on from the reader's own
  // place.
  expect_outputs(cases);
}

TEST_F(FileScripts, Reading) {
  // 位置 counts characters, not bytes, and includes the line ending that 读行 strips: after "a\r\n" it
  // is 3. At the end of the file 读行 gives 空, 读所有行 an empty list and 读 an empty text. The long line
  // row ends at 20003: 20000 letters, one line feed, and the two characters 中 and y. 定位 clamps a
  // negative position to 0 but accepts 5 in a file of three characters, where nothing is left to
  // read.
  const std::vector<FileCase> cases = {
      {"lines without their line feed or carriage return", {{"t", "a\r\nb"}},
       "f = 打开('〈D〉/t')\n打印(f.读行(), f.位置())\n打印(f.读行(), f.位置())\n"
       "打印(f.读行(), f.读所有行(), [f.读()], f.位置())\n",
       "a 3\nb 4\n空 [] [''] 4\n"},
      {"读所有行 keeps empty lines", {{"t", "一\n\n三\n"}}, "打印(打开('〈D〉/t').读所有行())\n", "['一', '', '三']\n"},
      {"读 by characters", {{"t", "中文字"}},
       "f = 打开('〈D〉/t')\n打印(f.读(2), f.位置(), [f.读(0)], f.读(5), f.位置(), [f.读(1)])\n",
       "中文 2 [''] 字 3 ['']\n"},
      {"any negative count reads the rest", {{"t", "abc"}},
       "f = 打开('〈D〉/t')\n打印(f.读(1), f.读(-7), f.位置())\n", "a bc 3\n"},
      {"a character cut off by the end of the file", {{"t", std::string("a\xE4\xB8", 3)}},
       "打印(打开('〈D〉/t').读(5) == 'a\uFFFD')\n", "真\n"},
      {"the rest of a file that is not UTF-8", {{"t", "\xFF" "b"}}, "打开('〈D〉/t').读()\n",
       "错误 文件错误：文件内容不是 UTF-8 文本，读不出来"},
      {"a line that is not UTF-8", {{"t", "ok\n\xFF\nz\n"}},
       "f = 打开('〈D〉/t')\n打印(f.读行())\n尝试:\n    f.读行()\n捕获 文件错误 为 e:\n    打印(e.消息)\n打印(f.读行())\n",
       "ok\n文件内容不是 UTF-8 文本，读不出来\nz\n"},
      {"a line longer than the read buffer", {},
       "f = 打开('〈D〉/t', 'w+')\nf.写('x' * 20000 + '\\n中' + 'y' * 9000)\nf.定位(0)\n"
       "打印(长度(f.读行()), f.读(2), f.位置())\n",
       "20000 中y 20003\n"},
      {"定位 counts characters from the start", {{"t", "中a文"}},
       "f = 打开('〈D〉/t')\nf.定位(5)\n打印(f.位置(), [f.读()])\nf.定位(-3)\n打印(f.位置())\nf.定位(1)\n"
       "打印(f.读(), f.位置())\n",
       "5 ['']\n0\na文 3\n"},
      {"读 wants an integer count", {{"t", "x"}}, "打开('〈D〉/t').读('1')\n", "错误 类型错误：需要整数"},
      {"读 refuses a float count", {{"t", "x"}}, "打开('〈D〉/t').读(1.0)\n", "错误 类型错误：需要整数"},
      {"定位 refuses a bool", {{"t", "x"}}, "打开('〈D〉/t').定位(真)\n", "错误 类型错误：需要整数"},
      {"定位 without an argument", {{"t", "x"}}, "打开('〈D〉/t').定位()\n",
       "错误 类型错误：方法「定位」需要 1 个参数，但传了 0 个"},
      {"读 with two arguments", {{"t", "x"}}, "打开('〈D〉/t').读(1, 2)\n",
       "错误 类型错误：方法「读」需要 0 到 1 个参数，但传了 2 个"},
      {"a count beyond 64 bits is refused, not cut to its low bits", {{"t", "abc"}},
       "f = 打开('〈D〉/t')\n尝试:\n    f.读(18446744073709551617)\n捕获 值错误 为 e:\n    打印(e.消息)\n"
       "尝试:\n    f.定位(-1180591620717411303424)\n捕获 值错误 为 e:\n    打印(e.消息)\n打印(f.位置(), f.读())\n",
       "「读」的字符数「18446744073709551617」超出了能处理的范围\n"
       "「定位」的位置「-1180591620717411303424」超出了能处理的范围\n0 abc\n"},
      {"定位 on a file that cannot be read", {},
       "f = 打开('〈D〉/t', '写')\nf.写('abc')\nf.定位(0)\n打印(f.位置())\nf.定位(1)\n",
       "0\n错误 文件错误：读写文件出错（〈D〉/t）：Bad file descriptor (os error 9)"},
      {"writes do not move the position", {},
       "f = 打开('〈D〉/t', 'w')\nf.写('中文')\nf.写行('x')\n打印(f.位置(), f.刷新())\nf.关闭()\n"
       "打印([打开('〈D〉/t').读()])\n",
       "0 空\n['中文x\n']\n"},
      {"a file has no 进入", {{"t", "x"}}, "打开('〈D〉/t').进入()\n", "错误 类型错误：「文件」没有方法「进入」"},
  };
  // Bad bytes are treated in two ways: a character cut off by the end of the file becomes one
  // U+FFFD when reading by count, while 读 and 读行 fail on \xFF. The failed 读行 still consumes its
  // line, so the next call gives z. The large counts are chosen for their low 64 bits: 2**64 + 1
  // would be cut to 1 and -2**70 to 0, both of which would pass unnoticed, so the row also checks
  // that position and content are untouched.
  expect_outputs(cases);
}

TEST_F(FileScripts, ClosingIterationAndWith) {
  // After 关闭 the other operations fail and name themselves in the message, but a second 关闭 does
  // nothing, which lets 用 … 为 close a file that its block has already closed. Iteration moves the
  // same position as 读行: after one line it goes on with b and c and ends at 6, three lines of two
  // characters. After writing with w+ the reader stands at the end, so the first loop has no
  // rounds until 定位(0) rewinds.
  const std::vector<FileCase> cases = {
      {"关闭 twice", {{"t", "a\nb\n"}},
       "f = 打开('〈D〉/t')\n打印(f.读行(), f.关闭(), f.关闭())\n", "a 空 空\n"},
      {"读行 after 关闭", {{"t", "a\n"}}, "f = 打开('〈D〉/t')\nf.关闭()\nf.读行()\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「读行」"},
      {"读 after 关闭", {{"t", "a\n"}}, "f = 打开('〈D〉/t')\nf.关闭()\nf.读()\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「读」"},
      {"写 after 关闭", {}, "f = 打开('〈D〉/t', 'w')\nf.关闭()\nf.写('x')\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「写」"},
      {"位置 after 关闭", {}, "f = 打开('〈D〉/t', 'w')\nf.关闭()\nf.位置()\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「位置」"},
      {"定位 after 关闭", {}, "f = 打开('〈D〉/t', 'w')\nf.关闭()\nf.定位(0)\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「定位」"},
      {"刷新 after 关闭", {}, "f = 打开('〈D〉/t', 'w')\nf.关闭()\nf.刷新()\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「刷新」"},
      {"写 checks its argument before the file's state", {}, "f = 打开('〈D〉/t', 'w')\nf.关闭()\nf.写(1)\n",
       "错误 类型错误：「写」需要文本，得到了「整数」"},
      {"iterating a file gives its lines", {{"t", "一\r\n二\n\n三"}},
       "遍历 行 在 打开('〈D〉/t'):\n    打印([行])\n", "['一']\n['二']\n['']\n['三']\n"},
      {"iterating what w+ wrote after rewinding", {},
       "f = 打开('〈D〉/t', 'w+')\nf.写行('甲')\nf.写('乙')\n遍历 行 在 f:\n    打印('不该有', 行)\nf.定位(0)\n"
       "遍历 行 在 f:\n    打印(行)\n",
       "甲\n乙\n"},
      {"iteration goes on from where 读行 stopped", {{"t", "a\nb\nc\n"}},
       "f = 打开('〈D〉/t')\nf.读行()\n遍历 行 在 f:\n    打印(行)\n打印(f.位置(), f.读行())\n", "b\nc\n6 空\n"},
      {"iterating a closed file", {{"t", "a\n"}}, "f = 打开('〈D〉/t')\nf.关闭()\n遍历 行 在 f:\n    打印(行)\n",
       "错误 值错误：文件「〈D〉/t」已经关闭了，不能再「遍历」"},
      {"iterating a file closed inside the loop", {{"t", "a\nb\n"}},
       "f = 打开('〈D〉/t')\n遍历 行 在 f:\n    打印(行)\n    f.关闭()\n",
       "a\n错误 值错误：文件「〈D〉/t」已经关闭了，不能再「遍历」"},
      {"iterating a write-only file", {}, "遍历 行 在 打开('〈D〉/t', 'w'):\n    打印(行)\n",
       "错误 值错误：文件「〈D〉/t」是以「w」模式打开的，不能读"},
      {"用 … 为 gives the file and closes it", {{"t", "第一行\n第二行\n"}},
       "用 打开('〈D〉/t') 为 f:\n    打印(f.读行())\n打印(f)\n", "第一行\n<文件 〈D〉/t（已关闭）>\n"},
      {"用 … 为 closes the file when the block fails", {{"t", "x"}},
       "尝试:\n    用 打开('〈D〉/t') 为 f:\n        抛出 值错误('块里坏了')\n捕获 值错误 为 e:\n    打印(e.消息, f)\n",
       "块里坏了 <文件 〈D〉/t（已关闭）>\n"},
      {"用 … 为 around writing, then reading it back", {},
       "用 打开('〈D〉/t', '写') 为 写者:\n    写者.写行('甲')\n    写者.写行('乙')\n"
       "用 打开('〈D〉/t') 为 读者:\n    遍历 行 在 读者:\n        打印(行)\n打印(读者.关闭())\n",
       "甲\n乙\n空\n"},
      {"用 … 为 nested: copying one file into another", {{"源", "一\n二\n"}},
       "用 打开('〈D〉/源') 为 甲:\n    用 打开('〈D〉/的', 'w') 为 乙:\n        遍历 行 在 甲:\n"
       "            乙.写行('>' + 行)\n打印(甲, 乙)\n打印(打开('〈D〉/的').读所有行())\n",
       "<文件 〈D〉/源（已关闭）> <文件 〈D〉/的（已关闭）>\n['>一', '>二']\n"},
      {"用 … 为 left by 中断 and 继续 closes each round's file", {{"t", "甲\n"}},
       "留着 = []\n遍历 i 在 范围(4):\n    用 打开('〈D〉/t') 为 f:\n        留着.追加(f)\n        如果 i == 0:\n"
       "            继续\n        如果 i == 2:\n            中断\n        打印(i, f.读行())\n打印(长度(留着), 留着)\n",
       "1 甲\n3 [<文件 〈D〉/t（已关闭）>, <文件 〈D〉/t（已关闭）>, <文件 〈D〉/t（已关闭）>]\n"},
      {"用 … 为 of a file that does not open", {},
       "尝试:\n    用 打开('〈D〉/无') 为 f:\n        打印('不该到这里')\n捕获 文件错误 为 e:\n    打印(e.消息)\n",
       "找不到文件或目录：〈D〉/无\n"},
      {"用 … 为 closing a file that was closed in the block", {{"t", "x"}},
       "用 打开('〈D〉/t') 为 f:\n    f.关闭()\n打印('好')\n", "好\n"},
      {"用 … 为 leaving a function by 返回", {{"t", "甲\n"}},
       "函数 首行(p):\n    用 打开(p) 为 f:\n        返回 [f.读行(), f]\n结果 = 首行('〈D〉/t')\n打印(结果[0], 结果[1])\n",
       "甲 <文件 〈D〉/t（已关闭）>\n"},
  };
  // 用 … 为 has to close the file on each way out of the block: the end, an error, 继续, 中断 and 返回. In
  // the loop row i = 0 leaves by 继续 and i = 2 by 中断, so only round 1 prints, yet three files were
  // kept and show as closed. With 返回 the line is read before the file closes, so the function
  // hands back the text together with a closed file.
  expect_outputs(cases);
}

// A closed file lets go of its descriptor at once, even while the script
// keeps the file value: with a small descriptor limit, opening many files
// that stay referenced only works if 关闭 really closes.
TEST_F(FileScripts, CloseReleasesTheDescriptorWhileTheValueLives) {
  const std::string dir = make_dir();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/t") << "x";
  // The limit belongs to the whole process, so the old values are saved for the tests that run
  // after this one.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  // Copying keeps the hard limit. Only the soft limit is lowered, and a process may raise that
  // again up to the hard one without special rights.
  rlimit small = old;
  // Well below the 300 files each script opens, and descriptors the test process already holds
  // count towards it too.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  // 留着 keeps the 300 file values alive, so descriptors can only be freed by 关闭 and not by the
  // values going away.
  const std::string out = output_of(with_dir(
      "留着 = []\n循环 300 次:\n    f = 打开('〈D〉/t')\n    f.读()\n    f.关闭()\n    留着.追加(f)\n打印(长度(留着))\n",
      dir));
  // Without 关闭 the same loop runs out of descriptors.
  const std::string unclosed = output_of(with_dir(
      "留着 = []\n循环 300 次:\n    留着.追加(打开('〈D〉/t'))\n打印(长度(留着))\n", dir));
  // Restored before the results are compared, as the rest of the process needs the normal limit
  // whatever the outcome.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(out, "300\n");
  // The counter-check: it proves that the limit was in force, without which the first result would
  // say nothing about 关闭.
  EXPECT_EQ(unclosed, "错误 文件错误：读写文件出错（" + dir + "/t）：Too many open files (os error 24)");
  remove_dir(dir);
}

}  // namespace
}  // namespace tovik::test
