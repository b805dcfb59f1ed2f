// The builtin functions and exception types as scripts use them: each case is
// a small script compiled, loaded and run by the engine, with what it prints
// (and the error it ends with) checked. Grouped by builtin family.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {


// The largest and the smallest integer, for the edges of the 128-bit range.
#define LIMITS "大 = 170141183460469231731687303715884105727\n小 = 位取反(大)\n"

// A class whose instances iterate over 1, 2, 3, one whose iteration fails and
// one without 迭代.
#define ITERABLES                                                     \
  "类 三个:\n    函数 迭代(自己):\n        返回 [1, 2, 3]\n"            \
  "类 坏迭代:\n    函数 迭代(自己):\n        抛出 值错误(\"迭代坏了\")\n" \
  "类 普通:\n    函数 初始化(自己):\n        自己.x = 1\n"

// ---- output, input and conversions -----------------------------------------

TEST(BuiltinScripts, Print) {
  // Each row gives a name, a script and the whole expected output. A run that ends in an error has
  // "错误", the kind and the message after whatever it printed, with no line feed at the end. The
  // rendering rows depend on 打印 turning all its arguments into text before writing: in 打印("前",
  // 内()) the nested 打印("内") comes out first, giving "内" and then "前 外", and when the second
  // argument fails to render, "前" is not written at all.
  const ScriptCase cases[] = {
      {"no argument writes the line end only", "打印()\n打印(\"后\")\n", "\n后\n"},
      {"arguments separated by one blank", "打印(\"a\", 1, 空, 真, 2.0)\n", "a 1 空 真 2.0\n"},
      {"container elements in repr form", "打印([1, \"x\", 空], {\"k\": \"v\"})\n", "[1, 'x', 空] {'k': 'v'}\n"},
      {"an instance through its 文本 method",
       "类 点:\n    函数 文本(自己):\n        返回 \"(1, 2)\"\n打印(点(), [点()])\n", "(1, 2) [(1, 2)]\n"},
      {"an instance without 文本", "类 点:\n    函数 f(自己):\n        返回 1\n打印(点())\n", "<点 实例>\n"},
      {"every argument is rendered before anything is written",
       "类 内:\n    函数 文本(自己):\n        打印(\"内\")\n        返回 \"外\"\n打印(\"前\", 内())\n", "内\n前 外\n"},
      {"a 文本 method that catches its own error",
       "类 救:\n    函数 文本(自己):\n        尝试:\n            返回 1 / 0\n        捕获 除零错误:\n            返回 \"救回\"\n"
       "打印(救(), [救(), {\"k\": 救()}])\n",
       "救回 [救回, {'k': 救回}]\n"},
      {"nothing written when a later argument fails to render",
       "类 坏:\n    函数 文本(自己):\n        抛出 值错误(\"渲染坏了\")\n打印(\"前\", 坏())\n", "错误 值错误：渲染坏了"},
      {"文本 returning a non-text",
       "类 坏:\n    函数 文本(自己):\n        返回 3\n打印(坏())\n", "错误 类型错误：类「坏」的「文本」方法返回了「整数」，要返回文本"},
      {"keywords refused", "打印(内容=1)\n", "错误 类型错误：宿主上「打印」暂不支持命名参数（内容）—— 请改用位置参数"},
      {"keywords refused through another name", "p = 打印\np(1, 结尾=\"\", 分隔=\",\")\n",
       "错误 类型错误：宿主上「打印」暂不支持命名参数（结尾、分隔）—— 请改用位置参数"},
  };
  expect_outputs(cases);
}

// Rows are filled by position, and three of the four fields have the same pointer type, so
// swapping a source with an expected output would compile and only show up as a failing case.
struct InputCase {
  // Shown only when the case fails, to tell the rows of the loop apart.
  const char* name;
  const char* source;
  // What the script finds on its standard input. It may hold more than the script reads: the first
  // case leaves the line 丁 unread and still ends normally. An empty text stands for input that is
  // at its end from the start.
  std::string_view input;
  // Prompts are part of this text and are followed by no line end, so "名字：" runs straight into
  // "你好小明". An error that ends the script is appended in the same way, directly after a prompt if
  // one was written.
  const char* output;
};

TEST(BuiltinScripts, Input) {
  // 输入 strips the whole run of carriage returns and line feeds at the end of a line but no blanks:
  // "ab\r\r\n" has length 2, and so has "a \n". A line that is not UTF-8 raises the same error as
  // the end of input, yet it is consumed, so after "\xff" the next call returns 好. A prompt is
  // rendered before anything is read; if that fails, the line is still there for the next call, as
  // "留着" shows.
  const InputCase cases[] = {
      {"one line per call", "打印(输入())\n打印(输入())\n", "甲乙\n丙\n丁\n", "甲乙\n丙\n"},
      {"carriage return and line feed removed", "x = 输入()\n打印(长度(x), x)\n", "ab\r\n", "2 ab\n"},
      {"a run of line ends removed", "x = 输入()\n打印(长度(x))\n", "ab\r\r\n", "2\n"},
      {"a blank before the line end stays", "x = 输入()\n打印(长度(x))\n", "a \n", "2\n"},
      {"an empty line is the empty text", "x = 输入()\n打印(长度(x), 输入())\n", "\n次\n", "0 次\n"},
      {"last line without a line end", "打印(输入())\n", "末", "末\n"},
      {"prompt written before the read, no line end", "x = 输入(\"名字：\")\n打印(\"你好\" + x)\n", "小明\n",
       "名字：你好小明\n"},
      {"prompt rendered in display form", "x = 输入(5)\n打印(x)\n", "a\n", "5a\n"},
      {"空 and empty prompts write nothing", "打印(输入(空) + 输入(\"\"))\n", "a\nb\n", "ab\n"},
      {"end of input", "打印(输入())\n打印(输入())\n", "一\n", "一\n错误 输入结束：输入已经结束，程序没有更多内容可读了"},
      {"no input at all", "打印(输入(\"提示\"))\n", "", "提示错误 输入结束：输入已经结束，程序没有更多内容可读了"},
      {"bytes that are not UTF-8", "打印(输入())\n", "\xff\xfe\n", "错误 输入结束：输入已经结束，程序没有更多内容可读了"},
      {"a line that is not UTF-8 is dropped",
       "尝试:\n    输入()\n捕获 异常:\n    打印(\"坏行\")\n打印(输入())\n", "\xff\n好\n", "坏行\n好\n"},
      {"end of input is catchable",
       "尝试:\n    输入()\n捕获 异常 为 e:\n    打印(e.类型, e.消息)\n", "",
       "输入结束 输入已经结束，程序没有更多内容可读了\n"},
      {"two arguments", "输入(\"a\", \"b\")\n", "x\n", "错误 类型错误：「输入」需要 0 到 1 个参数，但传了 2 个"},
      {"a failing prompt reads nothing",
       "类 坏:\n    函数 文本(自己):\n        抛出 值错误(\"提示坏了\")\n尝试:\n    输入(坏())\n捕获 值错误:\n"
       "    打印(\"接住\")\n打印(输入())\n",
       "留着\n", "接住\n留着\n"},
  };
  // The check does not stop at a mismatch, so one run reports each failing case by its name.
  for (const InputCase& c : cases) EXPECT_EQ(output_with_input(c.source, c.input), c.output) << c.name;

  // The output text carries the kind and the message of an error but not its code, so the code for
  // the end of input is checked on a run of its own.
  ScriptRun r = run_source_with_input("输入()\n", "");
  // Stops the test here if the script succeeded, since there would then be no error for the next
  // line to examine.
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().code, "E2010");
}

// Lines longer than one read of the descriptor, with characters split
// between two reads.
TEST(BuiltinScripts, InputOfLongLines) {
  // The first line is 10000 characters of three bytes each, 30000 bytes. Any read size below that
  // which is not a multiple of three ends the first read inside a character, so the bytes have to
  // be joined before they are decoded.
  std::string input;
  for (int i = 0; i < 10000; ++i) input += "好";
  input += "\n";
  // The second line has no line end and stops at the end of input. Its first bytes may arrive in
  // the same read as the end of the first line, so whatever is left over from one call must be
  // kept for the next.
  input += std::string(20000, 'a');
  // Lengths count characters, so the first is 10000 and not 30000, and x[9999] is the last
  // character of the line. A character lost or broken at a read boundary would change one of the
  // two.
  EXPECT_EQ(output_with_input("x = 输入()\ny = 输入()\n打印(长度(x), x[9999], 长度(y))\n", input), "10000 好 20000\n");
}

// 打印 writes each text, each blank and the line end separately, so an
// output limit cuts a line between two of them; a prompt of 输入 counts too.
TEST(BuiltinScripts, OutputLimitCutsBetweenWrites) {
  // With a limit of 3, "a", the blank and "1" use it up. The next blank would be the fourth
  // character, so it is refused and the run fails.
  ScriptRun r = run_source("打印(\"a\", 1, 空)\n", 3);
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().message, "输出超过上限（3 字符）");
  // What was written before the limit was hit stays in the output; it is not taken back when the
  // run fails.
  EXPECT_EQ(r.out, "a 1");
  // Two characters and the line end make exactly 3, which is allowed: only going past the limit
  // fails. In UTF-8 the same text takes 7 bytes, so this also shows that the limit counts
  // characters.
  ScriptRun exact = run_source("打印(\"一二\")\n", 3);
  EXPECT_TRUE(exact.status.ok());
  EXPECT_EQ(exact.out, "一二\n");
}

