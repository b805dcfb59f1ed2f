// An evaluation at a stop leaves every binding of the program as it was:
// the watches and hovers an editor evaluates on its own, and `查看` in
// `调试`, never change what the program computes. A comprehension's
// variables live only for the evaluation; what the expression prints and
// what its calls change happen for real.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_run.h"
#include "script_run.h"
#include "test_files.h"
#include "watched_runs.h"

namespace tovik::test {
namespace {

struct WatchCase {
  const char* title;
  std::string source;
  std::vector<int64_t> breakpoints;
  std::vector<std::string> watches;
  // What the watches said, stop after stop.
  std::vector<std::string> said;
};

// A module scope larger than a few names keeps an index beside its entries.
std::string many_module_names() {
  std::string text;
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    text.append("v").append(n).append(" = ").append(n).append("\n");
  }
  return text;
}

const WatchCase kWatchCases[] = {
    {"a loop variable of the module, rebound by the watch",
     "购物车 = [{\"名\": \"笔\", \"价\": 3}, {\"名\": \"本\", \"价\": 5}]\n"
     "总 = 0\n"
     "遍历 项 在 购物车：\n"
     "    总 += 项[\"价\"]\n"
     "打印(\"总价\", 总)\n",
     {4},
     {"[项[\"价\"] 遍历 项 在 购物车]"},
     {"[3, 5]", "[3, 5]"}},
    {"a name new to the running call, which reads the module's",
     "新名 = \"模块的\"\n"
     "函数 看()：\n"
     "    令 甲 = 1\n"
     "    打印(新名, 甲)\n"
     "看()\n"
     "打印(新名)\n",
     {4, 6},
     {"[新名 遍历 新名 在 范围(3)]"},
     {"[0, 1, 2]", "[0, 1, 2]"}},
    {"a name new to the module, among many, and a builtin's name",
     many_module_names() +
         "函数 有没有()：\n"
         "    尝试：\n"
         "        返回 新\n"
         "    捕获：\n"
         "        返回 \"没有\"\n"
         "打印(有没有(), v29, 长度([1, 2]))\n",
     {36},
     {"{新: 新 + v29 遍历 新 在 范围(2)}", "[长度 遍历 长度 在 范围(2)]", "v29"},
     {"{0: 29, 1: 30}", "[0, 1]", "29"}},
    {"dict and set comprehensions over a loop variable of the call",
     "函数 和(列)：\n"
     "    令 总 = 0\n"
     "    遍历 x 在 列：\n"
     "        总 += x\n"
     "    返回 总\n"
     "打印(和([1, 2, 3]))\n",
     {4},
     {"{x: x * x 遍历 x 在 列}", "{x 遍历 x 在 [9]}"},
     {"{1: 1, 2: 4, 3: 9}", "{9}", "{1: 1, 2: 4, 3: 9}", "{9}", "{1: 1, 2: 4, 3: 9}", "{9}"}},
    {"nested comprehensions with conditions over names the module has",
     "x = 10\n"
     "y = 20\n"
     "遍历 i 在 范围(2)：\n"
     "    打印(x + y + i)\n",
     {4},
     {"[[y 遍历 y 在 范围(x) 如果 y > 0] 遍历 x 在 范围(4) 如果 x % 2]", "[x, y]"},
     {"[[], [1, 2]]", "[10, 20]", "[[], [1, 2]]", "[10, 20]"}},
    {"a closure's cell, and a local of the call not bound yet",
     "函数 外()：\n"
     "    令 n = 1\n"
     "    函数 内()：\n"
     "        返回 n * 100\n"
     "    打印(内())\n"
     "    n = 2\n"
     "    打印(内())\n"
     "外()\n",
     {2, 4, 7},
     {"[n 遍历 n 在 范围(3)]", "n"},
     {"[0, 1, 2]", "错误：找不到这个名字（名字「n」在赋值之前被用到了）", "[0, 1, 2]", "1", "[0, 1, 2]",
      "2", "[0, 1, 2]", "2"}},
    {"a class body's stop binds in the scope around the class",
     "k = \"模块\"\n"
     "类 点：\n"
     "    尺 = 2\n"
     "    函数 看(自身)：\n"
     "        返回 k\n"
     "打印(点().看(), k, 点.尺)\n",
     {3},
     {"[k 遍历 k 在 范围(2)]"},
     {"[0, 1]"}},
    {"a class body's stop reads the names the body bound so far, as its code there does; a call it made, its own",
     "k = \"模块\"\n"
     "函数 取()：\n"
     "    尺 = \"函数的\"\n"
     "    返回 尺\n"
     "类 点：\n"
     "    尺 = 2\n"
     "    宽 = 取()\n"
     "    高 = 尺 * 3\n"
     "打印(点.宽, 点.高, k)\n",
     {4, 8},
     {"尺", "[尺 * i 遍历 i 在 范围(2)]", "(尺 如果 真 否则 0)", "k"},
     {"函数的", "['', '函数的']", "函数的", "模块", "2", "[0, 2]", "2", "模块"}},
    {"functions made and called by the watch: their comprehensions are real calls",
     "i = \"甲\"\n"
     "q = \"乙\"\n"
     "打印(i, q)\n",
     {3},
     {"(函数(k)：[i 遍历 i 在 范围(k)])(3)", "(函数(a=[q 遍历 q 在 范围(2)])：a)()",
      "[i 遍历 i 在 范围(2)] 如果 真 否则 []"},
     {"[0, 1, 2]", "[0, 1]", "[0, 1]"}},
    {"a watch that fails half way",
     "x = \"原来\"\n"
     "打印(x)\n",
     {2},
     {"[1 / (x - 2) 遍历 x 在 范围(5)]"},
     {"错误：不能除以零"}},
};

TEST(EvaluationAtAStop, LeavesEveryBindingAsItWas) {
  for (const WatchCase& c : kWatchCases) {
    SCOPED_TRACE(c.title);
    const ScriptRun plain = run_source(c.source);
    ASSERT_TRUE(plain.status.ok()) << plain.error().message;

    const WatchedRun debugger = watched_in_debugger(c.source, c.breakpoints, c.watches);
    EXPECT_TRUE(debugger.status.ok());
    EXPECT_EQ(debugger.out, plain.out);
    EXPECT_EQ(looked_at(debugger.console, c.watches), c.said);

    const WatchedRun adapter = watched_through_adapter(c.source, c.breakpoints, c.watches);
    EXPECT_EQ(adapter.exit_code, 0);
    EXPECT_EQ(adapter.out, plain.out);
    // The adapter says an error without the debugger's prefix.
    std::vector<std::string> said;
    for (const std::string& s : c.said) said.push_back(s.starts_with("错误：") ? "" : s);
    std::vector<std::string> answers = adapter.answers;
    for (std::string& a : answers)
      if (a.starts_with("错误 ")) a.clear();
    EXPECT_EQ(answers, said);
  }
}

// What the expression prints and what its calls change stay: 记 appends to
// a module list, and the watch answers 8.
TEST(EvaluationAtAStop, KeepsWhatItsCallsDo) {
  const std::string source =
      "日志 = []\n"
      "函数 记(值)：\n"
      "    打印(\"记\", 值)\n"
      "    日志.追加(值)\n"
      "    返回 值\n"
      "打印(\"开始\")\n"
      "打印(日志)\n";
  const std::string expected = "开始\n记 7\n[7]\n";
  const WatchedRun debugger = watched_in_debugger(source, {7}, {"记(7) + 1"});
  EXPECT_TRUE(debugger.status.ok());
  EXPECT_EQ(debugger.out, expected);
  EXPECT_EQ(looked_at(debugger.console, {"记(7) + 1"}), std::vector<std::string>{"8"});
  const WatchedRun adapter = watched_through_adapter(source, {7}, {"记(7) + 1"});
  EXPECT_EQ(adapter.out, expected);
  EXPECT_EQ(adapter.answers, std::vector<std::string>{"8"});
}

// The watch's calls leave no trace in the post-mortem: after a call back
// that returned, it shows the callee's last statement, as without a watch.
TEST(EvaluationAtAStop, LeavesThePostMortemAfterACallBackAsItIs) {
  const std::string source = "函数 g(v)：\n    w = v * 2\n    返回 w\n甲 = 1\n乙 = [1, 2].映射(g)[5]\n";
  const std::string report =
      "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「g」）：\n"
      "当前帧（函数「g」）的变量：\n  v = 2\n  w = 4\n调用栈（由内到外）：\n"
      "  #0 第    3 行  函数「g」\n  #1 第    5 行  模块顶层\n";
  const WatchedRun run = watched_in_debugger(source, {5}, {"[g(v) 遍历 v 在 [7, 8]]"});
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(looked_at(run.console, {"[g(v) 遍历 v 在 [7, 8]]"}), std::vector<std::string>{"[14, 16]"});
  std::string transcript;
  for (const std::string& line : run.console) transcript += line + "\n";
  EXPECT_NE(transcript.find(report), std::string::npos) << transcript;
}

// A pause that stops the program inside its own comprehension: a watch
// binding that comprehension's variable gives it back, and the program's
// comprehension goes on from the item it stood at.
TEST(EvaluationAtAStop, APauseInsideTheProgramsComprehensionGoesOnFromItsItem) {
  const std::string source = "ys = [i * 2 遍历 i 在 范围(1000)]\n打印(ys[999], 总和(ys), i)\n";
  DebugRun run;
  int polls = 0;
  run_session(run, source, {"查看 [i 遍历 i 在 范围(3)]", "查看 i", "继续"},
              RunSetup{{}, false, [&](DebugSession& s) {
                         if (++polls == 500) s.pause_requested = true;
                       }});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.stops, std::vector<std::string>{"暂停"});
  const std::vector<std::string> said = looked_at(run.console, {"[i 遍历 i 在 范围(3)]", "i"});
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "[0, 1, 2]");
  EXPECT_NE(said[1], "2");
  EXPECT_EQ(run.output(), run_source(source).out);
}

