// The debug session driven by a scripted command source: stops, stepping
// through functions, methods and constructors, quitting, the end report,
// evaluation in a frame and the adapter's variable listing.
#include <gtest/gtest.h>

#include "debug/debug_launch.h"
#include "debug_run.h"

namespace tovik::test {
namespace {

// Statements run in the order 1, 4, 7, 5, 2, 3, 6, 8, and 外(3) gives 3 * 2 + 1 = 7. Breakpoints,
// step targets and poll counts in the tests below rest on this layout, so an added or moved line
// changes their expected values.
constexpr std::string_view kCalls =
    "函数 内(x):\n"        // 1
    "    令 y = x * 2\n"   // 2
    "    返回 y\n"          // 3
    "函数 外(x):\n"        // 4
    "    令 z = 内(x)\n"   // 5
    "    返回 z + 1\n"     // 6
    "令 r = 外(3)\n"       // 7
    "打印(r)\n";           // 8

// The lines are collected from the syntax tree alone, without running anything. A line counts when
// a statement starts on it, at whatever depth, including the bodies of functions, classes and
// handlers.
TEST(DebugSession, StatementLinesCountNestedStatementsOnly) {
  const std::string source =
      "函数 f(a):\n"      // 1
      "    如果 a:\n"      // 2
      "        返回 [1,\n"  // 3
      "            2]\n"   // 4: the rest of an expression
      "    否则:\n"        // 5: part of the 如果
      "        尝试:\n"    // 6
      "            过\n"   // 7
      "        捕获:\n"    // 8
      "            过\n"   // 9
      "\n"                 // 10
      "# 注释\n"           // 11
      "类 C:\n"            // 12
      "    x = 1\n"        // 13
      "遍历 i 在 范围(2):\n"  // 14
      "    f(i)\n";        // 15
  // Missing are 4 (inside an expression), 5 and 8 (否则 and 捕获 belong to the statement above them),
  // 10 and 11.
  EXPECT_EQ(collect_statement_lines(tree_of(source)), (std::set<int64_t>{1, 2, 3, 6, 7, 9, 12, 13, 14, 15}));
}

// Setting breakpoints adds to those the session has: 5 stays although the new list lacks it. Lines
// where no statement starts are reported as unverified but are stored all the same. Both reports
// come in ascending order, so 9, 0, 99 turns into 0, 9, 99, and the repeated 2 is reported twice
// while the session's set holds it once.
TEST(DebugSession, BreakpointsAreSplitByWhetherAStatementStartsThere) {
  DebugRun run;
  const Json tree = tree_of(kCalls);
  start_session(run, kCalls, RunSetup{{5, 0}}, tree);
  EXPECT_EQ(run.session->breakpoints, (std::set<int64_t>{0, 5}));
  const int64_t lines[] = {9, 2, 2, 0, 99, 7};
  BreakpointLines set = set_breakpoints(*run.session, lines);
  EXPECT_EQ(set.verified, (std::vector<int64_t>{2, 2, 7}));
  EXPECT_EQ(set.unverified, (std::vector<int64_t>{0, 9, 99}));
  EXPECT_EQ(run.session->breakpoints, (std::set<int64_t>{0, 2, 5, 7, 9, 99}));
}

TEST(DebugSession, StepsInOverAndOutThroughCalls) {
  DebugRun run;
  run_session(run, kCalls, {"单步", "单步", "栈", "下一步", "下一步", "跳出", "继续"},
              RunSetup{{7}, false});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.stops,
            (std::vector<std::string>{"命中第 7 行的断点", "单步", "单步", "下一步", "下一步", "跳出"}));
  const std::string t = run.transcript();
  EXPECT_NE(t.find("暂停（单步） 第 2 行 · 函数「内」\n→ 2 │     令 y = x * 2\n"), std::string::npos) << t;
  EXPECT_NE(t.find("调用栈（由内到外）：\n  #0 第    2 行  函数「内」\n  #1 第    5 行  函数「外」\n  #2 第    7 行  模块顶层\n"),
            std::string::npos)
      << t;
  // 下一步 from the callee's last line goes back to the caller's next statement.
  EXPECT_NE(t.find("暂停（下一步） 第 6 行 · 函数「外」"), std::string::npos) << t;
  EXPECT_NE(t.find("暂停（跳出） 第 8 行 · 模块顶层"), std::string::npos) << t;
  EXPECT_EQ(run.console.back(), "（程序正常结束，本次共暂停 6 次）");
  EXPECT_EQ(run.output(), "7\n");
}

TEST(DebugSession, MethodsAndConstructorsAreFramesLikeAnyFunction) {
  const std::string source =
      "类 计数:\n"                       // 1
      "    函数 初始化(自己, n):\n"        // 2
      "        自己.n = n\n"             // 3
      "    函数 加(自己):\n"              // 4
      "        自己.n = 自己.n + 1\n"     // 5
      "        返回 自己.n\n"            // 6
      "令 c = 新建 计数(1)\n"             // 7
      "c.加()\n"                         // 8
      "打印(c.n)\n";                     // 9
  DebugRun run;
  run_session(run, source, {"单步", "栈", "跳出", "单步", "下一步", "下一步", "下一步"}, RunSetup{{7}, false});
  ASSERT_TRUE(run.status.ok());
  const std::string t = run.transcript();
  EXPECT_NE(t.find("暂停（单步） 第 3 行 · 函数「初始化」\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  #0 第    3 行  函数「初始化」\n  #1 第    7 行  模块顶层\n"), std::string::npos) << t;
  EXPECT_NE(t.find("暂停（跳出） 第 8 行 · 模块顶层\n"), std::string::npos) << t;
  EXPECT_NE(t.find("暂停（单步） 第 5 行 · 函数「加」\n"), std::string::npos) << t;
  EXPECT_NE(t.find("暂停（下一步） 第 6 行 · 函数「加」\n"), std::string::npos) << t;
  EXPECT_NE(t.find("暂停（下一步） 第 9 行 · 模块顶层\n"), std::string::npos) << t;
  EXPECT_EQ(run.output(), "2\n");
  // A frame left over here would mean that a call's return was not matched with its entry.
  EXPECT_TRUE(run.session->frames.empty());
}

// Each stop lists the calls open then: a call that ended since the last
// stop is gone, and another call of the same function at the same depth
// shows its own line and variables.
TEST(DebugSession, EachStopListsTheCallsOpenThen) {
  const std::string source =
      "函数 内(n):\n"      // 1
      "    返回 n + 1\n"    // 2
      "函数 外(n):\n"      // 3
      "    返回 内(n)\n"    // 4
      "内(1)\n"            // 5
      "外(2)\n"            // 6
      "内(3)\n";           // 7
  DebugRun run;
  // The one breakpoint is hit three times through different callers. Variables are asked for at
  // the first and third stops, where the stack has the same depth and function, so stale data from
  // the first call would show at the third.
  run_session(run, source, {"栈", "变量", "继续", "栈", "继续", "栈", "变量", "继续"}, RunSetup{{2}, false});
  ASSERT_TRUE(run.status.ok());
  const std::string t = run.transcript();
  const std::string first = "  #0 第    2 行  函数「内」\n  #1 第    5 行  模块顶层\n";
  const std::string second = "  #0 第    2 行  函数「内」\n  #1 第    4 行  函数「外」\n  #2 第    6 行  模块顶层\n";
  const std::string third = "  #0 第    2 行  函数「内」\n  #1 第    7 行  模块顶层\n";
  // The caller's line makes each listing unique in the transcript: 5, then 4 under 6, then 7.
  // Their positions therefore prove the order of the stops.
  const size_t a = t.find(first), b = t.find(second), c = t.find(third);
  ASSERT_NE(a, std::string::npos) << t;
  ASSERT_NE(b, std::string::npos) << t;
  ASSERT_NE(c, std::string::npos) << t;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(t.find("  n = 1\n", a), std::string::npos) << t;
  // The search starts at the third listing, so a match belongs to that stop.
  EXPECT_NE(t.find("  n = 3\n", c), std::string::npos) << t;
  EXPECT_TRUE(run.session->frames.empty());
}

TEST(DebugSession, APostMortemNamesTheMethodThatRanLast) {
  const std::string source =
      "类 盒:\n"
      "    函数 取(自己):\n"
      "        返回 1\n"
      "令 b = 盒()\n"
      "令 n = b.取() + 没有\n";
  DebugRun run;
  run_session(run, source, {}, RunSetup{{}, false});
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error().kind, "找不到这个名字");
  const std::string t = run.transcript();
  EXPECT_NE(t.find("程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「取」）：\n"
                   "当前帧（函数「取」）的变量：\n  自己 = <盒 实例>\n调用栈（由内到外）：\n"
                   "  #0 第    3 行  函数「取」\n  #1 第    5 行  模块顶层\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(run.console.back(), "（想复盘就改脚本、带上同一组断点再跑一次）");
}

// A function a native calls back (映射's, 过滤's, 排序按's, the 文本 method
// 打印 calls) is a frame like any call: the post-mortem of a failure after
// it returned shows its last statement and its variables.
TEST(DebugSession, APostMortemAfterACallBackShowsTheCallee) {
  const std::string g = "函数 g(v)：\n    w = v * 2\n    返回 w\n甲 = 1\n";
  const std::string in_g =
      "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「g」）：\n"
      "当前帧（函数「g」）的变量：\n  v = 2\n  w = 4\n调用栈（由内到外）：\n"
      "  #0 第    3 行  函数「g」\n  #1 第    5 行  模块顶层\n";
  const std::pair<std::string, std::string> cases[] = {
      {g + "乙 = [1, 2].映射(g)[5]\n", in_g},
      {g + "乙 = [1, 2].过滤(g)[5]\n", in_g},
      {g + "乙 = [1, 2].排序按(g)[5]\n", in_g},
      {"类 甲：\n    函数 文本(自身)：\n        w = 4\n        返回 \"甲\"\n乙 = 打印(甲()) + 没有\n",
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 4 行 · 函数「文本」）：\n"
       "当前帧（函数「文本」）的变量：\n  w = 4\n  自身 = 甲\n调用栈（由内到外）：\n"
       "  #0 第    4 行  函数「文本」\n  #1 第    5 行  模块顶层\n"},
  };
  for (const auto& [source, report] : cases) {
    DebugRun run;
    run_session(run, source, {}, RunSetup{{}, false});
    ASSERT_FALSE(run.status.ok()) << source;
    EXPECT_NE(run.transcript().find(report), std::string::npos) << source << run.transcript();
  }
}

// A comprehension runs no statement for a long time: its items hear the
// front end's requests, so a pause stops there, at its line, and a quit
// ends it.
TEST(DebugSession, AComprehensionHearsRequestsAtEachItem) {
  // The false condition keeps the inner lists empty, so the loop takes time without filling
  // memory. Two statements and at most 100 outer items cannot make up 1000 polls, so the request
  // arrives at an inner item, one that the condition rejects.
  const std::string source = "x = 1\nys = [[j 遍历 j 在 范围(100000000) 如果 假] 遍历 i 在 范围(100)]\n打印(\"完\")\n";
  for (const bool quit : {false, true}) {
    DebugRun run;
    int polls = 0;
    run_session(run, source, {"栈", "退出"}, RunSetup{{}, false, [&](DebugSession& s) {
                                                    // The conditional picks which of the two flags is
                                                    // assigned. Testing for exactly 1000 raises it once,
                                                    // so a pause is not asked for again at the next
                                                    // item.
                                                    if (++polls != 1000) return;
                                                    (quit ? s.quit : s.pause_requested) = true;
                                                  }});
    ASSERT_TRUE(run.status.ok());
    EXPECT_EQ(run.output(), "");
    EXPECT_TRUE(run.session->quit);
    if (quit) {
      EXPECT_TRUE(run.stops.empty());
      EXPECT_EQ(run.console, (std::vector<std::string>{"（调试会话已结束，程序没有跑完）"}));
    } else {
      EXPECT_EQ(run.stops, (std::vector<std::string>{"暂停"}));
      EXPECT_NE(run.transcript().find("暂停（暂停） 第 2 行 · 模块顶层\n"
                                      "→ 2 │ ys = [[j 遍历 j 在 范围(100000000) 如果 假] 遍历 i 在 范围(100)]\n"
                                      "调用栈（由内到外）：\n  #0 第    2 行  模块顶层\n"),
                std::string::npos)
          << run.transcript();
    }
  }
}

// The tree is made by hand with a type and a position but no statements, so the walk fails before
// the hook has seen one. The heading then leaves out the part about the last place reached, and a
// note takes the place of the variables.
TEST(DebugSession, AFailureBeforeAnyStatementHasNoSnapshot) {
  DebugRun run;
  JsonParseResult tree = parse_json(R"({"类型": "Program", "line": 1, "col": 1})");
  start_session(run, "", RunSetup{}, tree.value());
  run.status = run_debug_session(run.walker, tree.value(), run.session, std::make_unique<ScriptedFrontend>(
                                                                            std::deque<std::string>{}, nullptr));
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.console.back(), "（错误发生在任何语句之前，没有变量快照）");
  EXPECT_EQ(run.console.at(run.console.size() - 2), "程序在第 1 行出错了 —— 出错时的现场：");
}

TEST(DebugSession, QuittingEndsTheRunAndNothingCancelsIt) {
  // A 最终 that returns would replace a pending error with its 返回; after
  // 退出 it must not run at all, nor may anything stop again.
  const std::string source =
      "函数 f():\n"                  // 1
      "    尝试:\n"                  // 2
      "        打印(\"进\")\n"        // 3
      "        打印(\"出不来\")\n"     // 4
      "    最终:\n"                  // 5
      "        打印(\"最终\")\n"      // 6
      "        返回 1\n"             // 7
      "令 r = f()\n"                 // 8
      "打印(\"还在跑\", r)\n";        // 9
  DebugRun run;
  run_session(run, source, {"退出", "继续"}, RunSetup{{4, 6, 7, 9}, false});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.stops, (std::vector<std::string>{"命中第 4 行的断点"}));
  EXPECT_EQ(run.output(), "进\n");
  EXPECT_TRUE(run.session->quit);
  EXPECT_EQ(run.console.back(), "（调试会话已结束，程序没有跑完）");
  // The hook is taken off the walker after a quit as well as after a normal end.
  EXPECT_FALSE(run.walker.debug_hook);
}

