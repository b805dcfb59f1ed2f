// When nobody can take the script's output any more (a closed pipe, a full
// disk, a closed descriptor), the run ends with status 1 and says why on
// standard error, instead of running on or reporting success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "cli/child_run.h"

namespace tovik {
namespace {

using test::Ended;
using test::run_child;

const char* const kEndless = "当 真：\n    打印(\"x\")\n";
const char* const kOneLine = "打印(\"hi\")\n";

TEST(DeadOutput, AClosedPipeEndsAnEndlessPrint) {
  Ended e = run_child(kEndless, [] {
    int p[2];
    if (pipe(p) != 0) _exit(99);
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("错误 E2007：文件错误（写不进标准输出：Broken pipe"), std::string::npos) << e.err;
}

TEST(DeadOutput, AFullDiskFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char* script : {kEndless, kOneLine}) {
    Ended e = run_child(script, [] {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
    });
    EXPECT_EQ(e.status, 1) << script;
    EXPECT_NE(e.err.find("写不进标准输出：No space left on device"), std::string::npos) << e.err;
  }
}

TEST(DeadOutput, OutputThatIsReadStillSucceeds) {
  Ended e = run_child(kOneLine, [] {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
}

}  // namespace
}  // namespace tovik