// Stopping at every statement with the watch evaluated each time, a failing
// program fails as it does without the debugger, at the same place.
TEST(EvaluationAtAStop, AFailingRunFailsTheSameAtEveryStep) {
  const std::string source =
      "函数 取(表, 键)：\n"
      "    令 值 = 表[键]\n"
      "    返回 值\n"
      "表 = {\"甲\": 1}\n"
      "遍历 键 在 [\"甲\", \"乙\"]：\n"
      "    打印(取(表, 键))\n";
  const std::vector<std::string> watches = {"[键 遍历 键 在 表]", "[值 遍历 值 在 范围(2)]"};
  const ScriptRun plain = run_source(source);
  ASSERT_FALSE(plain.status.ok());
  const WatchedRun debugger = watched_in_debugger(source, {}, watches, "单步", true);
  ASSERT_FALSE(debugger.status.ok());
  EXPECT_EQ(debugger.out, plain.out);
  EXPECT_EQ(debugger.status.error().kind, plain.error().kind);
  EXPECT_EQ(debugger.status.error().message, plain.error().message);
  EXPECT_EQ(debugger.status.error().line, plain.error().line);
  const WatchedRun adapter = watched_through_adapter(source, {}, watches, "stepIn", true);
  EXPECT_EQ(adapter.out, plain.out);
  EXPECT_EQ(adapter.exit_code, 1);
}

// The terminal's `调试` with its commands given on the command line.
TEST(EvaluationAtAStop, TheTerminalDebuggerKeepsTheRunsResult) {
  TempDir dir;
  const std::string path = dir / "购物车.tvk";
  write_file(path,
             "购物车 = [{\"名\": \"笔\", \"价\": 3}, {\"名\": \"本\", \"价\": 5}]\n"
             "总 = 0\n"
             "遍历 项 在 购物车：\n"
             "    总 += 项[\"价\"]\n"
             "打印(\"总价\", 总)\n");
  const std::string look = "p [项[\\\"价\\\"] 遍历 项 在 购物车]";
  const CommandRun run = run_command(shell_quote(TOVIK_TL_PATH) + " 调试 " + shell_quote(path) +
                                     " --断点 4 --命令 \"" + look + ";c;" + look + ";c\" < /dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("= [3, 5]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("总价 8\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tovik::test