TEST(DebugSession, AQuitFromTheFrontEndEndsTheRunWithoutAStop) {
  DebugRun run;
  int polls = 0;
  run_session(run, kCalls, {}, RunSetup{{2}, false, [&polls](DebugSession& s) {
                                          if (++polls == 2) s.quit = true;
                                        }});
  ASSERT_TRUE(run.status.ok());
  EXPECT_TRUE(run.stops.empty());
  EXPECT_EQ(run.console, (std::vector<std::string>{"（调试会话已结束，程序没有跑完）"}));
  EXPECT_EQ(polls, 2);
}

TEST(DebugSession, APauseRequestOverridesTheModeOnce) {
  DebugRun run;
  int polls = 0;
  run_session(run, kCalls, {"继续", "继续"}, RunSetup{{}, false, [&polls](DebugSession& s) {
                                                      if (++polls == 3) s.pause_requested = true;
                                                    }});
  ASSERT_TRUE(run.status.ok());
  EXPECT_EQ(run.stops, (std::vector<std::string>{"暂停"}));
  EXPECT_EQ(run.console.back(), "（程序正常结束，本次共暂停 1 次）");
}

TEST(DebugSession, EntryStopsFirstAndARunWithoutStopsCountsNone) {
  DebugRun entry;
  run_session(entry, kCalls, {"继续"}, RunSetup{{1}});
  EXPECT_EQ(entry.stops, (std::vector<std::string>{"停在入口"}));
  DebugRun plain;
  run_session(plain, kCalls, {}, RunSetup{{}, false});
  EXPECT_EQ(plain.console, (std::vector<std::string>{"（程序正常结束，本次共暂停 0 次）"}));
}

