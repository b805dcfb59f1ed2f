// Where the debugger says the program is, and which names it lists, at a
// stop in a class body and after one: the body's names as an evaluation
// there reads them, before the names around; a failure once the body has
// run stands at the class statement.
#include <gtest/gtest.h>

#include "debug_run.h"

namespace tovik::test {
namespace {

constexpr std::string_view kBody =
    "x = \"全局\"\n"        // 1
    "z = 0\n"               // 2
    "类 B：\n"              // 3
    "    x = 1\n"           // 4
    "    y = x + 1\n"       // 5
    "    函数 m(自身)：\n"   // 6
    "        返回 1\n"       // 7
    "    w = 3\n"           // 8
    "打印(B.w)\n";          // 9

// A class statement in a function, whose body calls another function.
constexpr std::string_view kInFunction =
    "五 = 5\n"                 // 1
    "函数 g()：\n"             // 2
    "    返回 1\n"             // 3
    "函数 f(a)：\n"            // 4
    "    类 B 继承 五：\n"      // 5
    "        x = a\n"          // 6
    "        y = g()\n"        // 7
    "    返回 B\n"             // 8
    "f(7)\n";                  // 9

struct Case {
  const char* what;
  std::string source;
  std::vector<int64_t> breakpoints;
  std::deque<std::string> commands;
  std::string expected;  // a run of whole console lines
  uint32_t error_line = 0;  // where the run's error stands; 0 for a run that ends well
};

TEST(ClassBodyAtAStop, PlacesAndNamesOnEveryRoad) {
  const Case cases[] = {
      {"v at a stop in the body: the body's names so far, then those around that they do not hide",
       std::string(kBody), {8}, {"变量", "查看 x", "栈"},
       "当前帧（模块顶层）的变量：\n  m = <函数 m>\n  x = 1\n  y = 2\n  z = 0\n"
       "  （另有内建/临时变量没显示，要看用「变量 全部」）\n"
       "  x = 1\n"
       "调用栈（由内到外）：\n  #0 第    8 行  模块顶层\n"},
      {"at the body's first item nothing is the class's yet",
       std::string(kBody), {4}, {"变量"},
       "当前帧（模块顶层）的变量：\n  x = 全局\n  z = 0\n"},
      {"the class statement in a function: the body's names, then the call's",
       std::string(kInFunction), {7}, {"变量", "栈"},
       "当前帧（函数「f」）的变量：\n  x = 7\n  a = 7\n"
       "调用栈（由内到外）：\n  #0 第    7 行  函数「f」\n  #1 第    9 行  模块顶层\n"},
      {"a call the body made is a frame of its own, without the body's names",
       std::string(kInFunction), {3}, {"变量"},
       "当前帧（函数「g」）的变量：\n  （没有）\n"},
      {"a base that is no class fails after the body: the post-mortem stands at the class statement",
       "五 = 5\nx = \"全局\"\n类 B 继承 五：\n    x = 1\n    y = x + 1\n", {}, {},
       "程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  x = 全局\n  五 = 5\n"
       "  （另有内建/临时变量没显示，要看用「变量 全部」）\n"
       "调用栈（由内到外）：\n  #0 第    3 行  模块顶层\n", 3},
      {"the same in a function, after the body called another: that call is over",
       std::string(kInFunction), {}, {},
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 函数「f」）：\n"
       "当前帧（函数「f」）的变量：\n  a = 7\n"
       "调用栈（由内到外）：\n  #0 第    5 行  函数「f」\n  #1 第    9 行  模块顶层\n", 5},
      {"a failure in the body: the post-mortem lists the body's names first",
       "x = \"全局\"\n类 B：\n    x = 1\n    y = 未知\n", {}, {},
       "程序在第 4 行出错了 —— 出错时的现场（最后执行到 第 4 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  x = 1\n"
       "  （另有内建/临时变量没显示，要看用「变量 全部」）\n"
       "调用栈（由内到外）：\n  #0 第    4 行  模块顶层\n", 4},
      {"the same when a try statement around lets the error pass",
       "x = \"全局\"\n尝试：\n    类 B：\n        x = 1\n        y = 未知\n捕获 值错误：\n    过\n", {}, {},
       "程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 模块顶层）：\n"
       "当前帧（模块顶层）的变量：\n  x = 1\n", 5},
      {"a failure in a call the body made lists that call's names",
       "函数 g(n)：\n    k = n\n    返回 k + 没有\n类 B：\n    x = 1\n    y = g(x)\n", {}, {},
       "程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「g」）：\n"
       "当前帧（函数「g」）的变量：\n  k = 1\n  n = 1\n"
       "调用栈（由内到外）：\n  #0 第    3 行  函数「g」\n  #1 第    6 行  模块顶层\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DebugRun run;
    run_session(run, c.source, c.commands, RunSetup{c.breakpoints, false});
    EXPECT_NE(run.transcript().find(c.expected), std::string::npos) << run.transcript();
    EXPECT_EQ(run.status.ok() ? 0u : run.status.error().line.value_or(0), c.error_line);
  }
}

// A module class body whose item calls a function.
constexpr std::string_view kCallFromModuleBody =
    "x = \"全局\"\n"      // 1
    "函数 f()：\n"         // 2
    "    返回 1\n"         // 3
    "类 C：\n"             // 4
    "    x = 1\n"          // 5
    "    y = f()\n";       // 6

// Class bodies one inside another's call: the module's body calls f, whose
// class body calls g.
constexpr std::string_view kBodiesInCalls =
    "函数 g()：\n"             // 1
    "    返回 2\n"             // 2
    "函数 f(a)：\n"            // 3
    "    类 内：\n"            // 4
    "        q = a\n"          // 5
    "        r = g()\n"        // 6
    "    返回 内\n"            // 7
    "类 顶：\n"                // 8
    "    t = 0\n"              // 9
    "    u = f(5)\n"           // 10
    "    w = 1\n";             // 11

// The adapter's listing of every frame at a stop: a frame that runs a class
// body lists the names that body has bound so far first, whether the stop
// is in that body or in a call it made, then the frame's own names that
// they do not hide; of the frame the stop is in, an evaluation of each name
// listed reads the value listed.
TEST(ClassBodyAtAStop, TheAdaptersVariablesOfEveryFrame) {
  struct Listing final : DebugFrontend {
    std::vector<std::string>& out;
    explicit Listing(std::vector<std::string>& o) : out(o) {}
    void poll_requests(DebugSession&, Walker&) override {}
    std::string wait_for_command(DebugSession& session, Walker& walker) override {
      std::string text;
      for (size_t index = 0; index <= session.frames.size(); ++index) {
        text.append("#").append(std::to_string(index)).append(":");
        for (const JsonOut& v : variables_as_json(session, walker, index)) {
          JsonParseResult parsed = parse_json(json_out_to_text(v));
          const Json& listed = parsed.value();
          const std::string name(listed.find("name")->as_str()), value(listed.find("value")->as_str());
          text.append(" ").append(name).append("=").append(value);
          if (index > 0) continue;
          RunResult read = evaluate_in_scope(session, walker, parse_single_expression(name).value(),
                                             debug_current_scope(session));
          EXPECT_TRUE(read.ok() && debug_display_text(walker, read.value()) == value) << name;
        }
        text += " ";
      }
      out.push_back(text);
      return "继续";
    }
  };
  struct Row {
    std::string_view source;
    int64_t line;
    std::string listed;  // "#i: name=value …" for every frame, innermost first
  };
  const Row rows[] = {
      {kInFunction, 7, "#0: x=7 a=7 #1: f=<函数 f> g=<函数 g> 五=5 "},
      {kInFunction, 3, "#0: #1: x=7 a=7 #2: f=<函数 f> g=<函数 g> 五=5 "},
      {kCallFromModuleBody, 3, "#0: #1: x=1 f=<函数 f> "},
      {kBodiesInCalls, 2, "#0: #1: q=5 a=5 #2: t=0 f=<函数 f> g=<函数 g> "},
      {kBodiesInCalls, 6, "#0: q=5 a=5 #1: t=0 f=<函数 f> g=<函数 g> "},
      {kBodiesInCalls, 11, "#0: t=0 u=<类 内> f=<函数 f> g=<函数 g> "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.listed);
    DebugRun run;
    std::vector<std::string> listed;
    const Json tree = tree_of(row.source);
    start_session(run, row.source, RunSetup{{row.line}, false}, tree);
    run.status = run_debug_session(run.walker, tree, run.session, std::make_unique<Listing>(listed));
    EXPECT_EQ(listed, std::vector<std::string>{row.listed});
  }
}

}  // namespace
}  // namespace tovik::test
