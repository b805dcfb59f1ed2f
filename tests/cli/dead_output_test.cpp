// When nobody can take the script's output any more (a closed pipe, a full
// disk, a closed descriptor), the run ends with status 1 and says why on
// standard error, instead of running on or reporting success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "cli/cli.h"

namespace tovik {
namespace {

struct Ended {
  int status = -1;
  std::string err;
};

// Runs the command line on `script` in a child process whose standard output
// is prepared by `plumb_stdout`; standard error goes to a file.
Ended run_child(const std::string& script, const std::function<void()>& plumb_stdout) {
  char tmpl[] = "/tmp/tovik_dead_out_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/脚本.tvk", err_path = dir + "/err.txt";
  std::ofstream(path, std::ios::binary) << script;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    plumb_stdout();
    _exit(cli_main({path}) & 0xFF);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  Ended ended;
  ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  std::ifstream in(err_path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  ended.err = ss.str();
  std::filesystem::remove_all(dir);
  return ended;
}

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