// A line of blanks counts as empty. The second empty line repeats 断点 and not nope, so an unknown
// command is not remembered. Repeating 断点 2 confirms it again, yet the listing has the line once.
TEST(DebugSession, AnEmptyLineRepeatsTheLastCommand) {
  DebugRun run;
  run_session(run, kCalls, {"", "断点 2", "  ", "断点", "nope", "", "继续"}, RunSetup{});
  const std::string t = run.transcript();
  EXPECT_NE(t.find("（还没有上一条命令）\n已设断点：第 2 行\n已设断点：第 2 行\n断点：\n  第 2 行\n"
                   "不认识这个命令：「nope」——输入「帮助」看有哪些\n断点：\n  第 2 行\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(run.stops, (std::vector<std::string>{"停在入口", "命中第 2 行的断点"}));
}

// The session takes over the walker's single hook slot and leaves it empty at the end; the hook
// installed before is not put back.
TEST(DebugSession, AnInstalledHookIsReplacedAndNoneIsLeft) {
  struct Counting final : DebugHook {
    Status on_statement(Walker&, const Node&, const Ref<WalkScope>&) override { return {}; }
  };
  DebugRun run;
  run.walker.debug_hook = std::make_unique<Counting>();
  run_session(run, kCalls, {}, RunSetup{{}, false});
  EXPECT_TRUE(run.status.ok());
  EXPECT_FALSE(run.walker.debug_hook);
}

// Evaluation in a frame resolves names as the function itself does.
class EvaluateAtStop : public testing::Test {
 public:
  RunResult evaluate(std::string_view text) {
    auto node = parse_single_expression(text);
    // This is EXPECT_TRUE because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(node.ok());
    return evaluate_in_scope(*run_.session, run_.walker, node.value(), debug_current_scope(*run_.session));
  }
  DebugRun run_;
};

TEST_F(EvaluateAtStop, ALocalWithoutAValueYetFailsAsInTheFunction) {
  const std::string source =
      "x = \"外层\"\n"
      "函数 f(a):\n"
      "    打印(a)\n"
      "    x = a\n"
      "    返回 x\n"
      "f(1)\n";
  std::vector<std::string> seen;
  const Json tree = tree_of(source);
  start_session(run_, source, RunSetup{{3, 5}, false}, tree);
  // A front end that evaluates at each stop, then continues.
  struct Evaluating final : DebugFrontend {
    EvaluateAtStop& test;
    std::vector<std::string>& seen;
    Evaluating(EvaluateAtStop& t, std::vector<std::string>& s) : test(t), seen(s) {}
    void poll_requests(DebugSession&, Walker&) override {}
    std::string wait_for_command(DebugSession& session, Walker& walker) override {
      for (std::string_view e : {"x", "a + 1"}) {
        RunResult r = test.evaluate(e);
        seen.push_back(r.ok() ? debug_display_text(walker, r.value()) : "错误 " + r.error().kind);
      }
      // Evaluation switches the walker's scope for a while. It must be back even after the failed
      // lookup of x, or the program would go on resolving names in the wrong scope.
      EXPECT_EQ(walker.scope.get(), session.current_scope.get());
      return "继续";
    }
  };
  // The session takes ownership of the front end, so results come out through the reference to
  // seen, which this test still holds afterwards.
  run_.status = run_debug_session(run_.walker, tree, run_.session, std::make_unique<Evaluating>(*this, seen));
  ASSERT_TRUE(run_.status.ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"错误 找不到这个名字", "2", "1", "2"}));
  EXPECT_EQ(run_.output(), "1\n");
}