TEST(BuiltinScripts, ToInteger) {
  // Floats are cut towards zero, so -2.7 gives -2 and -0.5 gives 0, and those outside the 128-bit
  // range are clamped to its ends: 2.0 ** 127 is one more than the largest integer and becomes the
  // largest, while its negative fits exactly. Texts are not clamped; one past the largest is an
  // error. A text may hold only an optional sign and ASCII digits. A bad text raises 值错误, a value
  // of an unsuitable type 类型错误.
  const ScriptCase cases[] = {
      {"booleans, integers, floats",
       "打印(整数(真), 整数(假), 整数(7), 整数(-2.7), 整数(2.9), 整数(-0.5))\n", "1 0 7 -2 2 0\n"},
      {"floats saturate, NaN is 0",
       "打印(整数(1e300), 整数(-1e300), 整数(小数(\"inf\")), 整数(小数(\"nan\")))\n",
       "170141183460469231731687303715884105727 -170141183460469231731687303715884105728 "
       "170141183460469231731687303715884105727 0\n"},
      {"floats at the 128-bit edges",
       "打印(整数(2.0 ** 127), 整数(-(2.0 ** 127)), 整数(2.0 ** 126))\n",
       "170141183460469231731687303715884105727 -170141183460469231731687303715884105728 "
       "85070591730234615865843651857942052864\n"},
      {"texts with a sign", "打印(整数(\"+42\"), 整数(\"-0\"), 整数(\"007\"), 整数(\"-15\"))\n", "42 0 7 -15\n"},
      {"texts at the 128-bit limits",
       "打印(整数(\"170141183460469231731687303715884105727\"), 整数(\"-170141183460469231731687303715884105728\"))\n",
       "170141183460469231731687303715884105727 -170141183460469231731687303715884105728\n"},
      {"one past the largest", "整数(\"170141183460469231731687303715884105728\")\n",
       "错误 值错误：「170141183460469231731687303715884105728」不能转成整数"},
      {"leading blank", "整数(\" 1\")\n", "错误 值错误：「 1」不能转成整数"},
      {"trailing line feed", "整数(\"1\\n\")\n", "错误 值错误：「1\n」不能转成整数"},
      {"underscore between digits", "整数(\"1_000\")\n", "错误 值错误：「1_000」不能转成整数"},
      {"decimal point", "整数(\"1.5\")\n", "错误 值错误：「1.5」不能转成整数"},
      {"sign alone", "整数(\"-\")\n", "错误 值错误：「-」不能转成整数"},
      {"empty text", "整数(\"\")\n", "错误 值错误：「」不能转成整数"},
      {"full-width digits", "整数(\"１２\")\n", "错误 值错误：「１２」不能转成整数"},
      {"base prefix", "整数(\"0x10\")\n", "错误 值错误：「0x10」不能转成整数"},
      {"exact decimal", "整数(精确(\"2.5\"))\n", "错误 类型错误：「2.5」不能转成整数"},
      {"空", "整数(空)\n", "错误 类型错误：「空」不能转成整数"},
      {"list", "整数([1])\n", "错误 类型错误：「[1]」不能转成整数"},
      {"argument count", "整数()\n", "错误 类型错误：「整数」需要 1 个参数，但传了 0 个"},
      {"caught as 值错误", "尝试:\n    整数(\"abc\")\n捕获 值错误 为 e:\n    打印(\"不是数\", e.消息)\n",
       "不是数 「abc」不能转成整数\n"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, ToFloat) {
  // The accepted texts are narrower than what C's strtod takes: no leading blank, no hexadecimal
  // form, no nan(1), and no word cut short such as "infin". A point needs a digit on at least one
  // side. Numbers out of range are not errors: 1e400 becomes inf and -1e-400 becomes -0.0, while
  // 0e999999 stays 0.0 because its mantissa is zero. 9007199254740993 is 2^53 + 1, halfway between
  // two floats, and rounds to the even one, 9007199254740992.
  const ScriptCase cases[] = {
      {"numbers", "打印(小数(真), 小数(假), 小数(3), 小数(-2), 小数(0.25))\n", "1.0 0.0 3.0 -2.0 0.25\n"},
      {"large integer to the nearest float", "打印(小数(9007199254740993) == 9007199254740992.0)\n", "真\n"},
      {"literal shapes",
       "打印(小数(\"1e3\"), 小数(\".5\"), 小数(\"5.\"), 小数(\"+2\"), 小数(\"-1.5E-2\"), 小数(\"1e+2\"))\n",
       "1000.0 0.5 5.0 2.0 -0.015 100.0\n"},
      {"words in any case",
       "打印(小数(\"-INF\"), 小数(\"Infinity\"), 小数(\"+inf\"), 小数(\"nan\"), 小数(\"NaN\"))\n",
       "-inf inf inf NaN NaN\n"},
      {"beyond the float range", "打印(小数(\"1e400\"), 小数(\"-1e400\"), 小数(\"1e-400\"))\n", "inf -inf 0.0\n"},
      {"more shapes", "打印(小数(\"-.5\"), 小数(\"1.e1\"), 小数(\"00.5\"), 小数(\"-nan\"), 小数(\"1e999999999999\"), 小数(\"0e999999\"))\n",
       "-0.5 10.0 0.5 NaN inf 0.0\n"},
      {"subnormals are kept", "打印(小数(\"4.9e-324\") > 0, 小数(\"-1e-400\"))\n", "真 -0.0\n"},
      {"the largest integer", LIMITS "打印(小数(大))\n", "170141183460469231731687303715884105728.0\n"},
      {"a hexadecimal float", "小数(\"0x1p3\")\n", "错误 值错误：「0x1p3」不能转成小数"},
      {"a word with more after it", "小数(\"nan(1)\")\n", "错误 值错误：「nan(1)」不能转成小数"},
      {"comma as decimal mark", "小数(\"1,5\")\n", "错误 值错误：「1,5」不能转成小数"},
      {"surrounding blank", "小数(\" 1.5\")\n", "错误 值错误：「 1.5」不能转成小数"},
      {"a point alone", "小数(\".\")\n", "错误 值错误：「.」不能转成小数"},
      {"exponent without digits", "小数(\"1e\")\n", "错误 值错误：「1e」不能转成小数"},
      {"exponent without mantissa", "小数(\"e5\")\n", "错误 值错误：「e5」不能转成小数"},
      {"a word cut short", "小数(\"infin\")\n", "错误 值错误：「infin」不能转成小数"},
      {"empty text", "小数(\"\")\n", "错误 值错误：「」不能转成小数"},
      {"空", "小数(空)\n", "错误 类型错误：「空」不能转成小数"},
      {"exact decimal", "小数(精确(\"0.5\"))\n", "错误 类型错误：「0.5」不能转成小数"},
      {"argument count", "小数(1, 2)\n", "错误 类型错误：「小数」需要 1 个参数，但传了 2 个"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, TextAndInterpolation) {
  // 文本 and the backtick strings share the display form, including an instance's own 文本 method and
  // the error when that method returns something else. In a backtick string a doubled brace gives
  // one brace and a lone closing brace stands for itself. A backslash before a backtick or an
  // opening brace takes away its special meaning but stays in the result. The blank in `{ {"a":
  // 1}["a"] }` is needed, since two opening braces side by side would be read as a doubled brace.
  const ScriptCase cases[] = {
      {"文本 in display form",
       "打印(文本(1.0) + 文本(空) + 文本(\"a\") + 文本([1, \"b\"]) + 文本(真))\n", "1.0空a[1, 'b']真\n"},
      {"文本 of an instance with its own 文本",
       "类 点:\n    函数 初始化(自己, x):\n        自己.x = x\n    函数 文本(自己):\n        返回 \"点\" + 文本(自己.x)\n"
       "打印(文本(点(3)), 长度(文本(点(12))))\n",
       "点3 3\n"},
      {"文本 whose method returns a non-text",
       "类 坏:\n    函数 文本(自己):\n        返回 [1]\n文本(坏())\n",
       "错误 类型错误：类「坏」的「文本」方法返回了「列表」，要返回文本"},
      {"文本 argument count", "文本()\n", "错误 类型错误：「文本」需要 1 个参数，但传了 0 个"},
      {"interpolated values in display form",
       "x = 3\n名 = \"小明\"\n打印(`{名}有{x}个，{[1, \"a\"]}，{空}，{1.5}`)\n", "小明有3个，[1, 'a']，空，1.5\n"},
      {"interpolated expressions and calls",
       "xs = [1, 2, 3]\n打印(`共{长度(xs)}项，和为{总和(xs) * 2}`)\n", "共3项，和为12\n"},
      {"interpolation with no text around it", "x = 5\ny = `{x}`\n打印(类型(y), y)\n", "文本 5\n"},
      {"interpolated instance through its 文本",
       "类 点:\n    函数 文本(自己):\n        返回 \"P\"\n打印(`<{点()}>`)\n", "<P>\n"},
      {"error of an interpolated 文本 method",
       "类 坏:\n    函数 文本(自己):\n        返回 1\n打印(`x{坏()}`)\n",
       "错误 类型错误：类「坏」的「文本」方法返回了「整数」，要返回文本"},
      {"error inside an interpolated expression", "打印(`a{1 / 0}`)\n", "错误 除零错误："},
      {"doubled and single braces", "x = 5\n打印(`{{x}} = {x}，}单`)\n", "{x} = 5，}单\n"},
      {"escapes, and a backslash before a backtick or a brace",
       "x = 5\n打印(`行\\t尾\\n下 \\`引\\` \\{x}`)\n", "行\t尾\n下 \\`引\\` \\{x}\n"},
      {"braces and quotes inside the expression",
       "d = {\"k\": [1, 2]}\n打印(`{ {\"a\": 1}[\"a\"] }和{d[\"k\"][1]}和{\"引\" + '单'}`)\n", "1和2和引单\n"},
      {"several parts and values of every kind",
       "x = 5\n打印(`{x}{x}{x}`, `{x * 2 > 9}`, `{精确(\"0.10\")}`, `{小数(\"nan\")}`, `{值错误}`)\n",
       "555 真 0.10 NaN <异常类型 值错误>\n"},
      {"an interpolated string inside another", "x = 5\n打印(`[{`内{x}`}]`)\n", "[内5]\n"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, TypeNames) {
  // Some names contain a blank themselves, so the printed lines must be read with care: 类型(点) is
  // "类 点" and 类型(点()) is "点 实例", which makes "点 实例 模块 内建函数" three names and not four. An exception
  // type and a value made from it have different names, 异常类型 and 异常, and a caught error has the
  // same name as a value made by calling the type.
  const ScriptCase cases[] = {
      {"plain values",
       "打印(类型(空), 类型(真), 类型(1), 类型(1.5), 类型(\"a\"), 类型(精确(\"1\")))\n",
       "空 布尔 整数 小数 文本 精确小数\n"},
      {"containers", "打印(类型([]), 类型({}), 类型(集合()))\n", "列表 字典 集合\n"},
      {"callables",
       "函数 f():\n    返回 1\n类 点:\n    函数 g(自己):\n        返回 1\n"
       "打印(类型(f), 类型(函数(x): x), 类型(类型), 类型(点), 类型(点().g), 类型([].追加), 类型(\"a\".去空白))\n",
       "函数 函数 内建函数 类 点 方法 内建方法 内建方法\n"},
      {"instances, modules and library functions",
       "类 点:\n    函数 g(自己):\n        返回 1\n导入 json\n打印(类型(点()), 类型(json), 类型(json.解析))\n",
       "点 实例 模块 内建函数\n"},
      {"exception types and values",
       "打印(类型(值错误), 类型(异常), 类型(值错误(\"x\")))\n尝试:\n    1 / 0\n捕获 除零错误 为 e:\n    打印(类型(e))\n",
       "异常类型 异常类型 异常\n异常\n"},
      {"argument count", "类型(1, 2)\n", "错误 类型错误：「类型」需要 1 个参数，但传了 2 个"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, OrdinalCharacterExact) {
  // 序数 and 字符 work on code points, so 😀 is one character with the number 128512. 字符 refuses the
  // first and last surrogate, 55296 and 57343, with the same message as numbers outside 0 to
  // 1114111. 精确 takes a float through its shortest digits, not its exact binary value: 2.0 ** 70
  // is 1180591620717411303424 but becomes 1180591620717411300000.0, and 0.1 becomes exactly 0.1,
  // which is why the exact sum equals 0.3. A text keeps its trailing zeros, as in 0.10.
  const ScriptCase cases[] = {
      {"序数", "打印(序数(\"A\"), 序数(\"你\"), 序数(\"😀\"), 序数(\"\\n\"))\n", "65 20320 128512 10\n"},
      {"序数 of the empty text", "序数(\"\")\n", "错误 值错误：「序数」要一个字符，但给的是空文本"},
      {"序数 of two characters", "序数(\"你好\")\n", "错误 值错误：「序数」要**正好一个**字符，但给的是 2 个：「你好」"},
      {"序数 of an integer", "序数(65)\n", "错误 类型错误：「序数」要一个字符，得到了「整数」"},
      {"序数 of 空", "序数(空)\n", "错误 类型错误：「序数」要一个字符，得到了「空」"},
      {"字符", "打印(字符(20320) + 字符(65) + 字符(128512), 长度(字符(0)), 长度(字符(1114111)))\n", "你A😀 1 1\n"},
      {"字符 round trip", "打印(字符(序数(\"界\")))\n", "界\n"},
      {"字符 of the first surrogate", "字符(55296)\n", "错误 值错误：码点 55296 超出范围，合法范围是 0 到 1114111"},
      {"字符 of the last surrogate", "字符(57343)\n", "错误 值错误：码点 57343 超出范围，合法范围是 0 到 1114111"},
      {"字符 below 0", "字符(-1)\n", "错误 值错误：码点 -1 超出范围，合法范围是 0 到 1114111"},
      {"字符 above the last code point", "字符(1114112)\n", "错误 值错误：码点 1114112 超出范围，合法范围是 0 到 1114111"},
      {"字符 of a huge integer", LIMITS "字符(大)\n",
       "错误 值错误：码点 170141183460469231731687303715884105727 超出范围，合法范围是 0 到 1114111"},
      {"字符 of a boolean", "字符(真)\n", "错误 类型错误：「字符」要一个整数码点，得到了「布尔」"},
      {"字符 of a float", "字符(65.0)\n", "错误 类型错误：「字符」要一个整数码点，得到了「小数」"},
      {"精确 of numbers and texts",
       "打印(精确(1), 精确(0.1), 精确(\"0.10\"), 精确(-2.5), 精确(精确(\"3\")), 类型(精确(1)))\n",
       "1 0.1 0.10 -2.5 3 精确小数\n"},
      {"精确 of floats through their shortest digits, written out",
       "打印(精确(1e22), 精确(1e-7), 精确(2.0 ** 70), 精确(3.0))\n",
       "10000000000000000000000.0 1E-7 1180591620717411300000.0 3.0\n"},
      {"精确 sums exactly", "打印(精确(0.1) + 精确(0.2) == 精确(\"0.3\"), 0.1 + 0.2 == 0.3)\n", "真 假\n"},
      {"精确 of a boolean", "精确(真)\n", "错误 类型错误：布尔值「真」不能当精确小数"},
      {"精确 of a text that is no number", "精确(\"abc\")\n", "错误 类型错误：不能把「abc」当作精确小数"},
      {"精确 of infinity", "精确(小数(\"inf\"))\n", "错误 类型错误：「inf」不能变成精确小数（不是有限数）"},
      {"精确 of NaN", "精确(小数(\"nan\"))\n", "错误 类型错误：「NaN」不能变成精确小数（不是有限数）"},
      {"精确 of a list", "精确([1])\n", "错误 类型错误：不能把「列表」转成精确小数"},
      {"精确 argument count", "精确()\n", "错误 类型错误：「精确」需要 1 个参数，但传了 0 个"},
  };
  expect_outputs(cases);
}

// A builtin's error takes the line of its call; an error raised in script
// code that a builtin called back keeps the line where it was raised.
TEST(BuiltinScripts, ErrorLines) {
  // The failing call sits inside a list on the second line, so the line must come from the call
  // itself and not from the start of the script.
  ScriptRun direct = run_source("x = 1\ny = [x, 长度(5)]\n");
  ASSERT_FALSE(direct.status.ok());
  EXPECT_EQ(direct.error().line, 2u);
  ScriptRun callback = run_source("类 坏:\n    函数 文本(自己):\n        返回 1 / 0\nx = 1\n打印(x, 坏())\n");
  ASSERT_FALSE(callback.status.ok());
  EXPECT_EQ(callback.error().kind, "除零错误");
  EXPECT_EQ(callback.error().line, 3u);
  ScriptRun nested = run_source("函数 f(n):\n    返回 长度(n)\nx = [1,\n f(3)]\n");
  ASSERT_FALSE(nested.status.ok());
  EXPECT_EQ(nested.error().line, 2u);
  // Must stop the test on a mismatch, because the lines below index the first entry.
  ASSERT_EQ(nested.error().traceback.size(), 1u);
  EXPECT_EQ(nested.error().traceback[0].function, "f");
  // An entry pairs the name of the called function with the line it was called from: 4, where f(3)
  // stands, rather than 3, where the statement begins.
  EXPECT_EQ(nested.error().traceback[0].line, 4u);
}

// ---- sizes, sequences and aggregates ----------------------------------------

TEST(BuiltinScripts, Length) {
  // The length of an instance is the number of items its 迭代 gives, so 长度 can run script code and
  // pass on its errors. A 迭代 that returns the object itself is refused, since following it would
  // go round without end. An instance without 迭代 gets the same message as an integer or 空. For a
  // set the members left after a removal count, and the repeated "a" in "abca" counts once, giving
  // 3.
  const ScriptCase cases[] = {
      {"characters, items, entries, members",
       "打印(长度(\"你好\"), 长度(\"\"), 长度([1, [2, 3]]), 长度({\"a\": 1, \"b\": 2}), 长度(集合(\"abca\")))\n",
       "2 0 2 2 3\n"},
      {"a set after a removal", "s = 集合([1, 2, 3])\ns.移除(2)\n打印(长度(s))\n", "2\n"},
      {"an iterable instance", ITERABLES "打印(长度(三个()))\n", "3\n"},
      {"an iterable instance whose iteration fails", ITERABLES "长度(坏迭代())\n", "错误 值错误：迭代坏了"},
      {"迭代 returning the instance itself",
       "类 自转:\n    函数 迭代(自己):\n        返回 自己\n长度(自转())\n",
       "错误 运行期错误：「迭代()」返回了对象自身，这样遍历会无限循环"},
      {"迭代 returning something that is not iterable",
       "类 数:\n    函数 迭代(自己):\n        返回 5\n长度(数())\n",
       "错误 类型错误：「5」不能遍历，遍历需要列表、文本、集合、字典或文件"},
      {"an instance without 迭代", ITERABLES "长度(普通())\n", "错误 类型错误：没有长度"},
      {"an integer", "长度(5)\n", "错误 类型错误：没有长度"},
      {"空", "长度(空)\n", "错误 类型错误：没有长度"},
      {"argument count", "长度()\n", "错误 类型错误：「长度」需要 1 个参数，但传了 0 个"},
      {"keywords refused", "长度(x=1, y=2)\n",
       "错误 类型错误：宿主上「长度」暂不支持命名参数（x、y）—— 请改用位置参数"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, Range) {
  // Reaching the end of the 128-bit range ends a sequence instead of failing: 范围(大 - 1, 大, 10)
  // gives its first item, and the overflowing next one is not formed. A step of 小 has a magnitude
  // of 2^127, which no integer of the language can hold, so it cannot simply be negated. The limit
  // of 134217728 applies to the number of items, not to the bounds: 0 to 1000000000 in steps of 2
  // has 500000000 items. From 小 to 大 there are 2^128 - 1, a count that needs all 128 bits without
  // a sign.
  const ScriptCase cases[] = {
      {"stop", "打印(范围(5), 范围(0), 范围(-3))\n", "[0, 1, 2, 3, 4] [] []\n"},
      {"start and stop", "打印(范围(2, 5), 范围(-2, 1), 范围(5, 0))\n", "[2, 3, 4] [-2, -1, 0] []\n"},
      {"steps", "打印(范围(5, 0, -2), 范围(0, 10, 3), 范围(0, 5, 0), 范围(0, 5, -1))\n",
       "[5, 3, 1] [0, 3, 6, 9] [] []\n"},
      {"in a loop", "s = 0\n遍历 i 在 范围(1, 101):\n    s = s + i\n打印(s)\n", "5050\n"},
      {"steps near the largest integer end the sequence",
       LIMITS "打印(范围(大 - 2, 大))\n打印(范围(大 - 1, 大, 10))\n",
       "[170141183460469231731687303715884105725, 170141183460469231731687303715884105726]\n"
       "[170141183460469231731687303715884105726]\n"},
      {"a step across the whole range", LIMITS "打印(范围(小, 大, 大))\n打印(范围(大, 小, 小))\n",
       "[-170141183460469231731687303715884105728, -1, 170141183460469231731687303715884105726]\n"
       "[170141183460469231731687303715884105727, -1]\n"},
      {"a negative step of the smallest integer", LIMITS "打印(范围(0, 小, 小), 范围(-1, 小, 小), 范围(小, 小))\n",
       "[0] [-1] []\n"},
      {"too long a list", "范围(134217729)\n",
       "错误 值错误：「范围」的结果有 134217729 项，超出了 134217728 项的上限"},
      {"too long a list with a step", "范围(0, 1000000000, 2)\n",
       "错误 值错误：「范围」的结果有 500000000 项，超出了 134217728 项的上限"},
      {"the whole integer range", LIMITS "范围(小, 大)\n",
       "错误 值错误：「范围」的结果有 340282366920938463463374607431768211455 项，超出了 134217728 项的上限"},
      {"a float", "范围(1.0)\n", "错误 类型错误：需要整数"},
      {"a boolean", "范围(真)\n", "错误 类型错误：需要整数"},
      {"a float step", "范围(0, 5, 0.5)\n", "错误 类型错误：需要整数"},
      {"no argument", "范围()\n", "错误 类型错误：「范围」最多接受 3 个参数"},
      {"four arguments", "范围(1, 2, 3, 4)\n", "错误 类型错误：「范围」最多接受 3 个参数"},
      {"keywords refused", "范围(终止=3)\n", "错误 类型错误：宿主上「范围」暂不支持命名参数（终止）—— 请改用位置参数"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, EnumerateAndZip) {
  // 带下标 checks its content before its start, so 带下标(5, 1.5) complains of the 5. A start of 大 is
  // fine for one item, but the second position would be 大 + 1 and the call fails. 配对 stops at its
  // shortest argument, and it reads a list before it runs the 迭代 of a later argument: 改表 sets 表 to
  // [0, 2, 3, 9], yet the pairs still hold 1, 2 and 3. In a loop header, the position overflow is
  // raised before the body has run even once.
  const ScriptCase cases[] = {
      {"带下标 of a list with a start", "打印(带下标([\"a\", \"b\"], 1))\n", "[[1, 'a'], [2, 'b']]\n"},
      {"带下标 of a text, a dict, an empty list",
       "打印(带下标(\"你好\"), 带下标({\"x\": 1, \"y\": 2}), 带下标([]))\n",
       "[[0, '你'], [1, '好']] [[0, 'x'], [1, 'y']] []\n"},
      {"带下标 of an iterable instance, negative start", ITERABLES "打印(带下标(三个(), -1))\n",
       "[[-1, 1], [0, 2], [1, 3]]\n"},
      {"带下标 in a loop with unpacking",
       "遍历 i, x 在 带下标([\"甲\", \"乙\"]):\n    打印(i, x)\n", "0 甲\n1 乙\n"},
      {"带下标 start at the largest integer", LIMITS "打印(带下标([\"a\"], 大))\n",
       "[[170141183460469231731687303715884105727, 'a']]\n"},
      {"带下标 positions past the largest integer", LIMITS "带下标([\"a\", \"b\"], 大)\n",
       "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"带下标 with a float start", "带下标([\"a\"], 1.5)\n", "错误 类型错误：需要整数"},
      {"带下标 of a number", "带下标(5)\n", "错误 类型错误：「5」不能当「带下标」的内容用"},
      {"带下标 content is checked before the start", "带下标(5, 1.5)\n", "错误 类型错误：「5」不能当「带下标」的内容用"},
      {"带下标 of an instance without 迭代", ITERABLES "带下标(普通())\n",
       "错误 类型错误：「<普通 实例>」不能当「带下标」的内容用"},
      {"带下标 whose iteration fails", ITERABLES "带下标(坏迭代())\n", "错误 值错误：迭代坏了"},
      {"带下标 argument count", "带下标()\n", "错误 类型错误：「带下标」需要 1 到 2 个参数，例如 带下标(列表)"},
      {"带下标 three arguments", "带下标([1], 0, 1)\n", "错误 类型错误：「带下标」需要 1 到 2 个参数，例如 带下标(列表)"},
      {"配对 of a list and a shorter text", "打印(配对([1, 2, 3], \"xy\"))\n", "[[1, 'x'], [2, 'y']]\n"},
      {"配对 of one argument", "打印(配对([1, 2]))\n", "[[1], [2]]\n"},
      {"配对 with an empty argument", "打印(配对([1, 2], [], \"ab\"))\n", "[]\n"},
      {"empty texts", "打印(带下标(\"\"), 配对(\"\", [1]), 配对(\"ab\", \"\"))\n", "[] [] []\n"},
      {"a set after removals", "s = 集合([1, 2, 3])\ns.移除(2)\n打印(带下标(s), 配对(s, \"ab\"))\n",
       "[[0, 1], [1, 3]] [[1, 'a'], [3, 'b']]\n"},
      {"配对 of a dict, a set and an iterable instance",
       ITERABLES "打印(配对({\"a\": 9, \"b\": 8}, 集合([7, 6, 5]), 三个()))\n", "[['a', 7, 1], ['b', 6, 2]]\n"},
      {"配对 in a loop", "遍历 a, b 在 配对([\"甲\", \"乙\"], [1, 2]):\n    打印(a, b)\n", "甲 1\n乙 2\n"},
      {"配对 takes a list before a later argument's 迭代 changes it",
       "类 改表:\n    函数 初始化(自己, 表):\n        自己.表 = 表\n    函数 迭代(自己):\n"
       "        自己.表.追加(9)\n        自己.表[0] = 0\n        返回 [7, 8, 6, 5]\n"
       "表 = [1, 2, 3]\n打印(配对(表, 改表(表)), 表)\n",
       "[[1, 7], [2, 8], [3, 6]] [0, 2, 3, 9]\n"},
      {"loops over an iterable instance, unpacking",
       ITERABLES "遍历 i, x 在 带下标(三个(), 1):\n    打印(i, x)\n遍历 a, b 在 配对(三个(), \"ab\"):\n    打印(a, b)\n",
       "1 1\n2 2\n3 3\n1 a\n2 b\n"},
      {"a loop over positions past the largest integer fails before its body",
       LIMITS "遍历 对 在 带下标([\"a\", \"b\"], 大):\n    打印(对)\n",
       "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"a loop's argument errors are the call's",
       "遍历 对 在 带下标([1], 1.5):\n    打印(对)\n", "错误 类型错误：需要整数"},
      {"配对 with no argument", "配对()\n", "错误 类型错误：「配对」至少要给一个可迭代对象"},
      {"配对 of a number", "配对([1], 5)\n", "错误 类型错误：「5」不能当「配对」的内容用"},
      {"配对 whose iteration fails", ITERABLES "配对([1], 坏迭代())\n", "错误 值错误：迭代坏了"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, ReverseAndSet) {
  // 反转 works on whole characters, and the two blanks in a row in the first result surround the
  // reversed empty text. 集合 keeps the order in which members were first added, so [3, 1, 3] prints
  // as {3, 1}. Equal numbers count as one member whatever their type: 1, 1.0 and 真 are one, and
  // with 2 the length is 2. An empty set prints as 集合(), because {} is an empty dict. Building a
  // set from a set makes a copy that can change on its own.
  const ScriptCase cases[] = {
      {"反转 of a text", "打印(反转(\"你好a\"), 反转(\"\"), 反转(\"😀x\"))\n", "a好你  x😀\n"},
      {"反转 of a list leaves it unchanged", "xs = [1, 2, 3]\nys = 反转(xs)\n打印(ys, xs)\n", "[3, 2, 1] [1, 2, 3]\n"},
      {"反转 of an integer", "反转(5)\n", "错误 类型错误：「反转」需要列表或文本"},
      {"反转 of a dict", "反转({\"a\": 1})\n", "错误 类型错误：「反转」需要列表或文本"},
      {"反转 argument count", "反转([1], [2])\n", "错误 类型错误：「反转」需要 1 个参数，但传了 2 个"},
      {"集合 of a text, a list, a dict and nothing",
       "打印(集合(\"aba\"), 集合([3, 1, 3]), 集合({\"k\": 1}), 集合())\n", "{'a', 'b'} {3, 1} {'k'} 集合()\n"},
      {"集合 keeps one of equal numbers", "打印(长度(集合([1, 1.0, 真, 2])))\n", "2\n"},
      {"集合 of empty inputs", "打印(集合(\"\"), 集合([]), 集合({}))\n", "集合() 集合() 集合()\n"},
      {"集合 is a new set", "a = 集合([1])\nb = 集合(a)\nb.添加(2)\n打印(长度(a), 长度(b))\n", "1 2\n"},
      {"集合 with two arguments", "集合([1], [2])\n", "错误 类型错误：「集合」最多接受 1 个参数，但传了 2 个"},
      {"集合 of a number", "集合(5)\n", "错误 类型错误：「5」不能当集合的初始内容用，需要列表、文本、集合或字典"},
      {"集合 of a list holding a list", "集合([1, [2]])\n", "错误 类型错误：「[2]」不能放进集合"},
      {"集合 of a list holding a function", "集合([打印])\n",
       "错误 类型错误：「<内建 打印>」不能放进集合（Telv 宿主没有可用的身份）"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, MaximumAndMinimum) {
  // Both functions walk from left to right, and values that are equal or cannot be compared follow
  // one rule: 最大 takes the later, 最小 keeps the earlier. So 最大([3, "x", 2]) goes from 3 to "x" to
  // 2, and 最大(1, NaN) is NaN while 最小(1, NaN) is 1. A single list, dict, set or iterable instance
  // is searched, but a single text is a value in itself, so 最大("bca") is bca. For an empty
  // collection the two raise different kinds, 类型错误 and 值错误. Removing the even numbers below 100
  // leaves 50 members that add up to 2500.
  const ScriptCase cases[] = {
      {"several values", "打印(最大(3, 1, 2), 最小(3, 1, 2), 最大(\"a\", \"b\"), 最小(2.5, 3))\n", "3 1 b 2.5\n"},
      {"one collection", "打印(最大([1, 5, 2]), 最小([4, -1, 9]), 最大({\"b\": 1, \"c\": 2, \"a\": 3}), 最小(集合([3, 2])))\n",
       "5 -1 c 2\n"},
      {"one iterable instance", ITERABLES "打印(最大(三个()), 最小(三个()))\n", "3 1\n"},
      {"one value that is no collection is itself",
       ITERABLES "打印(最大(\"bca\"), 最小(5), 最大(空), 最小(普通()))\n", "bca 5 空 <普通 实例>\n"},
      {"lists among several values are compared whole", "打印(最大([1, 2], [1, 3]), 最小([1, 2], [0, 9, 9]))\n",
       "[1, 3] [0, 9, 9]\n"},
      {"equal values: 最大 takes the later, 最小 the earlier", "打印(最大(1, 1.0), 最小(1, 1.0), 最大(1.0, 1))\n",
       "1.0 1 1\n"},
      {"equal items of one list: 最大 takes the later, 最小 the earlier",
       "打印(最大([1, 1.0, 真]), 最小([1.0, 1, 真]), 最大([2, 1, 2.0, 0]))\n", "真 1.0 2.0\n"},
      {"incomparable values never raise", "打印(最大(1, \"a\"), 最大(\"a\", 1), 最小(1, \"a\"), 最小(\"a\", 1))\n",
       "a 1 1 a\n"},
      {"incomparable inside one list", "打印(最大([3, \"x\", 2]), 最小([3, 空, 2]))\n", "2 2\n"},
      {"numbers of mixed kinds", "打印(最大(精确(\"2\"), 1.5, 1), 最小([精确(\"0.5\"), 0.25, 1]), 最大(真, 1), 最大(1, 真))\n",
       "2 0.25 1 真\n"},
      {"NaN is incomparable", "n = 小数(\"nan\")\n打印(最大(n, 1), 最大(1, n), 最小(n, 1), 最小(1, n))\n", "1 NaN NaN 1\n"},
      {"an empty text is one value, not an empty collection", "打印(长度(最大(\"\")), 最小(\"\") == \"\")\n", "0 真\n"},
      {"最大 of an empty list", "最大([])\n", "错误 类型错误：「最大」不能求最大值，需要一个非空列表或若干数字"},
      {"最大 of an empty dict", "最大({})\n", "错误 类型错误：「最大」不能求最大值，需要一个非空列表或若干数字"},
      {"最小 of an empty list", "最小([])\n", "错误 值错误：空序列"},
      {"最小 of an empty set", "最小(集合())\n", "错误 值错误：空序列"},
      {"a set emptied by removals", "s = 集合([5])\ns.移除(5)\n打印(总和(s), 长度(s))\n最小(s)\n", "0 0\n错误 值错误：空序列"},
      {"a set after many additions and removals",
       "s = 集合()\n遍历 i 在 范围(100):\n    s.添加(i)\n遍历 i 在 范围(0, 100, 2):\n    s.移除(i)\n"
       "打印(长度(s), 最小(s), 最大(s), 总和(s), 带下标(s)[-1], 配对(s, s)[10])\n",
       "50 1 99 2500 [49, 99] [21, 21]\n"},
      {"最大 with no argument", "最大()\n", "错误 类型错误：「最大」至少要 1 个参数，但传了 0 个"},
      {"最小 with no argument", "最小()\n", "错误 类型错误：「最小」至少要 1 个参数，但传了 0 个"},
      {"iteration that fails", ITERABLES "最小(坏迭代())\n", "错误 值错误：迭代坏了"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, Sum) {
  // Integers and floats are added from left to right: [大, 1, -2] overflows at the second item
  // though the total would fit, while 0.0 in front makes the sum a float and about 3.4e38 is no
  // trouble. An exact decimal anywhere makes the whole sum exact, including the floats before it,
  // so 0.1 and exact 0.2 give 0.3. Such a sum also accepts texts that are numbers, which a plain
  // sum refuses. A dict is summed over its keys. Instances are refused even if they have 迭代,
  // unlike in 长度.
  const ScriptCase cases[] = {
      {"integers, empty input", "打印(总和([1, 2, 3]), 总和([]), 总和(集合([1, 2])), 总和({1: \"a\", 2: \"b\"}))\n",
       "6 0 3 3\n"},
      {"a float switches to float", "打印(总和([1, 2.5]), 总和([0.5, 1]), 总和([1, 2, 0.0]))\n", "3.5 1.5 3.0\n"},
      {"empty inputs of every kind", "打印(总和(\"\"), 总和({}), 总和(集合()), 类型(总和([])))\n", "0 0 0 整数\n"},
      {"infinities and NaN in a float sum", "打印(总和([1, 小数(\"nan\")]), 总和([小数(\"inf\"), 1]), 总和([小数(\"inf\"), 小数(\"-inf\")]))\n",
       "NaN inf NaN\n"},
      {"integers, a float and an exact decimal", "打印(总和([1, 0.5, 精确(\"0.25\")]))\n", "1.75\n"},
      {"an infinity in an exact sum", "总和([精确(\"1\"), 小数(\"inf\")])\n",
       "错误 类型错误：「inf」不能变成精确小数（不是有限数）"},
      {"an exact decimal makes the whole sum exact",
       "x = 总和([1, 精确(\"0.1\")])\n打印(x, 类型(x), 总和([0.1, 精确(\"0.2\")]), 总和([精确(\"0.5\"), \"1.5\"]))\n",
       "1.1 精确小数 0.3 2.0\n"},
      {"a boolean", "总和([真])\n", "错误 类型错误：「真」不能求和，需要一个全是数字的列表"},
      {"a text item", "总和([1, \"2\"])\n", "错误 类型错误：「2」不能求和，需要一个全是数字的列表"},
      {"the characters of a text", "总和(\"12\")\n", "错误 类型错误：「1」不能求和，需要一个全是数字的列表"},
      {"a boolean in an exact sum", "总和([精确(\"1\"), 真])\n", "错误 类型错误：布尔值「真」不能当精确小数"},
      {"a text that is no number in an exact sum", "总和([精确(\"1\"), \"x\"])\n", "错误 类型错误：不能把「x」当作精确小数"},
      {"integers past the largest", LIMITS "总和([大, 1])\n",
       "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"an overflow part way is an error though the total would fit", LIMITS "打印(总和([大, 1, -2]) == 大 - 1)\n",
       "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"a float first keeps large integers from overflowing", LIMITS "打印(总和([0.0, 大, 大]) > 3e38)\n", "真\n"},
      {"an instance", ITERABLES "总和(三个())\n",
       "错误 类型错误：「<三个 实例>」不能当总和的参数用，需要列表、文本、集合或字典"},
      {"a number", "总和(5)\n", "错误 类型错误：「5」不能当总和的参数用，需要列表、文本、集合或字典"},
      {"argument count", "总和(1, 2)\n", "错误 类型错误：「总和」需要 1 个参数，但传了 2 个"},
  };
  expect_outputs(cases);
}

// ---- bits --------------------------------------------------------------------

TEST(BuiltinScripts, Bits) {
  // 12 is 1100 and 10 is 1010 in binary, which gives 1000, 1110 and 0110 for the three operations.
  // 位取反(x) is -x - 1, so 5 becomes -6, and LIMITS uses the same rule to get the smallest integer
  // from the largest. 小 and 大 have no bit in common and together have them all, so or and
  // exclusive or both give -1. Booleans are not taken as 0 and 1 here.
  const ScriptCase cases[] = {
      {"and, or, exclusive or", "打印(位与(12, 10), 位或(12, 10), 位异或(12, 10))\n", "8 14 6\n"},
      {"complement", "打印(位取反(0), 位取反(5), 位取反(-1))\n", "-1 -6 0\n"},
      {"negative operands in two's complement", LIMITS "打印(位与(-1, 大) == 大, 位或(小, 大), 位异或(小, 大))\n",
       "真 -1 -1\n"},
      {"a boolean operand", "位与(真, 1)\n", "错误 类型错误：「位与」需要整数，但收到「真」（布尔）"},
      {"a float second operand", "位或(1, 1.0)\n", "错误 类型错误：「位或」需要整数，但收到「1.0」（小数）"},
      {"a text operand", "位异或(\"1\", 1)\n", "错误 类型错误：「位异或」需要整数，但收到「1」（文本）"},
      {"空 to 位取反", "位取反(空)\n", "错误 类型错误：「位取反」需要整数，但收到「空」（空）"},
      {"argument count", "位与(1)\n", "错误 类型错误：「位与」需要 2 个参数，但传了 1 个"},
      {"位取反 argument count", "位取反(1, 2)\n", "错误 类型错误：「位取反」需要 1 个参数，但传了 2 个"},
  };
  expect_outputs(cases);
}

// Shifting left refuses any result that does not fit in 128 bits, not only
// counts of 128 and more; the smallest integer itself fits.
TEST(BuiltinScripts, Shifts) {
  // The count is judged before the result: a negative one and one above 1000000 have messages of
  // their own, and from 128 up 左移 fails even for 0, whose value would not change. 左移(-1, 127) is
  // exactly the smallest integer, while 左移(1, 127) is one past the largest. 右移 rounds down, so -5
  // by 1 gives -3, and counts of 128 and more are valid, leaving 0 or -1 according to the sign. A
  // plain C++ shift is undefined for such counts, so they need handling of their own.
  const ScriptCase cases[] = {
      {"左移", "打印(左移(1, 3), 左移(-3, 2), 左移(5, 0), 左移(0, 127))\n", "8 -12 5 0\n"},
      {"左移 to the top bit below the sign", "打印(左移(1, 126))\n", "85070591730234615865843651857942052864\n"},
      {"左移 to the smallest integer", LIMITS "打印(左移(-1, 127) == 小, 左移(-2, 126) == 小)\n", "真 真\n"},
      {"左移 to the edges from below", LIMITS "打印(左移(-左移(1, 126), 1) == 小, 左移(左移(1, 126) - 1, 1) == 大 - 1)\n",
       "真 真\n"},
      {"左移 just past the smallest", LIMITS "左移(-左移(1, 126) - 1, 1)\n",
       "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 of 1 by 127 does not fit", "左移(1, 127)\n",
       "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 losing bits past the top", "左移(3, 127)\n",
       "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 of the largest by 1", LIMITS "左移(大, 1)\n",
       "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 of the smallest by 1", LIMITS "左移(小, 1)\n",
       "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 by 128", "左移(1, 128)\n", "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 of 0 by 128", "左移(0, 128)\n", "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 by the largest count", "左移(1, 1000000)\n",
       "错误 类型错误：「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）"},
      {"左移 by a negative count", "左移(1, -1)\n", "错误 类型错误：「左移」的位数不能是负数（收到 -1）"},
      {"左移 by too large a count", "左移(1, 1000001)\n", "错误 类型错误：「左移」的位数太大（收到 1000001，上限 1000000）"},
      {"左移 by a huge count", LIMITS "左移(1, 大)\n",
       "错误 类型错误：「左移」的位数太大（收到 170141183460469231731687303715884105727，上限 1000000）"},
      {"左移 by a float count", "左移(1, 2.0)\n", "错误 类型错误：「左移」需要整数，但收到「2.0」（小数）"},
      {"右移", "打印(右移(16, 2), 右移(-5, 1), 右移(-1, 1000), 右移(5, 1000), 右移(5, 1000000))\n", "4 -3 -1 0 0\n"},
      {"右移 at the limits", LIMITS "打印(右移(大, 126), 右移(小, 127), 右移(小, 128), 右移(大, 127))\n", "1 -1 -1 0\n"},
      {"右移 by a negative count", "右移(1, -1)\n", "错误 类型错误：「右移」的位数不能是负数（收到 -1）"},
      {"右移 by too large a count", "右移(-1, 1000001)\n", "错误 类型错误：「右移」的位数太大（收到 1000001，上限 1000000）"},
      {"右移 of a float", "右移(1.0, 1)\n", "错误 类型错误：「右移」需要整数，但收到「1.0」（小数）"},
      {"右移 of a boolean count", "右移(4, 真)\n", "错误 类型错误：「右移」需要整数，但收到「真」（布尔）"},
      {"右移 argument count", "右移(1)\n", "错误 类型错误：「右移」需要 2 个参数，但传了 1 个"},
  };
  expect_outputs(cases);
}

// ---- argument checks, contexts, assertions and classes ----------------------

TEST(BuiltinScripts, AnnotatedParameters) {
  // Nothing is converted: 3 is refused for 小数 and 3.0 for 整数, though an exact decimal passes for
  // 小数. Annotations such as a class name or 精确小数 are not enforced and let everything through. The
  // value that ends up in the parameter is checked, whether it came by position, by keyword or
  // from a default, and before the body runs. Called directly, 检查实参 takes names and annotations in
  // turn, then the values, then the function's name; a name without annotation, a missing value or
  // a first argument that is no list is passed over.
  const ScriptCase cases[] = {
      {"accepted values", "函数 f(a: 整数, b: 文本, c: 列表):\n    返回 a\n打印(f(1, \"x\", []))\n", "1\n"},
      {"a float for 整数", "函数 f(n: 整数):\n    返回 n\nf(3.0)\n",
       "错误 类型错误：函数「f」的参数「n」要求是「整数」，但传进来的是「小数」"},
      {"an integer for 小数", "函数 f(x: 小数):\n    返回 x\nf(3)\n",
       "错误 类型错误：函数「f」的参数「x」要求是「小数」，但传进来的是「整数」"},
      {"a boolean for 整数", "函数 f(n: 整数):\n    返回 n\nf(真)\n",
       "错误 类型错误：函数「f」的参数「n」要求是「整数」，但传进来的是「布尔」"},
      {"an exact decimal for 小数", "函数 f(x: 小数):\n    返回 x\n打印(f(精确(\"1.5\")), f(2.5))\n", "1.5 2.5\n"},
      {"布尔, 字典, 集合",
       "函数 f(b: 布尔, c: 字典, d: 集合):\n    返回 1\n打印(f(假, {}, 集合()))\nf(假, {}, [])\n",
       "1\n错误 类型错误：函数「f」的参数「d」要求是「集合」，但传进来的是「列表」"},
      {"only annotated parameters are checked",
       "函数 f(a, b: 文本, c):\n    返回 a\n打印(f([], \"x\", 1))\nf(1, 2, 3)\n",
       "[]\n错误 类型错误：函数「f」的参数「b」要求是「文本」，但传进来的是「整数」"},
      {"a class name accepts everything",
       "类 点:\n    函数 g(自己):\n        返回 1\n函数 f(p: 点, q: 精确小数):\n    返回 类型(p)\n打印(f(5, \"x\"))\n",
       "整数\n"},
      {"defaults are checked too", "函数 f(n: 整数 = \"零\"):\n    返回 n\n打印(f(1))\nf()\n",
       "1\n错误 类型错误：函数「f」的参数「n」要求是「整数」，但传进来的是「文本」"},
      {"keyword arguments are checked", "函数 f(a, n: 整数):\n    返回 n\nf(n=1.5, a=1)\n",
       "错误 类型错误：函数「f」的参数「n」要求是「整数」，但传进来的是「小数」"},
      {"a parameter captured by a closure",
       "函数 f(n: 整数):\n    函数 g():\n        返回 n\n    返回 g()\n打印(f(3))\nf(\"x\")\n",
       "3\n错误 类型错误：函数「f」的参数「n」要求是「整数」，但传进来的是「文本」"},
      {"an inline function", "h = 函数(x: 整数): x * 2\n打印(h(2))\nh(2.0)\n",
       "4\n错误 类型错误：函数「匿名函数」的参数「x」要求是「整数」，但传进来的是「小数」"},
      {"methods name the method", "类 点:\n    函数 移(自己, d: 整数):\n        返回 d\n打印(点().移(2))\n点().移(\"2\")\n",
       "2\n错误 类型错误：函数「移」的参数「d」要求是「整数」，但传进来的是「文本」"},
      {"the check runs before the body", "函数 f(n: 整数):\n    打印(\"体\")\n尝试:\n    f(\"x\")\n捕获 类型错误:\n    打印(\"接住\")\n",
       "接住\n"},
      // 空 and 函数 are keywords, so no annotation can name them; the check
      // knows them all the same.
      {"检查实参 called directly",
       "打印(检查实参(1, 2, \"f\"), 检查实参([\"x\", \"整数\", \"y\"], [1, \"a\"], \"g\"), 检查实参([\"x\", \"整数\"], [], \"g\"))\n"
       "检查实参([\"x\", \"整数\"], [\"a\", 1], \"g\")\n",
       "空 空 空\n错误 类型错误：函数「g」的参数「x」要求是「整数」，但传进来的是「文本」"},
      {"检查实参 for 空", "打印(检查实参([\"a\", \"空\"], [空], \"f\"))\n检查实参([\"a\", \"空\"], [0], \"f\")\n",
       "空\n错误 类型错误：函数「f」的参数「a」要求是「空」，但传进来的是「整数」"},
      {"检查实参 for 函数: callables pass",
       "类 点:\n    函数 g(自己):\n        返回 1\n函数 h():\n    返回 1\nfs = [打印, 点, 值错误, 点().g, [].追加, h, 函数(x): x]\n"
       "打印(检查实参([\"a\", \"函数\"] * 7, fs, \"调\"))\n检查实参([\"a\", \"函数\"], [点()], \"调\")\n",
       "空\n错误 类型错误：函数「调」的参数「a」要求是「函数」，但传进来的是「点 实例」"},
      {"检查实参 reads annotations by their display text", "打印(检查实参([\"a\", [1]], [5], \"f\"))\n打印(检查实参([1, 2], [3], 4))\n",
       "空\n空\n"},
      {"检查实参 argument count", "检查实参([], [])\n", "错误 类型错误：「检查实参」需要 3 个参数，但传了 2 个"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, Contexts) {
  // The block is bound to what 进入 returns, or to the object itself if only 退出 or 关闭 exists.
  // Leaving by an error, a 返回 or a 中断 still runs 退出, and for a 返回 this happens before the caller
  // gets the value, so "退出" is printed before "值". If 进入 fails, nothing was entered and 退出 is not
  // run. The methods are looked up on the class, so a field named 退出 does not count. Only entering
  // refuses an unsuitable value: 退出上下文(5) simply returns 空.
  const ScriptCase cases[] = {
      {"进入 and 退出 around the block",
       "类 资源:\n    函数 进入(自己):\n        打印(\"进入\")\n        返回 \"句柄\"\n    函数 退出(自己):\n        打印(\"退出\")\n"
       "用 资源() 为 r:\n    打印(\"里面\", r)\n打印(\"后\")\n",
       "进入\n里面 句柄\n退出\n后\n"},
      {"退出 without 进入 binds the object itself",
       "类 资源:\n    函数 退出(自己):\n        打印(\"退出\")\n用 资源() 为 r:\n    打印(类型(r))\n", "资源 实例\n退出\n"},
      {"关闭 without 退出",
       "类 资源:\n    函数 关闭(自己):\n        打印(\"关闭\")\n用 资源() 为 r:\n    打印(\"里面\")\n", "里面\n关闭\n"},
      {"退出 is preferred to 关闭",
       "类 资源:\n    函数 退出(自己):\n        打印(\"退出\")\n    函数 关闭(自己):\n        打印(\"关闭\")\n"
       "用 资源() 为 r:\n    打印(\"里面\")\n",
       "里面\n退出\n"},
      {"退出 runs when the block raises, and the error goes on",
       "类 资源:\n    函数 退出(自己):\n        打印(\"退出\")\n尝试:\n    用 资源() 为 r:\n        抛出 值错误(\"坏了\")\n"
       "捕获 值错误 为 e:\n    打印(\"接住\", e.消息)\n",
       "退出\n接住 坏了\n"},
      {"退出 runs on a return",
       "类 资源:\n    函数 退出(自己):\n        打印(\"退出\")\n函数 f():\n    用 资源() 为 r:\n        返回 \"值\"\n打印(f())\n",
       "退出\n值\n"},
      {"退出 runs on a break",
       "类 资源:\n    函数 退出(自己):\n        打印(\"退出\")\n遍历 i 在 [1, 2]:\n    用 资源() 为 r:\n        中断\n打印(\"后\")\n",
       "退出\n后\n"},
      {"an error of 进入 skips the block and 退出",
       "类 资源:\n    函数 进入(自己):\n        抛出 值错误(\"进不去\")\n    函数 退出(自己):\n        打印(\"退出\")\n"
       "用 资源() 为 r:\n    打印(\"里面\")\n",
       "错误 值错误：进不去"},
      {"an error of 退出 is the statement's error",
       "类 资源:\n    函数 退出(自己):\n        抛出 值错误(\"出不来\")\n用 资源() 为 r:\n    打印(\"里面\")\n",
       "里面\n错误 值错误：出不来"},
      {"a value without the methods", "用 5 为 x:\n    打印(x)\n",
       "错误 类型错误：「整数」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法"},
      {"an instance without the methods", ITERABLES "用 普通() 为 x:\n    打印(x)\n",
       "错误 类型错误：「普通 实例」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法"},
      {"fields are not methods",
       "类 资源:\n    函数 初始化(自己):\n        自己.退出 = 打印\n用 资源() 为 x:\n    打印(x)\n",
       "错误 类型错误：「资源 实例」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法"},
      {"the builtins called directly",
       "类 资源:\n    函数 进入(自己):\n        返回 7\n打印(进入上下文(资源()), 退出上下文(5), 退出上下文(资源()))\n",
       "7 空 空\n"},
      {"进入上下文 of a text", "进入上下文(\"a\")\n",
       "错误 类型错误：「文本」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法"},
      {"argument count", "退出上下文()\n", "错误 类型错误：「退出上下文」需要 1 个参数，但传了 0 个"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, Assert) {
  // The condition follows truth as in 如果-like tests: 0, 空 and [] fail, while [0] passes because
  // the list has an item. A passing call returns 空 and ignores its message. A failing one turns
  // the message into display form, so 3 and [1, 'a'] are valid messages, and without one the text
  // is 条件不成立.
  const ScriptCase cases[] = {
      {"true conditions pass", "打印(断言(真), 断言([0]), 断言(\"a\", \"不会\"), 断言(0.5))\n", "空 空 空 空\n"},
      {"a false condition", "断言(0)\n", "错误 断言错误：条件不成立"},
      {"an empty list", "断言([])\n", "错误 断言错误：条件不成立"},
      {"the message in display form", "断言(假, 3)\n", "错误 断言错误：3"},
      {"a text message", "断言(1 > 2, \"一不大于二\")\n", "错误 断言错误：一不大于二"},
      {"a list message", "断言(空, [1, \"a\"])\n", "错误 断言错误：[1, 'a']"},
      {"caught by 断言错误 and by 异常",
       "尝试:\n    断言(假, \"x\")\n捕获 断言错误 为 e:\n    打印(e.类型, e.消息)\n"
       "尝试:\n    断言(假)\n捕获 异常 为 e:\n    打印(e.消息)\n",
       "断言错误 x\n条件不成立\n"},
      {"argument count", "断言()\n", "错误 类型错误：「断言」需要 1 到 2 个参数，但传了 0 个"},
      {"three arguments", "断言(1, 2, 3)\n", "错误 类型错误：「断言」需要 1 到 2 个参数，但传了 3 个"},
  };
  expect_outputs(cases);

  // The code does not appear in the output, so it is read from the run itself. It is the same
  // E2008 that raising 断言错误 by hand gives in the test of the exception types.
  ScriptRun r = run_source("断言(假)\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().code, "E2008");
}

TEST(BuiltinScripts, IsInstance) {
// Three classes in a line, 动物, 狗 and 小狗, so that a base two steps up can be tested as well as a
// direct one. The literal is joined to the script that follows it by the preprocessor's
// neighbour-literal rule, and the macro is undefined after the table because no other test uses
// it.
#define ANIMALS                                                                                  \
  "类 动物:\n    函数 叫(自己):\n        返回 1\n类 狗 继承 动物:\n    函数 叫(自己):\n        返回 2\n" \
  "类 小狗 继承 狗:\n    函数 玩(自己):\n        返回 3\n"
  // The test walks from the instance's class up through its bases and compares the classes
  // themselves, not their names: after 甲 is defined a second time, an instance of the old class is
  // no instance of the new one. The second argument is examined first, so 是实例(5, 5) is an error,
  // while 是实例(5, 动物) is just 假. The class 动物 is itself no instance of 动物.
  const ScriptCase cases[] = {
      {"own class and bases, not derived classes",
       ANIMALS "打印(是实例(小狗(), 小狗), 是实例(小狗(), 狗), 是实例(小狗(), 动物), 是实例(动物(), 狗), 是实例(狗(), 动物))\n",
       "真 真 真 假 真\n"},
      {"non-instances are never instances", ANIMALS "打印(是实例(5, 动物), 是实例(动物, 动物), 是实例(空, 狗))\n",
       "假 假 假\n"},
      {"two classes with the same name are different classes",
       "类 甲:\n    函数 f(自己):\n        返回 1\n旧 = 甲\n类 甲:\n    函数 f(自己):\n        返回 2\n"
       "打印(是实例(旧(), 甲), 是实例(甲(), 甲), 是实例(旧(), 旧))\n",
       "假 真 真\n"},
      {"an exception type as the second argument", ANIMALS "是实例(狗(), 值错误)\n",
       "错误 类型错误：「是实例」的第二个参数要是一个类，但给的是「异常类型」"},
      {"the second argument is tested first", "是实例(5, 5)\n",
       "错误 类型错误：「是实例」的第二个参数要是一个类，但给的是「整数」"},
      {"an instance as the second argument", ANIMALS "是实例(狗(), 动物())\n",
       "错误 类型错误：「是实例」的第二个参数要是一个类，但给的是「动物 实例」"},
      {"argument count", ANIMALS "是实例(狗())\n", "错误 类型错误：「是实例」需要 2 个参数，但传了 1 个"},
  };
#undef ANIMALS
  expect_outputs(cases);
}

TEST(BuiltinScripts, Super) {
  // 超 starts from the class that defines the method, not from the class of the instance. For 丙(),
  // which inherits 初始化 from 乙, starting from 丙 would find 乙's 初始化 again and call it without end;
  // starting from 乙 finds that of 甲. In the chain limit case, 造(63) puts 63 classes below 丙, which
  // makes 丙 the 64th looked at and still found; with 造(64) it is the 65th, and 超 fails although f
  // itself was found. The last case fails before running, so its error has no kind.
  const ScriptCase cases[] = {
      {"a chain of three classes",
       "类 甲:\n    函数 名(自己):\n        返回 \"甲\"\n类 乙 继承 甲:\n    函数 名(自己):\n        返回 \"乙\" + 超().名()\n"
       "类 丙 继承 乙:\n    函数 名(自己):\n        返回 \"丙\" + 超().名()\n打印(丙().名(), 乙().名())\n",
       "丙乙甲 乙甲\n"},
      {"an inherited method calling 超 finds its own class's base",
       "类 甲:\n    函数 初始化(自己):\n        自己.层 = [\"甲\"]\n类 乙 继承 甲:\n    函数 初始化(自己):\n        超().初始化()\n"
       "        自己.层.追加(\"乙\")\n类 丙 继承 乙:\n    函数 f(自己):\n        返回 1\n打印(丙().层)\n",
       "['甲', '乙']\n"},
      {"超 in a class without a base",
       "类 甲:\n    函数 f(自己):\n        返回 超().f()\n甲().f()\n",
       "错误 类型错误：类「甲」没有基类，用不了「超()」——它用来调基类的方法"},
      {"a method the bases lack",
       "类 甲:\n    函数 f(自己):\n        返回 1\n类 乙 继承 甲:\n    函数 g(自己):\n        返回 超().没有()\n乙().g()\n",
       "错误 类型错误：基类「甲」里没有「没有」"},
      {"a method taken from the class and called on a non-instance",
       "类 甲:\n    函数 f(自己):\n        返回 1\n类 乙 继承 甲:\n    函数 f(自己):\n        返回 超().f()\n乙.f(5)\n",
       "错误 类型错误：「超()」只能用在自己的方法里（第一参数该是实例，现在拿到的是「整数」）"},
      {"a method called on an instance of an unrelated class",
       "类 甲:\n    函数 f(自己):\n        返回 1\n类 乙 继承 甲:\n    函数 f(自己):\n        返回 超().f()\n"
       "类 丙:\n    函数 f(自己):\n        返回 3\n乙.f(丙())\n",
       "错误 类型错误：「超()」找不到定义类「乙」——它不在「丙」的继承链上"},
      {"超 in a function nested in a method",
       "类 甲:\n    函数 f(自己):\n        返回 \"甲f\"\n类 乙 继承 甲:\n    函数 f(自己):\n        函数 内():\n"
       "            返回 超().f()\n        返回 内() + \"!\"\n打印(乙().f())\n",
       "甲f!\n"},
      {"the proxy", "类 甲:\n    函数 f(自己):\n        返回 1\n类 乙 继承 甲:\n    函数 g(自己):\n        返回 超()\n"
       "打印(乙().g(), 类型(乙().g()))\n",
       "<超 乙> 其他\n"},
      {"a base that is no class fails the class statement",
       "基 = 5\n类 乙 继承 基:\n    函数 f(自己):\n        返回 超().f()\n乙().f()\n",
       "错误 类型错误：「5」不是类，不能继承（它是「整数」）"},
      // The class chain is looked at for at most 64 records, starting with
      // the instance's own class.
      {"the chain limit",
       "类 甲:\n    函数 f(自己):\n        返回 \"甲\"\n类 丙 继承 甲:\n    函数 f(自己):\n        返回 \"丙\" + 超().f()\n"
       "函数 造(层数):\n    当前 = 丙\n    循环 层数 次:\n        类 子 继承 当前:\n            函数 g(自己):\n"
       "                返回 1\n        当前 = 子\n    返回 当前\n打印(造(63)().f())\n造(64)().f()\n",
       "丙甲\n错误 类型错误：「超()」找不到定义类「丙」——它不在「子」的继承链上"},
      {"超 outside a method is refused by the frontend", "超(5, \"甲\")\n",
       "错误 这里出现了意外的内容：「超()」只能在类的方法里用（用它调基类的同名方法）"},
  };
  expect_outputs(cases);
}

// ---- exception types -----------------------------------------------------------

TEST(BuiltinScripts, ExceptionTypes) {
  // Goes with the list of codes below by position: the two must keep the same order and length,
  // because the loop takes its bound from this one alone.
  const char* kinds[] = {"异常", "运行期错误", "类型错误", "值错误", "索引错误", "键错误", "除零错误", "文件错误", "断言错误"};
  // A null entry means that the kind has no code, which is the case for 运行期错误 only.
  const char* codes[] = {"E2009", nullptr, "E2002", "E2005", "E2003", "E2004", "E2001", "E2007", "E2008"};
  for (size_t i = 0; i < std::size(kinds); ++i) {
    // A std::string, so that the scripts and expected texts below can be put together with +; two
    // plain character pointers cannot be added.
    const std::string k = kinds[i];
    // Raised from a call of the type, uncaught: kind, message and code.
    ScriptRun r = run_source("抛出 " + k + "(\"消息" + k + "\")\n");
    ASSERT_FALSE(r.status.ok()) << k;
    EXPECT_EQ(r.error().kind, k);
    EXPECT_EQ(r.error().message, "消息" + k);
    // The null entry has to be told apart before the comparison, which would otherwise read a text
    // through a null pointer. For it the test demands that no code is set at all.
    if (codes[i])
      EXPECT_EQ(r.error().code, codes[i]) << k;
    else
      EXPECT_FALSE(r.error().code.has_value()) << k;
    // A value of the type: its fields, caught by its own type.
    EXPECT_EQ(output_of("e = " + k + "(\"坏了\")\n打印(类型(" + k + "), 类型(e), e.类型, e.消息)\n尝试:\n    抛出 e\n捕获 " + k +
                        " 为 x:\n    打印(\"接住\", x.消息)\n"),
              "异常类型 异常 " + k + " 坏了\n接住 坏了\n")
        << k;
    // The type raised by itself carries an empty message.
    EXPECT_EQ(output_of("抛出 " + k + "\n"), "错误 " + k + "：") << k;
  }

  // The first argument of an exception type becomes the message in display form, so [1, "a"] gives
  // [1, 'a'], and 值错误(1, 2) has the message 1. 异常 in a 捕获 clause matches the other kinds too, but
  // the value caught keeps its own kind in e.类型. A clause of a different kind leaves the error to
  // the next 尝试 outside it.
  const ScriptCase cases[] = {
      {"no argument gives an empty message, further ones are ignored",
       "打印(长度(值错误().消息), 值错误(1, 2).消息, 值错误([1, \"a\"]).消息)\n", "0 1 [1, 'a']\n"},
      {"异常 catches every kind",
       "遍历 t 在 [类型错误, 键错误, 除零错误]:\n    尝试:\n        抛出 t(\"x\")\n    捕获 异常 为 e:\n        打印(e.类型)\n",
       "类型错误\n键错误\n除零错误\n"},
      {"a clause of another kind lets the error through",
       "尝试:\n    尝试:\n        抛出 类型错误(\"内\")\n    捕获 值错误:\n        打印(\"不该到这\")\n捕获 类型错误 为 e:\n"
       "    打印(\"外层接住\", e.消息)\n",
       "外层接住 内\n"},
      {"errors of builtins carry their kind", "尝试:\n    整数(\"x\")\n捕获 值错误 为 e:\n    打印(e.类型)\n", "值错误\n"},
      {"keywords refused", "值错误(消息=\"x\")\n", "错误 类型错误：异常类型暂不支持命名参数（消息）—— 请改用位置参数"},
      {"an exception type is no class for 是实例", "是实例(值错误(\"x\"), 值错误)\n",
       "错误 类型错误：「是实例」的第二个参数要是一个类，但给的是「异常类型」"},
  };
  expect_outputs(cases);
}

// ---- 打开 --------------------------------------------------------------------

TEST(BuiltinScripts, OpenArguments) {
  // The cases that name "x" do not depend on such a file: a bad mode or a keyword is refused
  // before the path matters, so the error is about the argument and not about a missing file. The
  // missing path lies in a directory that does not exist, and the message repeats it as given.
  const ScriptCase cases[] = {
      {"a path that is no text", "打开(5)\n", "错误 类型错误：「打开」的第一个参数要是文件路径，得到了「整数」"},
      {"a mode that is no text", "打开(\"x\", 1)\n", "错误 类型错误：「打开」的第二个参数（模式）要是文本，得到了「整数」"},
      {"an unknown mode", "打开(\"x\", \"rw\")\n",
       "错误 类型错误：不认识的打开模式「rw」，可用：读、写、追加、读写（也认 r/w/a/r+/w+/a+）"},
      {"a missing file", "打开(\"/不存在的目录/文件.txt\")\n", "错误 文件错误：找不到文件或目录：/不存在的目录/文件.txt"},
      {"argument count", "打开()\n", "错误 类型错误：「打开」需要 1 到 2 个参数，但传了 0 个"},
      {"keywords refused", "打开(\"x\", 模式=\"写\")\n",
       "错误 类型错误：宿主上「打开」暂不支持命名参数（模式）—— 请改用位置参数"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, OpenWithContext) {
  const test::TempDir dir;
  const std::string path = dir / "open.txt";
  // The path goes into the script as it is, between quotes, so it must hold no quote or backslash
  // that the script's own text rules would read differently.
  const std::string p = "路径 = \"" + path + "\"\n";
  // 写行 adds a line end and 写 does not, yet 读所有行 returns both lines without one. The name f
  // outlives its 用 block but the file does not: the block closes it, so the read after it fails
  // with an error that names the file.
  EXPECT_EQ(output_of(p + "用 打开(路径, \"写\") 为 f:\n    f.写行(\"第一行\")\n    f.写(\"第二行\")\n"
                          "用 打开(路径) 为 f:\n    打印(类型(f), f.读所有行())\n打印(f.读())\n"),
            "文件 ['第一行', '第二行']\n错误 值错误：文件「" + path + "」已经关闭了，不能再「读」");
  // A failed expectation above does not leave the test, so the file is removed in that case too,
  // and before dir is destroyed at the end of the scope.
  std::remove(path.c_str());
}

// ---- keyword arguments --------------------------------------------------------

TEST(BuiltinScripts, KeywordArguments) {
  // Library functions and user functions bind keywords; builtins, classes, exception types and the
  // methods of built-in values refuse them. Library binding reports too many positions before an
  // unknown name, so 转文本([1], 2, 3, 宽度=1) speaks of 3 arguments. The user functions have rules of
  // their own: g(1, a=2) does not complain of a value given twice but lets the keyword replace the
  // 1 and then lacks b. The last case makes refused calls in the middle of a list and of an
  // argument list, where values already computed, such as "a", must survive.
  const ScriptCase cases[] = {
      {"library function by keyword", "导入 json\n打印(json.转文本(对象=[1, {\"a\": 空}], 缩进=2))\n",
       "[\n  1,\n  {\n    \"a\": null\n  }\n]\n"},
      {"keywords in any order, after positions",
       "导入 json\n打印(json.转文本(缩进=1, 对象=[1]))\n打印(json.转文本([2], 缩进=空))\n", "[\n 1\n]\n[2]\n"},
      {"through an alias of the module", "导入 json 为 j\n打印(j.解析(文本=\"[1, 2]\"))\n", "[1, 2]\n"},
      {"through a function value", "导入 json\nf = json.转文本\n打印(f(对象=真))\n", "true\n"},
      {"a missing required parameter", "导入 json\njson.转文本(缩进=2)\n",
       "错误 类型错误：函数「json.转文本」缺少必填参数「对象」"},
      {"a parameter given twice", "导入 json\njson.转文本([1], 对象=[2])\n",
       "错误 类型错误：函数「json.转文本」的参数「对象」被给了两次"},
      {"a keyword given twice", "导入 json\njson.解析(文本=\"1\", 文本=\"2\")\n",
       "错误 类型错误：函数「json.解析」的参数「文本」被给了两次"},
      {"an unknown keyword", "导入 json\njson.转文本([1], 宽度=2)\n",
       "错误 类型错误：函数「json.转文本」没有名为「宽度」的参数（可用：对象、缩进）"},
      {"too many positions with a keyword", "导入 json\njson.转文本([1], 2, 3, 缩进=1)\n",
       "错误 类型错误：函数「json.转文本」最多接受 2 个参数，但传了 3 个"},
      {"the first failing step wins", "导入 json\njson.转文本([1], 2, 3, 宽度=1)\n",
       "错误 类型错误：函数「json.转文本」最多接受 2 个参数，但传了 3 个"},
      {"a required parameter after the given ones", "导入 json\njson.写文件(缩进=2, 路径=\"x\")\n",
       "错误 类型错误：函数「json.写文件」缺少必填参数「对象」"},
      {"a builtin", "长度(对象=[1])\n", "错误 类型错误：宿主上「长度」暂不支持命名参数（对象）—— 请改用位置参数"},
      {"a class, though 初始化 has the parameter",
       "类 点:\n    函数 初始化(自己, x):\n        自己.x = x\n点(x=1)\n",
       "错误 类型错误：类「点」暂不支持命名参数（x）—— 请改用位置参数"},
      {"an exception type", "键错误(消息=\"k\", 代码=1)\n",
       "错误 类型错误：异常类型暂不支持命名参数（消息、代码）—— 请改用位置参数"},
      {"a method of a built-in value", "xs = []\nxs.追加(值=1)\n",
       "错误 类型错误：这个方法暂不支持命名参数（值）—— 请改用位置参数"},
      {"a user method binds them",
       "类 点:\n    函数 移(自己, dx, dy=0):\n        返回 [dx, dy]\np = 点()\n打印(p.移(dy=2, dx=1), p.移(3))\n",
       "[1, 2] [3, 0]\n"},
      {"user functions bind them, collecting the rest",
       "函数 f(a, b=1, *余, **选项):\n    返回 [a, b, 余, 选项]\n打印(f(5, 6, 7, x=8), f(b=2, a=1))\n",
       "[5, 6, [7], {'x': 8}] [1, 2, [], {}]\n"},
      {"user function: too many", "函数 g(a, b):\n    返回 a\ng(1, 2, 3, c=4)\n",
       "错误 类型错误：函数「g」需要 2 个参数，但传了 4 个"},
      {"user function: a keyword replaces a position", "函数 g(a, b):\n    返回 a\ng(1, a=2)\n",
       "错误 类型错误：函数「g」缺少参数：b"},
      {"user function: an unknown keyword", "函数 g(a, b):\n    返回 a\ng(z=1)\n", "错误 类型错误：函数「g」没有叫「z」的参数"},
      {"a refused call inside an expression leaves the caller's values in place",
       "导入 json\n类 点:\n    函数 初始化(自己, y):\n        自己.y = y\n"
       "函数 试(f):\n    尝试:\n        返回 [1, 2, f()]\n    捕获 类型错误 为 e:\n        返回 \"接住\"\n"
       "打印(\"a\", 试(函数(): json.转文本(1, 坏=1)), 试(函数(): 长度(x=1)), 试(函数(): 点(y=1)),"
       " 试(函数(): 值错误(y=1)), 试(函数(): [].追加(y=1)), \"b\")\n",
       "a 接住 接住 接住 接住 接住 b\n"},
  };
  expect_outputs(cases);
}

TEST(BuiltinScripts, KeywordArgumentsWriteAFile) {
  const test::TempDir dir;
  // Both scripts below use this path, and their order matters: the first expects that the file
  // does not exist, the second creates it.
  const std::string path = dir / "kw.json";
  const std::string p = "导入 json\n路径 = \"" + path + "\"\n";
  // A refused binding calls nothing: the file is not written.
  EXPECT_EQ(output_of(p + "尝试:\n    json.写文件(路径, [1], 多余=1)\n捕获 类型错误 为 e:\n    打印(e.消息)\n打开(路径)\n"),
            "函数「json.写文件」没有名为「多余」的参数（可用：路径、对象、缩进）\n错误 文件错误：找不到文件或目录：" + path);
  // The keywords come in reverse order, and 路径=路径 has the parameter's name on the left and the
  // script's variable on the right. The value is read back once as data and once as raw text, so
  // the indent of 2 is checked as well. The last line feed comes from 打印, not from the file.
  EXPECT_EQ(output_of(p + "json.写文件(缩进=2, 对象={\"a\": [1]}, 路径=路径)\n打印(json.读文件(路径=路径))\n"
                          "用 打开(路径) 为 f:\n    打印(f.读())\n"),
            "{'a': [1]}\n{\n  \"a\": [\n    1\n  ]\n}\n");
  // Reached after a mismatch as well, since the expectations above do not end the test.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tovik::test
