// A session that went on after inputs that ran out of memory ends as any
// other: status 0, its history written out whole. The history was written
// after the loop, outside its guard and before the room was renewed, while
// what the session held still filled the heap: a session of two fills that
// ran out, the first list still bound, printed every answer and then
// "错误：内存不够用了，没法继续", with status 1. A history that cannot be
// written is never the session's failure.
#include <gtest/gtest.h>

#include <string>

#include "sanitized.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::kSanitized;

// Two fills that run out, the first one's list still bound when the
// second runs, each followed by an answer.
const std::string kTwoFills =
    "对 = []\n当 真：\n    对.追加(\"x\" * 1000 + 文本(长度(对)))\n\n打印(长度(对) > 0)\n"
    "表 = []\n当 真：\n    表.追加(\"y\" * 1000 + 文本(长度(表)))\n\n打印(\"完\")\n";

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Runs the REPL on `input` under `ulimit -v kib` (none for 0), with HOME
// the temporary folder and the history file at `history`.
test::CommandRun repl_session(const test::TempDir& dir, const std::string& input, const std::string& history,
                              int kib) {
  test::write_file(dir / "输入.in", input);
  const std::string limit = kib > 0 ? "ulimit -v " + std::to_string(kib) + " && " : "";
  return test::run_command(limit + "HOME=" + test::shell_quote(dir.path()) + " TOVIK_HISTORY=" +
                           test::shell_quote(history) + " exec " + test::shell_quote(TOVIK_TL_PATH) + " < " +
                           test::shell_quote(dir / "输入.in") + " 2>&1");
}

// The history held the most entries it keeps, so the appends of the
// session grow the file past them and only the session's end, writing the
// whole history again, trims it: the file shows that end was reached.
TEST(ReplOutOfMemory, ASessionThatWentOnEndsWithItsHistoryWrittenAndStatusZero) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string history = dir / "历史.txt";
  std::string kept;
  for (int i = 1; i <= 500; ++i) kept += "打印(" + std::to_string(i) + ")\n";
  test::write_file(history, kept);
  const test::CommandRun run = repl_session(dir, kTwoFills, history, 100000);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(count_of(run.out, "内存不够用了"), 2u) << run.out;
  EXPECT_EQ(run.out.find("没法继续"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("> 真\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("> 完\n"), std::string::npos) << run.out;
  const std::string written = test::read_file(history);
  // The session's ten entries, and of those it found the newest 490.
  EXPECT_TRUE(written.starts_with("打印(11)\n打印(12)\n")) << written.substr(0, 200);
  EXPECT_TRUE(written.ends_with("    表.追加(\"y\" * 1000 + 文本(长度(表)))\n打印(\"完\")\n")) << written.substr(written.size() - 200);
}

// Where the history file cannot be written (its folder is a file), the
// session says nothing of it and ends with status 0, after two fills that
// ran out as after none.
TEST(ReplOutOfMemory, AHistoryThatCannotBeWrittenIsNeverTheSessionsFailure) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  test::write_file(dir / "一个文件", "");
  const std::string history = dir / "一个文件/历史.txt";
  struct Row {
    std::string input;
    int kib;
    size_t reports;
  };
  const Row rows[] = {{"打印(1)\n", 0, 0}, {"打印(1)\n", 100000, 0}, {kTwoFills, 100000, 2}};
  for (const Row& row : rows) {
    const test::CommandRun run = repl_session(dir, row.input, history, row.kib);
    EXPECT_EQ(run.status, 0) << row.kib << "\n" << run.out;
    EXPECT_EQ(count_of(run.out, "内存不够用了"), row.reports) << run.out;
    EXPECT_EQ(run.out.find("没法继续"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("历史"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace tovik
