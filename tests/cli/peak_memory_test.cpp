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

// The peak resident kilobytes of `tovik-tl script`, its output thrown away;
// -1 when it did not end well.
long peak_kilobytes_of_run(const std::string& script) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::alarm(300);  // only a bound on a run gone wrong
    ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), static_cast<char*>(nullptr));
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

}  // namespace
}  // namespace tovik
