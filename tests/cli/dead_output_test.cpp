// When nobody can take the script's output any more (a closed pipe, a full
// disk, a closed descriptor), the run ends with status 1 and says why on
// standard error, instead of running on or reporting success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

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

// The commands whose product is what they print fail the same way when it
// cannot be written, with one line on standard error.
TEST(DeadOutput, CommandsFailWhenTheirOutputIsLost) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const test::TempDir dir;
  const std::string script = dir / "a.tvk";
  test::write_file(script, "打印(1)\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"格式化", script}, 1},
      {{script, "--json-result"}, 1},
      {{script, "--dump-bytecode"}, 1},
      {{script, "--ast"}, 1},
      {{"错误", "E2001"}, 1},
      {{"--dump-errcodes"}, 1},
      {{"--version"}, 1},
      {{"-i"}, 1},  // the REPL, its input at its end at once: its banner is lost
      {{"教程"}, 1},
      {{"医生", "--no-net"}, 1},
      {{"列表"}, 1},
      {{"检查"}, 1},
      {{"新项目", "甲项目"}, 1},
  };
  const std::string history = dir / "history.txt";
  for (const Case& c : cases) {
    Ended e = test::run_child_command(c.args, [&history, &dir] {
      setenv("TOVIK_HISTORY", history.c_str(), 1);
      setenv("HOME", dir.path().c_str(), 1);
      if (chdir(dir.path().c_str()) != 0) _exit(99);
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      close(none);
    });
    EXPECT_EQ(e.status, c.status) << c.args[0] << " " << c.args.back();
    if (c.status != 0) {
      EXPECT_EQ(e.err, "写不进标准输出：No space left on device (os error 28)\n") << c.args[0];
    }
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
