// Where the debugger says a program failed when a statement fails on its
// own work once a body it holds has run: a 当's condition, a 遍历's next
// item, a 尝试's handler type, and an error that a 尝试's 最终 part let go
// on. The post-mortem stands where the run's error does, with the frames
// and names of that place, not at the body's last line nor in a call that
// line made; stepping stops where it always stopped.
#include <gtest/gtest.h>

#include "debug_run.h"

namespace tovik::test {
namespace {

struct Case {
  const char* what;
  std::string source;
  std::string expected;  // a run of whole console lines
  uint32_t error_line;   // where the run's error stands
};

TEST(FailureAfterABody, ThePostMortemStandsWhereTheErrorDoes) {
  const Case cases[] = {
      {"a 当's condition after its body",
       "n = 0\n当 n < 1：\n    n = \"x\"\n打印(n)\n",
       "程序在第 2 行出错了 —— 出错时的现场（最后执行到 第 2 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  n = x\n"
       "  （另有内建/临时变量没显示，要看用「变量 全部」）\n"
       "调用栈（由内到外）：\n  #0 第    2 行  模块顶层\n",
       2},
      {"a 遍历's next item after its body",
       "字 = {1: 2}\n遍历 k 在 字：\n    字[k + 1] = 3\n",
       "程序在第 2 行出错了 —— 出错时的现场（最后执行到 第 2 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  k = 1\n  字 = {1: 2, 2: 3}\n"
       "  （另有内建/临时变量没显示，要看用「变量 全部」）\n"
       "调用栈（由内到外）：\n  #0 第    2 行  模块顶层\n",
       2},
      {"a 遍历 in a function whose body's call changed what it walks",
       "函数 加(字, k)：\n    字[k + 1] = 3\n函数 走()：\n    字 = {1: 2}\n    遍历 k 在 字：\n        加(字, k)\n走()\n",
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 函数「走」）：\n"
       "当前帧（函数「走」）的变量：\n  k = 1\n  字 = {1: 2, 2: 3}\n"
       "调用栈（由内到外）：\n  #0 第    5 行  函数「走」\n  #1 第    7 行  模块顶层\n",
       5},
      {"the body's last line made a call: that call is over when the condition fails",
       "函数 变(n)：\n    返回 \"x\"\n函数 走()：\n    n = 0\n    当 n < 2：\n        n = 变(n)\n走()\n",
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 函数「走」）：\n"
       "当前帧（函数「走」）的变量：\n  n = x\n"
       "调用栈（由内到外）：\n  #0 第    5 行  函数「走」\n  #1 第    7 行  模块顶层\n",
       5},
      {"a call the condition makes runs from the loop statement",
       "函数 查(n)：\n    如果 n > 0：\n        返回 未知\n    返回 真\n"
       "函数 走()：\n    n = 0\n    当 查(n)：\n        n = n + 1\n走()\n",
       "程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「查」）：\n"
       "当前帧（函数「查」）的变量：\n  n = 1\n"
       "调用栈（由内到外）：\n  #0 第    3 行  函数「查」\n  #1 第    7 行  函数「走」\n  #2 第    9 行  模块顶层\n",
       3},
      {"a handler's type read after the body failed",
       "尝试：\n    x = 1 / 0\n捕获 未知类：\n    过\n",
       "程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 模块顶层）：\n",
       3},
      {"a handler's type read by a call that does not take the error",
       "函数 取类型()：\n    k = 1\n    返回 类型错误\n尝试：\n    x = 未知\n捕获 取类型()：\n    过\n",
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 模块顶层）：\n",
       5},
      {"a handler's type read by a call that fails in the call",
       "函数 取类型()：\n    返回 未知类\n尝试：\n    x = 1 / 0\n捕获 取类型()：\n    过\n",
       "程序在第 2 行出错了 —— 出错时的现场（最后执行到 第 2 行 · 函数「取类型」）：\n"
       "当前帧（函数「取类型」）的变量：\n  （没有）\n"
       "调用栈（由内到外）：\n  #0 第    2 行  函数「取类型」\n  #1 第    5 行  模块顶层\n",
       2},
      {"a 最终 part that ran after the failure, the names as it left them",
       "y = 0\n尝试：\n    x = 未知\n最终：\n    y = 1\n    打印(y)\n",
       "程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  y = 1\n"
       "  （另有内建/临时变量没显示，要看用「变量 全部」）\n"
       "调用栈（由内到外）：\n  #0 第    3 行  模块顶层\n",
       3},
      {"an error from a call passing 最终 parts and a handler that does not take it, in two frames",
       "函数 f()：\n    尝试：\n        x = 1\n        返回 x + 未知\n    最终：\n        y = 2\n"
       "函数 外()：\n    尝试：\n        f()\n    捕获 值错误：\n        过\n    最终：\n        打印(3)\n外()\n",
       "程序在第 4 行出错了 —— 出错时的现场（最后执行到 第 4 行 · 函数「f」）：\n"
       "当前帧（函数「f」）的变量：\n  x = 1\n  y = 2\n"
       "调用栈（由内到外）：\n  #0 第    4 行  函数「f」\n  #1 第    9 行  函数「外」\n  #2 第   14 行  模块顶层\n",
       4},
      {"a 最终 part that fails takes the error's place",
       "尝试：\n    x = 未知\n最终：\n    y = 1\n    z = 也未知\n",
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  y = 1\n",
       5},
      {"a handler that takes the error and fails itself",
       "尝试：\n    x = 未知\n捕获：\n    y = 1\n    z = 1 / 0\n",
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  y = 1\n",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DebugRun run;
    run_session(run, c.source, {}, RunSetup{{}, false});
    EXPECT_NE(run.transcript().find(c.expected), std::string::npos) << run.transcript();
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error().line.value_or(0), c.error_line);
  }
}

// An error through 80,000 frames, each with a handler that does not take it
// and a 最终 part that runs a statement: the post-mortem stands where the
// error was raised, with every frame it left, and setting its place aside
// and back at each frame costs no more than the frame.
TEST(FailureAfterABody, AnErrorThroughAFinalPartInEveryFrame) {
  // As the terminal's: no requests to hear before each statement.
  struct Quiet final : DebugFrontend {
    void poll_requests(DebugSession&, Walker&) override {}
    std::string wait_for_command(DebugSession&, Walker&) override { return "继续"; }
    const std::atomic<bool>* request_signal() const override { return nullptr; }
  };
  constexpr std::string_view kScript =
      "收尾 = [0]\n"
      "函数 深(n)：\n"
      "    如果 n == 0：\n"
      "        抛出 值错误(\"底\")\n"
      "    尝试：\n"
      "        返回 深(n - 1)\n"
      "    捕获 类型错误：\n"
      "        返回 -1\n"
      "    最终：\n"
      "        收尾[0] += 1\n"
      "深(80000)\n";
  DebugRun run;
  const Json tree = tree_of(kScript);
  start_session(run, kScript, RunSetup{{}, false}, tree);
  run.status = run_debug_session(run.walker, tree, run.session, std::make_unique<Quiet>());
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error().line.value_or(0), 4u);
  const std::string t = run.transcript();
  EXPECT_NE(t.find("程序在第 4 行出错了 —— 出错时的现场（最后执行到 第 4 行 · 函数「深」）：\n"
                   "当前帧（函数「深」）的变量：\n  n = 0\n"
                   "调用栈（由内到外）：\n  #0 第    4 行  函数「深」\n  #1 第    6 行  函数「深」\n"),
            std::string::npos);
  EXPECT_NE(t.find("  #80000 第    6 行  函数「深」\n  #80001 第   11 行  模块顶层\n（想复盘"), std::string::npos);
}

// The loop's own work once its body has run is no stop of its own:
// stepping goes from the body's last line to its first again, or on past
// the loop.
TEST(FailureAfterABody, SteppingStopsWhereItDid) {
  DebugRun run;
  run_session(run, "n = 0\n当 n < 2：\n    n += 1\n遍历 k 在 [1]：\n    打印(k)\n打印(n)\n",
              {"单步", "单步", "单步", "单步", "单步", "单步", "继续"});
  std::string lines;
  for (const std::string& line : run.console)
    if (line.starts_with("暂停")) lines += line.substr(line.find("第 ")) + "\n";
  EXPECT_EQ(lines,
            "第 1 行 · 模块顶层\n第 2 行 · 模块顶层\n第 3 行 · 模块顶层\n第 3 行 · 模块顶层\n"
            "第 4 行 · 模块顶层\n第 5 行 · 模块顶层\n第 6 行 · 模块顶层\n");
}

}  // namespace
}  // namespace tovik::test
