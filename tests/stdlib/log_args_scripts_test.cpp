// The 日志 and 参数 modules as scripts meet them: the log lines and their
// threshold, the parser's declarations, usage text and both forms of parse,
// and the state each keeps per thread. Every script runs on a thread of its
// own, so it starts from the defaults and an empty parser registry.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "script_run.h"
#include "stdlib_calls.h"

namespace tovik::test {
namespace {

// A line prints when its level stands at or above the threshold in the order 调试, 信息, 警告, 错误, 静默.
// With the threshold at 错误, the four calls 1 to 4 leave only "[错误] 4"; 静默 ranks above 错误, so even
// that line is dropped.
TEST(LogScripts, LinesAndThreshold) {
  // An empty prefix removes its space as well, while 空 is turned into the text 空 and shown. A row
  // that ends in an uncaught error expects the error text without a closing line feed.
  const ScriptCase cases[] = {
      {"the defaults", "日志.信息(\"启动\", 3)\n日志.调试(\"看不见\")\n打印(日志.取级别())\n", "[信息] 启动 3\n信息\n"},
      {"a prefix", "日志.设前缀(\"服务\")\n日志.警告(\"慢\")\n日志.设前缀(\"\")\n日志.警告(\"快\")\n",
       "服务 [警告] 慢\n[警告] 快\n"},
      {"空 as the prefix", "日志.设前缀(空)\n日志.错误(1)\n", "空 [错误] 1\n"},
      {"no arguments", "日志.错误()\n", "[错误]\n"},
      {"display texts", "日志.信息(\"文本\", [\"a\", 1], {\"k\": 空}, 1.0)\n", "[信息] 文本 ['a', 1] {'k': 空} 1.0\n"},
      {"an instance is not shown through its 文本 method",
       "类 点：\n    函数 文本(自身)：\n        返回 \"点!\"\n日志.信息(新建 点())\n", "[信息] <点 实例>\n"},
      {"level 错误",
       "日志.设级别(\"错误\")\n日志.调试(1)\n日志.信息(2)\n日志.警告(3)\n日志.错误(4)\n", "[错误] 4\n"},
      {"level 调试", "日志.设级别(\"调试\")\n日志.调试(1)\n日志.信息(2)\n", "[调试] 1\n[信息] 2\n"},
      {"level 静默", "日志.设级别(\"静默\")\n日志.错误(4)\n打印(日志.取级别())\n", "静默\n"},
      {"the levels", "打印(日志.级别们())\n", "['调试', '信息', '警告', '错误', '静默']\n"},
      {"an unknown level keeps the old one",
       "日志.设级别(\"警告\")\n尝试：\n    日志.设级别(\"严重\")\n捕获 值错误 为 e：\n    打印(e.消息)\n打印(日志.取级别())\n",
       "不认识级别「严重」，可用的有：调试、信息、警告、错误、静默\n警告\n"},
      {"a number as the level", "日志.设级别(20)\n", "错误 值错误：不认识级别「20」，可用的有：调试、信息、警告、错误、静默"},
      {"the setters count their arguments", "日志.设级别()\n", "错误 类型错误：函数「设级别」需要 1 个参数，但传了 0 个"},
      {"a second import keeps the state", "日志.设前缀(\"甲\")\n导入 日志\n日志.信息(1)\n", "甲 [信息] 1\n"},
  };
  // Level and prefix outlive a script, so rows sharing a thread would disturb each other: the
  // level 警告 left by the unknown-level row would swallow the 信息 line of the last one.
  expect_outputs_on_fresh_threads(cases, "导入 日志\n");
}

TEST(LogScripts, StateBelongsToTheThread) {
  using tovik::testing::call_shown;
  ASSERT_EQ(call_shown("日志", "设级别", {Value::text("错误")}), "空");
  std::string elsewhere;
  // The join has to come before the read of elsewhere, which the thread writes through a
  // reference.
  std::thread([&] { elsewhere = call_shown("日志", "取级别", {}); }).join();
  EXPECT_EQ(elsewhere, "信息");
  // An EXPECT, not an ASSERT, so that a mismatch still reaches the reset below.
  EXPECT_EQ(call_shown("日志", "取级别", {}), "错误");
  // Back to the default, since later tests in this process run on the same thread and would
  // inherit 错误.
  ASSERT_EQ(call_shown("日志", "设级别", {Value::text("信息")}), "空");
}

// Put in front of each script below. The order of declaration shows in the results: 详细 comes
// before 输出 in the parsed dictionary, the usage text and the list of known options.
constexpr const char* kToolParser =
    "导入 参数\n"
    "令 p = 参数.新建(\"工具\", \"处理文件\")\n"
    "参数.标志(p, \"详细\", \"多说点\")\n"
    "参数.选项(p, \"输出\", \"out.txt\", \"写到哪\")\n";

// An option takes the next word whatever it looks like, so "--输出", "--详细" stores the text "--详细",
// and the last of several values wins. Of the words left over, the first non-empty one becomes 命令
// and the rest go to 位置; after "--" they all go to 位置, leaving 命令 empty.
TEST(ArgsScripts, ParsingAgainstAParser) {
  // The usage column is measured in characters, not display width: "--详细" is 4 and gets 9 spaces,
  // "--输出 <值>" is 8 and gets 5.
  const ScriptCase cases[] = {
      {"switch, value, command and positional", "打印(参数.解析(p, [\"--详细\", \"--输出\", \"a.txt\", \"构建\", \"x\"]))\n",
       "{'详细': 真, '输出': 'a.txt', '命令': '构建', '位置': ['x']}\n"},
      {"name=value", "打印(参数.解析(p, [\"--输出=b.txt\"]))\n", "{'详细': 假, '输出': 'b.txt', '命令': '', '位置': []}\n"},
      {"an empty value after =", "打印(参数.解析(p, [\"--输出=\"])[\"输出\"] == \"\")\n", "真\n"},
      {"-- ends the options", "打印(参数.解析(p, [\"--\", \"--详细\"]))\n",
       "{'详细': 假, '输出': 'out.txt', '命令': '', '位置': ['--详细']}\n"},
      {"a single dash is a word", "打印(参数.解析(p, [\"-v\", \"run\"]))\n",
       "{'详细': 假, '输出': 'out.txt', '命令': '-v', '位置': ['run']}\n"},
      {"the value is taken as it is", "打印(参数.解析(p, [\"--输出\", 5, \"--输出\", \"--详细\"])[\"输出\"])\n", "--详细\n"},
      {"a value that is no text stays what it is", "打印(类型(参数.解析(p, [\"--输出\", 5])[\"输出\"]))\n", "整数\n"},
      {"an empty word is no command", "打印(参数.解析(p, [\"\", \"跑\", 3])[\"命令\"], 参数.解析(p, [\"\", \"跑\", 3])[\"位置\"])\n",
       "跑 [3]\n"},
      {"a text is taken character by character", "打印(参数.解析(p, \"ab\"))\n",
       "{'详细': 假, '输出': 'out.txt', '命令': 'a', '位置': ['b']}\n"},
      {"a missing value", "参数.解析(p, [\"--输出\"])\n", "错误 运行期错误：「--输出」后面要跟一个值"},
      {"a value for a switch", "参数.解析(p, [\"--详细=1\"])\n", "错误 运行期错误：「--详细」是个开关，不该给值"},
      {"an unknown option", "参数.解析(p, [\"--快\"])\n",
       "错误 运行期错误：不认识选项「--快」。已声明的有：--详细、--输出\n（敲错了？跑 `--帮助` 看用法）"},
      {"an unknown option with a value", "参数.解析(p, [\"--快=1\"])\n",
       "错误 运行期错误：不认识选项「--快」。已声明的有：--详细、--输出\n（敲错了？跑 `--帮助` 看用法）"},
      {"--帮助 is no special word", "参数.解析(p, [\"--帮助\"])\n",
       "错误 运行期错误：不认识选项「--帮助」。已声明的有：--详细、--输出\n（敲错了？跑 `--帮助` 看用法）"},
      {"the word list must be a sequence", "参数.解析(p, 5)\n", "错误 类型错误：「5」不能当序列用，需要列表、文本、集合或字典"},
      {"the usage text",
       "打印(参数.用法(p))\n",
       "用法：工具 [命令] [选项]\n  处理文件\n选项：\n  --详细         多说点\n  --输出 <值>     写到哪（默认 out.txt）\n"},
      {"keywords", "打印(参数.解析(参数们=[\"x\"], 句柄=p)[\"命令\"])\n", "x\n"},
      {"one argument", "参数.解析(p)\n", "错误 类型错误：函数「解析」需要 2 个参数，但传了 1 个"},
  };
  expect_outputs_on_fresh_threads(cases, kToolParser);
}

// A handle must be a positive integer, or the call is a type error; a positive one that was not
// issued, such as 99 or 10 ** 30, is a runtime error instead. Only parse reads a 0 differently, as
// the word list of the inline form, and so complains about its second argument.
TEST(ArgsScripts, DeclarationsAndHandles) {
  // In the inline form the default decides the kind: a boolean makes a switch, anything else an
  // option. "--n", 5 keeps the integer, but "--n=5" is cut out of a text and stays the text '5'.
  const ScriptCase cases[] = {
      {"no options: usage and unknown option",
       "令 q = 参数.新建(\"空的\")\n打印(参数.用法(q))\n参数.解析(q, [\"--x\"])\n",
       "用法：空的 [命令] [选项]\n错误 运行期错误：不认识选项「--x」。已声明的有：（没有）\n（敲错了？跑 `--帮助` 看用法）"},
      {"handles count from 1 and are returned", "令 q = 参数.新建(1)\n打印(q, 参数.选项(q, \"a\", 1), 参数.新建(\"再\"))\n",
       "1 1 2\n"},
      {"an option without a default has 空",
       "令 q = 参数.新建(\"工具\")\n参数.选项(q, \"级别\")\n打印(参数.解析(q, [])[\"级别\"], 参数.用法(q))\n",
       "空 用法：工具 [命令] [选项]\n选项：\n  --级别 <值>     （默认 空）\n"},
      {"a long switch name is not cut",
       "令 q = 参数.新建(\"工具\")\n参数.标志(q, \"abcdefghijkl\", \"长\")\n打印(参数.用法(q))\n",
       "用法：工具 [命令] [选项]\n选项：\n  --abcdefghijkl 长\n"},
      {"a later option of the same name does not undo the parse",
       "令 q = 参数.新建(\"工具\")\n参数.选项(q, \"n\", 1)\n参数.选项(q, \"n\", 2)\n打印(参数.解析(q, [\"--n\", 7]))\n",
       "{'n': 7, '命令': '', '位置': []}\n"},
      {"options named 命令 and 位置 are overridden",
       "令 q = 参数.新建(\"工具\")\n参数.选项(q, \"命令\", 1)\n打印(参数.解析(q, [\"--命令\", 2, \"跑\"]))\n",
       "{'命令': '跑', '位置': []}\n"},
      {"handle 0", "参数.用法(0)\n", "错误 类型错误：这个值不是参数解析器（要用 参数.新建(...) 造一个）"},
      {"a negative handle", "参数.选项(-1, \"a\")\n", "错误 类型错误：这个值不是参数解析器（要用 参数.新建(...) 造一个）"},
      {"a text handle", "参数.标志(\"1\", \"a\")\n", "错误 类型错误：这个值不是参数解析器（要用 参数.新建(...) 造一个）"},
      {"a handle never made", "参数.新建(\"a\")\n参数.用法(99)\n", "错误 运行期错误：参数解析器已失效"},
      {"a huge handle", "参数.标志(10 ** 30, \"a\")\n", "错误 运行期错误：参数解析器已失效"},
      {"handle 0 in parse is the inline form", "参数.解析(0, [\"a\"])\n",
       "错误 类型错误：「参数.解析」的第二个参数要是字典，得到了「列表」"},
      {"the inline form", "打印(参数.解析([\"--n\", 5], {\"n\": 1, \"v\": 假}))\n",
       "{'n': 5, 'v': 假, '命令': '', '位置': []}\n"},
      {"the inline form: = gives a text, a boolean default a switch",
       "令 r = 参数.解析([\"--n=5\", \"--v\"], {\"n\": 1, \"v\": 假})\n打印(r, 类型(r[\"n\"]))\n",
       "{'n': '5', 'v': 真, '命令': '', '位置': []} 文本\n"},
      {"the inline form: keys that are not texts", "打印(参数.解析([\"--1\", \"x\"], {1: 0}))\n",
       "{'1': 'x', '命令': '', '位置': []}\n"},
      {"the inline form: a bad word list", "参数.解析(空, {})\n", "错误 类型错误：「空」不能当序列用，需要列表、文本、集合或字典"},
  };
  // The row expecting "1 1 2" needs an empty registry, because parsers made by earlier rows on the
  // same thread would shift the numbers.
  expect_outputs_on_fresh_threads(cases, "导入 参数\n");
}

TEST(ArgsScripts, ParsersBelongToTheThread) {
  using tovik::testing::call_shown;
  const std::string handle = call_shown("参数", "新建", {Value::text("本线程")});
  ASSERT_NE(handle, "");
  // Converted back to an integer because a handle passed as a text is refused with a type error.
  const Value h = Value::integer(static_cast<int64_t>(std::stoll(handle)));
  std::string elsewhere;
  std::thread([&] { elsewhere = call_shown("参数", "用法", {h}); }).join();
  // The number is a valid handle here, yet the other thread looks it up in its own registry and
  // finds nothing.
  EXPECT_EQ(elsewhere, "运行期错误: 参数解析器已失效");
  EXPECT_EQ(call_shown("参数", "用法", {h}), "用法：本线程 [命令] [选项]");
}

}  // namespace
}  // namespace tovik::test