TEST(DebugSession, VariablesForTheAdapterByFrameIndex) {
  const std::string source =
      "g = 1\n"
      "__藏 = 2\n"
      "长度 = 3\n"
      "函数 f(a):\n"
      "    令 b = [a]\n"
      "    返回 b\n"
      "f(\"字\")\n";
  DebugRun run;
  std::vector<std::string> listed;
  struct Listing final : DebugFrontend {
    std::vector<std::string>& out;
    explicit Listing(std::vector<std::string>& o) : out(o) {}
    void poll_requests(DebugSession&, Walker&) override {}
    std::string wait_for_command(DebugSession& session, Walker& walker) override {
      // At the stop in f, index 0 is f, 1 is the module, and 2 lies past the last frame and must
      // give an empty list, not an error.
      for (size_t index : {size_t{0}, size_t{1}, size_t{2}}) {
        std::string text;
        for (const JsonOut& v : variables_as_json(session, walker, index)) text += json_out_to_text(v) + ";";
        out.push_back(text);
      }
      return "继续";
    }
  };
  const Json tree = tree_of(source);
  start_session(run, source, RunSetup{{6}, false}, tree);
  run.status = run_debug_session(run.walker, tree, run.session, std::make_unique<Listing>(listed));
  ASSERT_TRUE(run.status.ok());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0],
            R"({"name": "a", "value": "字", "type": "文本", "variablesReference": 0};)"
            R"({"name": "b", "value": "['字']", "type": "列表", "variablesReference": 0};)");
  // __藏 and 长度 are left out although the program assigned them itself: the first goes by its
  // prefix, the second by being a builtin's name. A variablesReference of 0 tells a debug adapter
  // client that there is nothing to expand.
  EXPECT_EQ(listed[1], R"({"name": "f", "value": "<函数 f>", "type": "函数", "variablesReference": 0};)"
                       R"({"name": "g", "value": "1", "type": "整数", "variablesReference": 0};)");
  EXPECT_EQ(listed[2], "");
}

