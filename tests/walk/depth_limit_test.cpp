// Recursion to the depth limit in every shape, on the machine, on the walker
// and under the debugger: each stops at the same call, with the same error
// at the same place and the same call chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/debug_launch.h"
#include "kept_output.h"
#include "no_commands.h"
#include "runtime/exec_errors.h"
#include "sanitized.h"
#include "walk_run.h"

namespace tovik {
namespace {

using test::KeptOutput;
using test::NoCommands;

struct Ended {
  std::string out;
  std::string message;
  std::optional<uint32_t> line, col;
  std::vector<TraceEntry> traceback;
  bool operator==(const Ended&) const = default;
};

Ended ended(std::string out, const Status& st) {
  Ended e{std::move(out), "", std::nullopt, std::nullopt, {}};
  if (!st.ok()) {
    e.message = st.error().message;
    e.line = st.error().line;
    e.col = st.error().col;
    e.traceback = st.error().traceback;
  }
  return e;
}

Ended under_debugger(const std::string& source) {
  std::string out;
  DebugLaunch launch = launch_debug_session(
      test::tree_of(source), {"测试.tvk", debug_source_lines(source), {}, false, false, [](std::string_view) {},
                              std::make_unique<KeptOutput>(out)});
  Status st = run_debug_session(*launch.walker, launch.program, launch.session, std::make_unique<NoCommands>());
  return ended(out, st);
}

// Each shape records the depth it reached in 最深, which a 最终 prints on
// the uncaught error's way out.
struct Shape {
  const char* name;
  const char* definitions;
  const char* start;
  const char* deepest;  // what the 最终 prints
  uint32_t line, col;   // where the uncaught error stands
};

const Shape kShapes[] = {
    {"direct", "函数 深(n):\n    最深[0] = n\n    返回 深(n + 1)\n", "深(1)", "100000", 4, 9},
    // A conditional expression is a call of its own: the limit falls on
    // every other call, here on 奇's (column 24), not the conditional's (10).
    {"conditional", "函数 奇(n):\n    最深[0] = n\n    返回 假 如果 n == 0 否则 奇(n + 1)\n", "奇(1)", "50000", 4, 24},
    {"method", "类 甲:\n    函数 深(自己, n):\n        最深[0] = n\n        返回 自己.深(n + 1)\n", "甲().深(1)", "100000",
     5, 16},
    {"constructor", "类 节点:\n    函数 初始化(自己, n):\n        最深[0] = n\n        自己.下 = 节点(n + 1)\n", "节点(1)",
     "100000", 5, 18},
    // A 尝试 around the call, which the error passes: its 最终 part runs at
    // every level on the way out, a handler of another kind takes nothing.
    {"through 尝试 … 最终", "函数 深(n):\n    最深[0] = n\n    尝试:\n        返回 深(n + 1)\n    最终:\n        n = n\n", "深(1)",
     "100000", 5, 13},
    {"through 尝试 … 捕获", "函数 深(n):\n    最深[0] = n\n    尝试:\n        返回 深(n + 1)\n    捕获 类型错误:\n        返回 0\n",
     "深(1)", "100000", 5, 13},
    // A 返回 that leaves through loops, the loops' frames left at every
    // level: each kind of loop, and all three nested inside a 尝试 whose
    // 最终 part runs on the error's way out.
    {"through 当", "函数 深(n):\n    最深[0] = n\n    当 真:\n        返回 深(n + 1)\n", "深(1)", "100000", 5, 13},
    {"through 循环 … 次", "函数 深(n):\n    最深[0] = n\n    循环 1 次:\n        返回 深(n + 1)\n", "深(1)", "100000", 5,
     13},
    {"through 遍历", "函数 深(n):\n    最深[0] = n\n    遍历 x 在 [1]:\n        返回 深(n + x)\n", "深(1)", "100000", 5, 13},
    {"through nested loops in 尝试 … 最终",
     "函数 深(n):\n    最深[0] = n\n    尝试:\n        遍历 x 在 [1]:\n            循环 1 次:\n                当 真:\n"
     "                    返回 深(n + x)\n    最终:\n        n = n\n",
     "深(1)", "100000", 8, 25},
    // Calls back from natives nest runs: their own, smaller bound.
    {"call back from a native", "导入 容器\n函数 深(n):\n    最深[0] = n\n    返回 容器.分组([n + 1], 深)\n", "深(1)", "181",
     5, 13},
};

TEST(WalkDepthLimit, EveryShapeStopsAtTheSameCallOnBothEnginesAndUnderTheDebugger) {
  if (test::kSanitized) GTEST_SKIP() << "sanitised frames are far larger: the walker's stack may run short first";
  for (const Shape& s : kShapes) {
    const std::string source =
        std::string("最深 = [0]\n") + s.definitions + "尝试:\n    " + s.start + "\n最终:\n    打印(最深[0])\n";
    test::ScriptRun m = test::run_source(source);
    const Ended machine = ended(m.out, m.status);
    test::WalkRun w = test::walk_source(source);
    const Ended walker = ended(w.out, w.status);
    ASSERT_FALSE(m.status.ok()) << s.name;
    EXPECT_EQ(machine.out, std::string(s.deepest) + "\n") << s.name;
    EXPECT_EQ(machine.line, s.line) << s.name;
    EXPECT_EQ(machine.col, s.col) << s.name;
    EXPECT_EQ(walker, machine) << s.name << "\nwalker: " << walker.out << walker.message << " at " << walker.line.value_or(0)
                               << ":" << walker.col.value_or(0) << ", " << walker.traceback.size() << " calls in the chain";
    EXPECT_EQ(under_debugger(source), machine) << s.name;
  }
}

}  // namespace
}  // namespace tovik
