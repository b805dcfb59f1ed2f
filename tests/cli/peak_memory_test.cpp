// The peak memory of a run beside that of a run keeping the same values:
// what a script makes and drops on its way costs no room that stays.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sanitized.h"
#include "test_files.h"

namespace tovik {
namespace {

// The peak resident kilobytes of `tovik-tl script [option]`, its output
// thrown away; -1 when it did not end well.
long peak_kilobytes_of_run(const std::string& script, const char* option = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::alarm(300);  // only a bound on a run gone wrong
    ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), option, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// Each pair keeps the same 400,000 two-letter texts in a list; the first
// makes each from a temporary that an add grew, the second without one.
// Grown in place at the heap's top, each temporary left a hole of its own
// size beside the piece kept, one a step, and the peak was half again.
TEST(PeakMemory, TemporariesMadeAndDroppedCostNoRoomThatStays) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  const struct {
    const char* with_temporaries;
    const char* without;
  } pairs[] = {
      {"基 = \"aa\"\n表 = [(文本(i) + 基)[0:2] 遍历 i 在 范围(400000)]\n",
       "表 = [文本(i)[0:2] 遍历 i 在 范围(400000)]\n"},
      {"基 = \"aa\"\n表 = [空] * 400000\n遍历 i 在 范围(400000)：\n    表[i] = (文本(i) + 基)[0:2]\n",
       "表 = [空] * 400000\n遍历 i 在 范围(400000)：\n    表[i] = 文本(i)[0:2]\n"},
  };
  const test::TempDir dir;
  for (const auto& pair : pairs) {
    const std::string with = dir / "甲.tvk", without = dir / "乙.tvk";
    test::write_file(with, pair.with_temporaries);
    test::write_file(without, pair.without);
    const long peak_with = peak_kilobytes_of_run(with), peak_without = peak_kilobytes_of_run(without);
    ASSERT_GT(peak_with, 0) << pair.with_temporaries;
    ASSERT_GT(peak_without, 0) << pair.without;
    EXPECT_LT(peak_with, peak_without + peak_without / 8) << pair.with_temporaries;
  }
}

// A timed run (--sandbox, --json-result, and so the agent server's child)
// runs the script on a worker thread, which takes its blocks from the heap
// the main thread has: a text grown a piece at a time to 72 MB grows there
// in place as on a plain run. On a heap of the worker's own, made of pieces
// of 64 MiB, it was copied at every step past that size, and the peak was
// two thirds again.
TEST(PeakMemory, ATextGrownOnATimedRunsWorkerPeaksAsOnAPlainRun) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  const test::TempDir dir;
  const std::string script = dir / "长.tvk";
  test::write_file(script,
                   "函数 长文()：\n    s = \"\"\n    块 = \"数据\" * 500\n    遍历 i 在 范围(24000)：\n        s += 块\n"
                   "    返回 长度(s)\n打印(长文())\n");
  const long plain = peak_kilobytes_of_run(script);
  ASSERT_GT(plain, 72000);
  for (const char* option : {"--sandbox", "--json-result"}) {
    const long timed = peak_kilobytes_of_run(script, option);
    ASSERT_GT(timed, 0) << option;
    EXPECT_LT(timed, plain + plain / 8) << option;
  }
}

// Lists of small integers built by appending one at a time, of lengths
// that fall between the steps of growth, hold little more room than lists
// of the same lengths made at their size ([0] * n): a list grows by about
// an eighth of what it holds, on the heap and in a mapping of its own, not
// to twice its size (150 items held 256 slots, 19,000 a mapping of 32,768).
TEST(PeakMemory, ListsBuiltByAppendingHoldLittleMoreThanTheirItems) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  const test::TempDir dir;
  for (const int length : {150, 600, 19000, 40000}) {
    const int lists = 3000000 / length;
    const std::string appended = dir / "追加.tvk", made = dir / "整块.tvk";
    test::write_file(appended, "表 = []\n遍历 i 在 范围(" + std::to_string(lists) + ")：\n    行 = []\n    遍历 j 在 范围(" +
                                   std::to_string(length) + ")：\n        行.追加(j % 200)\n    表.追加(行)\n");
    test::write_file(made, "表 = []\n遍历 i 在 范围(" + std::to_string(lists) + ")：\n    表.追加([0] * " +
                               std::to_string(length) + ")\n");
    const long peak_appended = peak_kilobytes_of_run(appended), peak_made = peak_kilobytes_of_run(made);
    ASSERT_GT(peak_appended, 0) << length;
    ASSERT_GT(peak_made, 0) << length;
    EXPECT_LT(peak_appended, peak_made + peak_made / 6) << length;
  }
}

}  // namespace
}  // namespace tovik
