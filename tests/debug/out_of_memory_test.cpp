// Looking at a value at a stop when memory is short: the command that ran
// out fails with an 错误 line, the program stays stopped where it was (its
// calls, its scope), the next command finds the memory reserve again, and
// the program runs on to its own end. The tool runs as a user runs it,
// under `ulimit -v`.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "debug_run.h"
#include "memory_short_looks.h"
#include "sanitized.h"
#include "test_files.h"

namespace tovik::test {
namespace {

constexpr std::string_view kCommandShort = "错误：内存不够用了：这条命令要的内存超出了系统能给的\n";

// A list of 200,000 pairs, a stop on line 5, then 200000 50000.
const std::string kHold =
    "对 = []\n"
    "遍历 i 在 范围(200000)：\n"
    "    对.追加([文本(i), i % 4])\n"
    "零 = 长度([p 遍历 p 在 对 如果 p[1] == 0])\n"
    "打印(长度(对), 零)\n";

// 300 copies of one text of a million characters: a megabyte to hold and
// 300 to show, under every limit a run of this size is given.
const std::string kShared =
    "大 = [\"x\" * 1000000] * 300\n"
    "函数 算(n)：\n"
    "    令 和 = n + 1\n"
    "    返回 和 * 2\n"
    "打印(算(20), 长度(大))\n";

const std::string kSmall = "甲 = 1\n打印(\"前\")\n乙 = 2\n打印(甲 + 乙)\n";

// 100,000 brackets around a 1, 200 KB: more than the reading of an
// expression has room for under the smallest limits.
std::string nested_brackets() { return "p " + std::string(100000, '(') + "1" + std::string(100000, ')'); }

struct Looked {
  int status = -1;
  std::string out;  // standard output and error, in order
};

// `调试 script --断点 line` under `ulimit -v kib`, its commands typed on
// standard input one a line (a command may be longer than an argument can).
Looked debug_under_limit(const std::string& source, int64_t line, const std::vector<std::string>& commands,
                         int kib) {
  const TempDir dir;
  const std::string script = dir / "hold.tvk", typed = dir / "命令.txt";
  write_file(script, source);
  std::string text;
  for (const std::string& c : commands) text += c + "\n";
  write_file(typed, text);
  const CommandRun run = run_command("ulimit -v " + std::to_string(kib) + " && exec " + shell_quote(TOVIK_TL_PATH) +
                                     " 调试 " + shell_quote(script) + " --断点 " + std::to_string(line) + " < " +
                                     shell_quote(typed) + " 2>&1");
  return {run.status, run.out};
}

size_t count_of(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

struct LookCase {
  const char* title;
  const std::string* source;
  int64_t line;
  int kib;
  std::vector<std::string> commands;
  // In this order in the transcript.
  std::vector<std::string> said;
  size_t failures;  // the commands that ran out of memory
  const char* printed;
};

TEST(DebugOutOfMemory, ACommandThatRunsOutFailsAloneAndTheProgramGoesOn) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const LookCase cases[] = {
      {"a list too large to show, twice, and the listing that holds it",
       &kShared, 5, 100000,
       {"c", "p 大", "p 1+1", "v", "p 大", "p 1+2", "c"},
       {"调试 > p 大\n", std::string(kCommandShort), "  提示：程序没有受影响，可以接着调试", "1+1 = 2\n",
        "当前帧（模块顶层）的变量：\n", std::string(kCommandShort), std::string(kCommandShort), "1+2 = 3\n"},
       3, "42 300\n"},
      {"a 文本 method that fills the heap: the call stays as it stood",
       &test::kTextMethodFillsTheHeap, 9, 100000,
       {"c", "p 对象", "bt", "p n", "v", "p n * 3", "c"},
       {"调试 > p 对象\n", std::string(kCommandShort),
        "调用栈（由内到外）：\n  #0 第    9 行  函数「看」\n  #1 第   12 行  模块顶层\n", "  n = 20\n",
        "当前帧（函数「看」）的变量：\n  n = 20\n" + std::string(kCommandShort), "n * 3 = 60\n"},
       2, "42\n"},
      // It fails as the command it is, not as the program's error.
      {"an expression whose value fills the heap",
       &kShared, 3, 100000,
       {"c", "p [\"x\" * 1000 + 文本(i) 遍历 i 在 范围(10000000)]", "p n", "c"},
       {std::string(kCommandShort), "  提示：程序没有受影响，可以接着调试", "  n = 20\n"},
       1, "42 300\n"},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.title);
    const Looked run = debug_under_limit(*c.source, c.line, c.commands, c.kib);
    EXPECT_EQ(run.status, 0) << run.out;
    size_t at = 0;
    for (const std::string& piece : c.said) {
      const size_t found = run.out.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << "\n---\n" << run.out;
      at = found + piece.size();
    }
    EXPECT_EQ(count_of(run.out, kCommandShort), c.failures) << run.out;
    EXPECT_NE(run.out.find(std::string(c.printed) + "（程序正常结束，本次共暂停 2 次）\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("程序在第"), std::string::npos) << run.out;
  }
}

// An expression of 100,000 nested brackets, 200 KB, fails as a command each
// time: for want of memory, or, where there was room to read it, as nested
// too deep.
TEST(DebugOutOfMemory, AnExpressionTooLargeToReadFailsAlone) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string nested = nested_brackets();
  const Looked run = debug_under_limit(kSmall, 3, {"c", nested, "p 1+1", nested, "p 甲 + 1", "c"}, 40000);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(count_of(run.out, "\n错误："), 2u) << run.out;
  EXPECT_NE(run.out.find("  1+1 = 2\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  甲 + 1 = 2\n调试 > c\n3\n（程序正常结束，本次共暂停 2 次）\n"), std::string::npos) << run.out;
}

// The list of 200,000 pairs under the limits where a session that only
// stops there runs to its end: looking at the list adds at most a failed
// command, and the program ends as it does without the look.
TEST(DebugOutOfMemory, TheListOfPairsUnderEveryLimitWhereTheSessionRuns) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  size_t ran = 0;
  for (int kib = 70000; kib <= 100000; kib += 5000) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const Looked plain = debug_under_limit(kHold, 5, {"c", "p 1+1", "c"}, kib);
    if (plain.status != 0) continue;
    ++ran;
    const Looked looked = debug_under_limit(kHold, 5, {"c", "p 对", "p 1+1", "c"}, kib);
    EXPECT_EQ(looked.status, 0) << looked.out;
    const bool shown = looked.out.find("  对 = [['0', 0], ['1', 1], ") != std::string::npos;
    EXPECT_NE(shown, looked.out.find(kCommandShort) != std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("  1+1 = 2\n调试 > c\n200000 50000\n（程序正常结束，本次共暂停 2 次）\n"), std::string::npos)
        << looked.out;
  }
  EXPECT_GT(ran, 0u);
}