// A launched session hands the program's output to the front end as it is
// written and keeps no copy of it, so a long session that prints does not
// grow memory.
TEST(DebugSession, ALaunchPassesOutputOnAndKeepsNoCopy) {
  struct Collecting final : OutputSink {
    explicit Collecting(std::string& seen) : seen_(seen) {}
    void write(std::string_view text, bool error_stream) override {
      // The mark before error text lets one string record both the order of the writes and the
      // stream of each.
      seen_ += (error_stream ? "!" : "") + std::string(text);
    }
    std::string& seen_;
  };
  // The failed 相等 makes 汇总 raise after it prints its totals. The 捕获 part catches that, so the run
  // still ends ok, and 收尾 in the output shows that it was raised.
  const std::string source =
      "遍历 i 在 范围(3):\n    打印(i)\n导入 测试\n测试.用例(\"甲\", 函数()：\n    测试.相等(1, 2)\n)\n"
      "尝试：\n    测试.汇总()\n捕获 异常：\n    打印(\"收尾\")\n";
  // The sink writes through a reference to this string, so it is declared before the launch and
  // outlives it.
  std::string seen;
  DebugLaunchSettings settings;
  settings.file_name = "测试.tvk";
  settings.source_lines = debug_source_lines(source);
  settings.stop_on_entry = false;
  // The debugger's own lines are dropped here, which leaves the program's output alone in seen.
  settings.console = [](std::string_view) {};
  settings.output = std::make_unique<Collecting>(seen);
  DebugLaunch launch = launch_debug_session(tree_of(source), std::move(settings));
  // Without a breakpoint or an entry stop no command is asked for, so the script can be empty. The
  // tree was handed to the launch, and the program is run from there.
  const Status st = run_debug_session(*launch.walker, launch.program, launch.session,
                                      std::make_unique<ScriptedFrontend>(std::deque<std::string>{}, nullptr));
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(seen, "0\n1\n2\n!✗ 甲 · 相等：期望 2，实际 1\n"
                  "❌ 通过 0 / 失败 1 / 出错 0 （1 个用例）\n收尾\n");
  EXPECT_EQ(launch.walker->out_text, "");
  EXPECT_EQ(launch.walker->err_text, "");
}

}  // namespace
}  // namespace tovik::test
