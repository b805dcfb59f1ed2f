// The heap's room made at start is still there when the script begins.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "sanitized.h"
#include "support/address_space.h"

namespace tovik {
namespace {

// A free at start once trimmed the heap back to the default pad and gave
// the whole room away, so scripts of many small objects faulted the heap in
// page by page and ran twice as long. Checked in a child, whose heap is its
// own to grow.
TEST(HeapRoom, TheRoomMadeAtStartStays) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    prefer_huge_pages_for_the_heap();
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    _exit(after - before >= (uintptr_t{128} << 20) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the heap did not keep its room";
}

}  // namespace
}  // namespace tovik