// A look that runs out of memory inside a call it makes (文本 of the list,
// then three of it) fails as the command it is, under the limits where the
// list is made: it was told as the program's 运行期错误 with the hint
// about large values below 72,000 KiB, as a failure at some other place of
// the same look was not.
TEST(DebugOutOfMemory, ALookThatRunsOutInsideACallFailsAsTheCommand) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string pairs = "对 = []\n遍历 i 在 范围(200000)：\n    对.追加([i, i])\n打印(长度(对))\n";
  for (const int kib : {66000, 70000}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const Looked looked = debug_under_limit(pairs, 4, {"c", "p 文本(对) * 3", "p 2", "c"}, kib);
    EXPECT_EQ(looked.status, 0) << looked.out;
    EXPECT_NE(looked.out.find(std::string("调试 > p 文本(对) * 3\n") + std::string(kCommandShort) +
                              "  提示：程序没有受影响，可以接着调试"),
              std::string::npos)
        << looked.out;
    EXPECT_EQ(looked.out.find("运行期错误"), std::string::npos) << looked.out;
    EXPECT_NE(looked.out.find("  2 = 2\n调试 > c\n200000\n（程序正常结束，本次共暂停 2 次）\n"), std::string::npos)
        << looked.out;
  }
}

// Memory that runs out in the hook's own work at a statement (here the
// front end's, before the stop) is the program's: the run ends with the
// out-of-memory error, and the post-mortem shows where it stood, as for a
// failure in the program itself.
TEST(DebugOutOfMemory, TheHooksOwnFailureLeavesThePostMortemItsPlace) {
  DebugRun run;
  int statements = 0;
  run_session(run, "甲 = 1\n乙 = 甲 + 1\n打印(乙)\n", {},
              RunSetup({}, false, [&statements](DebugSession&) {
                if (++statements == 3) throw std::bad_alloc();
              }));
  ASSERT_FALSE(run.status.ok());
  EXPECT_NE(run.status.error().message.find("内存不够用了"), std::string::npos);
  const std::string said = run.transcript();
  EXPECT_NE(said.find("程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 模块顶层）：\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("  乙 = 2\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("任何语句之前"), std::string::npos) << said;
  EXPECT_EQ(run.output(), "");
}

// Memory that runs out in a try body (here in the hook's own work at the
// body's second statement) runs the 最终 part on its way out, where the
// debugger stops at a breakpoint as anywhere; the post-mortem then stands
// where the memory ran out, not where the part stopped.
const std::string kFailsInATry =
    "函数 f()：\n"
    "    尝试：\n"
    "        甲 = 1\n"
    "        乙 = 2\n"
    "    最终：\n"
    "        打印(\"收尾\")\n"
    "打印(f())\n";

// Fails the 5th statement polled: 函数, 打印(f()), 尝试, 甲 = 1, 乙 = 2.
RunSetup failing_at_line_4() {
  return RunSetup({6}, false, [statements = 0](DebugSession&) mutable {
    if (++statements == 5) throw std::bad_alloc();
  });
}

TEST(DebugOutOfMemory, AStopInTheFinalPartAFailureRunsLeavesThePostMortemWhereItFailed) {
  DebugRun run;
  run_session(run, kFailsInATry, {"变量", "继续"}, failing_at_line_4());
  ASSERT_FALSE(run.status.ok());
  EXPECT_NE(run.status.error().message.find("内存不够用了"), std::string::npos);
  EXPECT_EQ(run.stops, std::vector<std::string>{"命中第 6 行的断点"});
  EXPECT_EQ(run.output(), "收尾\n");
  const std::string said = run.transcript();
  EXPECT_NE(said.find("暂停（命中第 6 行的断点） 第 6 行 · 函数「f」\n"), std::string::npos) << said;
  EXPECT_NE(said.find("程序在第 4 行出错了 —— 出错时的现场（最后执行到 第 4 行 · 函数「f」）：\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("  甲 = 1\n"), std::string::npos) << said;
}

// The debugger's quit at that stop ends the session there: it takes the
// failure's place, as nothing but another failure of its kind does.
TEST(DebugOutOfMemory, QuittingInTheFinalPartAFailureRunsEndsTheSession) {
  DebugRun run;
  run_session(run, kFailsInATry, {"退出"}, failing_at_line_4());
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.output(), "");
  const std::string said = run.transcript();
  EXPECT_NE(said.find("（调试会话已结束，程序没有跑完）"), std::string::npos) << said;
  EXPECT_EQ(said.find("程序在第"), std::string::npos) << said;
}

}  // namespace
}  // namespace tovik::test
