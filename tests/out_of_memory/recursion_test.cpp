// An allocation that fails anywhere in a run, on every engine, through the
// command line as a user runs it: each allocation of the run in turn is
// made to fail (failing_allocator.h). The run ends with the out-of-memory
// error and status 1 (the REPL reports it and its status stays its own),
// no 捕获 of the script takes it, nothing ends by a signal, and nothing of
// the unwinding touches memory that is gone: the sanitizers watch that in
// their build, where memory limits cannot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_env.h"
#include "out_of_memory/failing_run.h"
#include "sanitized.h"
#include "test_files.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

using test::run_failing;

// Whether a line the script's handler printed shows the out-of-memory error.
bool caught_out_of_memory(const std::string& out) {
  for (size_t at = out.find("捕获"); at != std::string::npos; at = out.find("捕获", at + 1)) {
    if (at != 0 && out[at - 1] != '\n') continue;
    const size_t end = out.find('\n', at);
    if (out.substr(at, end == std::string::npos ? end : end - at).find("内存不够用了") != std::string::npos) return true;
  }
  return false;
}

// The command run whole, then once for each `step`th of its allocations,
// that one failing.
void expect_every_failure_ends_the_run(const std::string& name, const std::vector<std::string>& args,
                                       const std::string& input, bool repl, uint64_t step = 1) {
  uint64_t total = 0;
  const test::Captured whole = run_failing(args, input, 0, &total);
  ASSERT_GT(total, 0u) << name;
  for (uint64_t nth = 1; nth <= total; nth += step) {
    const test::Captured c = run_failing(args, input, nth);
    const std::string label = name + ", allocation " + std::to_string(nth) + " of " + std::to_string(total) + "\n" +
                              c.out.substr(0, 300) + c.err.substr(0, 300);
    EXPECT_FALSE(caught_out_of_memory(c.out)) << label;
    if (c.err.find("内存不够用了") != std::string::npos) {
      // The REPL goes on after a failure in an input; one before it could
      // start ends the command.
      const bool went_on = repl && c.err.find("没法继续") == std::string::npos;
      EXPECT_EQ(c.status, went_on ? 0 : 1) << label;
    } else {
      // A failure the tool has a way around (a smaller buffer, say) leaves
      // the run as it was; one in the debugger's post-mortem leaves out
      // what it could not show, and says so.
      EXPECT_EQ(c.status, whole.status) << label;
      if (c.out.find("内存不够用了") == std::string::npos) {
        EXPECT_EQ(c.out, whole.out) << label;
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// A recursion 40 calls deep whose deepest call fails: the error passes every
// level on its way out, which copies the call chain into it and, under the
// debugger, keeps the calls it leaves for a post-mortem.
const std::string kRecursion = "函数 深(n)：\n    如果 n > 40：\n        抛出 运行期错误(\"底\")\n    返回 深(n + 1)\n";
const struct {
  const char* name;
  std::string source;
} kScripts[] = {
    {"uncaught", kRecursion + "深(0)\n"},
    {"caught", kRecursion + "尝试：\n    深(0)\n捕获 运行期错误 为 e：\n    打印(\"捕获\", e)\n打印(\"接着跑\")\n"},
};

enum class Engine { Machine, Walk, Debug, DebugNoEntryStop, Repl };

void expect_every_failure_in_a_recursion_ends_the_run(Engine engine) {
  const test::TempDir dir;
  // The REPL's history goes nowhere (its directory is a file): it is saved
  // at the end of every session, with a wait for the disk that would make
  // this slow (a test of its own covers it).
  test::write_file(dir / "文件", "");
  testing::ScopedEnv history("TOVIK_HISTORY", (dir / "文件") + "/历史.txt");
  const std::string nothing = dir / "空.in", again = dir / "继续.in";
  // The sanitizer's allocator makes each of the large blocks that the
  // machine and the memory reserve hold slow to take and give back: in its
  // build every fourth allocation of those runs fails.
  const uint64_t step = test::kSanitized ? 4 : 1;
  test::write_file(nothing, "");
  test::write_file(again, "继续\n");
  for (const auto& script : kScripts) {
    const std::string path = dir / "脚本.tvk", tree = dir / "树.json", typed = dir / "输入.in";
    test::write_file(path, script.source);
    test::write_file(tree, test::tree_json_text(script.source));
    test::write_file(typed, script.source + "\n");
    switch (engine) {
      case Engine::Machine: expect_every_failure_ends_the_run(script.name, {path}, nothing, false, step); break;
      case Engine::Walk: expect_every_failure_ends_the_run(script.name, {"--walk", tree, path}, nothing, false); break;
      case Engine::Debug: expect_every_failure_ends_the_run(script.name, {"调试", path}, again, false); break;
      case Engine::DebugNoEntryStop:
        expect_every_failure_ends_the_run(script.name, {"调试", "--不停在入口", path}, nothing, false);
        break;
      case Engine::Repl: expect_every_failure_ends_the_run(script.name, {}, typed, true, step); break;
    }
  }
}

TEST(AllocationFailure, InARecursionEndsARun) { expect_every_failure_in_a_recursion_ends_the_run(Engine::Machine); }

TEST(AllocationFailure, InARecursionEndsAWalk) { expect_every_failure_in_a_recursion_ends_the_run(Engine::Walk); }

TEST(AllocationFailure, InARecursionEndsADebugSession) {
  expect_every_failure_in_a_recursion_ends_the_run(Engine::Debug);
}

TEST(AllocationFailure, InARecursionEndsADebugSessionNotStoppingAtEntry) {
  expect_every_failure_in_a_recursion_ends_the_run(Engine::DebugNoEntryStop);
}

TEST(AllocationFailure, InARecursionLeavesTheReplGoingOn) {
  expect_every_failure_in_a_recursion_ends_the_run(Engine::Repl);
}

// The REPL saves its history as it ends: the file written whole beside its
// place and renamed there, which must not end the process when memory is
// short.
TEST(AllocationFailure, WhileTheReplSavesItsHistory) {
  const test::TempDir dir;
  testing::ScopedEnv history("TOVIK_HISTORY", dir / "历史.txt");
  const std::string typed = dir / "输入.in";
  test::write_file(typed, "打印(1)\n");
  expect_every_failure_ends_the_run("history", {}, typed, true);
}

}  // namespace
}  // namespace tovik
