// An allocation that fails anywhere in a run passes every 捕获 but runs the
// 最终 parts and the 用 exits it leaves, on every engine: each allocation
// of the run in turn is made to fail, whatever room is given back
// (failing_allocator.h), and the script
// counts, without allocating, each try body it enters and each 最终 part
// that runs, then shows the counts from its outermost 最终 part. A try
// body entered is a 最终 part run, on every road out of the body: an
// allocation of the body itself, a call back from a native (列表.映射), a
// 用's exit (a method a native calls), a 最终 part that 返回s. Where the
// failure leaves the script no room to show its counts (the show itself
// failed), there is nothing to check but the error.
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

// 记录: [填 entered, its 最终 parts run, the 用 body entered, 退出 run,
// 走's 最终 parts run, 走's try body entered]. The 最终 part of 走 返回s,
// which on the way of a failure must not swallow it: a run that went on
// would show other counts than the whole run, which the check catches.
// All of it is one call, which the REPL reads as one input, as the others
// read it: where the function's definition fails, no count is shown.
const std::string kScript =
    "函数 全部()：\n"
    "    记录 = [0, 0, 0, 0, 0, 0]\n"
    "    类 锁：\n"
    "        函数 进入(自己)：\n"
    "            返回 自己\n"
    "        函数 退出(自己)：\n"
    "            记录[3] += 1\n"
    "    函数 填(i)：\n"
    "        尝试：\n"
    "            记录[0] += 1\n"
    "            返回 [文本(j) + \"x\" 遍历 j 在 范围(i)]\n"
    "        最终：\n"
    "            记录[1] += 1\n"
    "    函数 走()：\n"
    "        尝试：\n"
    "            记录[5] += 1\n"
    "            用 锁() 为 l：\n"
    "                记录[2] += 1\n"
    "                返回 长度([3, 4].映射(填))\n"
    "        最终：\n"
    "            记录[4] += 1\n"
    "            返回 -1\n"
    "    尝试：\n"
    "        打印(走())\n"
    "    捕获 运行期错误 为 e：\n"
    "        打印(\"捕获\", e)\n"
    "    最终：\n"
    "        打印(\"记录\", 记录)\n"
    "全部()\n";

// The counts the script showed; empty when it showed none.
std::vector<int> counts_shown(const std::string& out) {
  std::vector<int> counts;
  const size_t at = out.find("记录 [");
  if (at == std::string::npos) return counts;
  const size_t end = out.find(']', at);
  if (end == std::string::npos) return counts;
  std::string list = out.substr(at + std::string("记录 [").size(), end - at - std::string("记录 [").size());
  for (size_t from = 0; from <= list.size();) {
    const size_t comma = list.find(',', from);
    counts.push_back(std::stoi(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return counts;
}

enum class Engine { Machine, Walk, Debug, Repl };

void expect_each_failure_runs_the_final_parts(Engine engine) {
  const test::TempDir dir;
  // The REPL's history goes nowhere (its directory is a file), as in the
  // recursion's test.
  test::write_file(dir / "文件", "");
  testing::ScopedEnv history("TOVIK_HISTORY", (dir / "文件") + "/历史.txt");
  const std::string path = dir / "脚本.tvk", tree = dir / "树.json", nothing = dir / "空.in",
                    typed = dir / "输入.in";
  test::write_file(path, kScript);
  test::write_file(tree, test::tree_json_text(kScript));
  test::write_file(nothing, "");
  test::write_file(typed, kScript + "\n");
  std::vector<std::string> args;
  std::string input = nothing;
  switch (engine) {
    case Engine::Machine: args = {path}; break;
    case Engine::Walk: args = {"--walk", tree, path}; break;
    case Engine::Debug: args = {"调试", "--不停在入口", path}; break;
    case Engine::Repl: input = typed; break;
  }
  uint64_t total = 0;
  const test::Captured whole = test::run_failing(args, input, 0, &total);
  ASSERT_EQ(counts_shown(whole.out), (std::vector<int>{2, 2, 1, 1, 1, 1})) << whole.out << whole.err;
  ASSERT_NE(whole.out.find("-1\n"), std::string::npos) << whole.out;
  // The sanitizer's allocator makes the machine's large blocks slow to take
  // and give back: in its build every fourth allocation fails.
  const uint64_t step = test::kSanitized ? 4 : 1;
  size_t inside = 0;  // failures in 走's try body, its counts shown
  for (uint64_t nth = 1; nth <= total; nth += step) {
    const test::Captured c = test::run_failing(args, input, nth, nullptr, true);
    const std::string label = "allocation " + std::to_string(nth) + " of " + std::to_string(total) + "\n" +
                              c.out.substr(0, 400) + c.err.substr(0, 400);
    EXPECT_EQ(c.out.find("捕获 "), std::string::npos) << label;
    const std::vector<int> counts = counts_shown(c.out);
    if (c.err.find("内存不够用了") == std::string::npos) {
      // A failure the tool has a way around leaves the run as it was.
      EXPECT_EQ(counts, counts_shown(whole.out)) << label;
      continue;
    }
    if (engine != Engine::Repl) {
      EXPECT_EQ(c.status, 1) << label;
    }
    if (counts.empty()) continue;
    ASSERT_EQ(counts.size(), 6u) << label;
    if (counts[5] == 1 && counts != counts_shown(whole.out)) ++inside;
    EXPECT_EQ(counts[0], counts[1]) << "填's 最终 part\n" << label;
    EXPECT_EQ(counts[5], counts[4]) << "走's 最终 part\n" << label;
    // 退出 runs unless the call of the exit is what failed.
    EXPECT_LE(counts[3], counts[2]) << label;
    if (::testing::Test::HasFailure()) return;
  }
  // Many come where the script shows its counts afterwards.
  EXPECT_GT(inside, 0u);
}

TEST(AllocationFailure, RunsTheFinalPartsOnTheMachine) {
  expect_each_failure_runs_the_final_parts(Engine::Machine);
}

TEST(AllocationFailure, RunsTheFinalPartsOnTheWalker) { expect_each_failure_runs_the_final_parts(Engine::Walk); }

TEST(AllocationFailure, RunsTheFinalPartsUnderTheDebugger) {
  expect_each_failure_runs_the_final_parts(Engine::Debug);
}

TEST(AllocationFailure, RunsTheFinalPartsInTheRepl) { expect_each_failure_runs_the_final_parts(Engine::Repl); }

}  // namespace
}  // namespace tovik
