// `--walk` writes the program's output as the program produces it, as a
// plain run does: standard error is kept when the run succeeds, and an
// endless printing loop shows its output instead of holding it back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "test_files.h"
#include "walk/walk_run.h"

namespace tovik::test {
namespace {

// Starts `tovik-tl --walk` on the tree of `source` in a child process whose
// standard output and standard error go to the given descriptors.
pid_t start_walk(const std::string& tree_path, const std::string& source, int out_fd, int err_fd) {
  write_file(tree_path, tree_json_text(source));
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    _exit(cli_main({"--walk", tree_path}) & 0xFF);
  }
  return pid;
}

TEST(WalkCommand, ErrorStreamIsKeptOnSuccess) {
  const TempDir dir;
  const std::string out_path = dir / "out.txt", err_path = dir / "err.txt";
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start_walk(dir / "树.json",
                               "导入 测试\n测试.用例(\"甲\", 函数()：\n    测试.相等(1, 2)\n)\n"
                               "尝试：\n    测试.汇总()\n捕获 异常：\n    打印(\"收尾\")\n",
                               out, err);
  close(out);
  close(err);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(read_file(out_path), "❌ 通过 0 / 失败 1 / 出错 0 （1 个用例）\n收尾\n");
  EXPECT_EQ(read_file(err_path), "✗ 甲 · 相等：期望 2，实际 1\n");
}

TEST(WalkCommand, AnEndlessPrintShowsItsOutput) {
  const TempDir dir;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int null = open("/dev/null", O_WRONLY);
  const pid_t pid = start_walk(dir / "树.json", "当 真：\n    打印(\"x\")\n", p[1], null);
  close(p[1]);
  close(null);
  // Some output must arrive while the program runs; the bound only keeps a
  // held-back output from hanging the test.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find("x\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{p[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(p[0]);
  EXPECT_EQ(seen.substr(0, 2), "x\n");
}

// Once nobody reads the output any more, the run ends as a plain run does,
// instead of printing into a closed pipe for ever.
TEST(WalkCommand, AnEndlessPrintIntoAClosedPipeEnds) {
  const TempDir dir;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  const std::string err_path = dir / "err.txt";
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start_walk(dir / "树.json", "当 真：\n    打印(\"x\")\n", p[1], err);
  close(p[1]);
  close(err);
  // The bound only keeps a run that never ends from hanging the test.
  int raw = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((ended = waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the run went on printing into a closed pipe";
  }
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(read_file(err_path).find("写不进标准输出"), std::string::npos) << read_file(err_path);
}

}  // namespace
}  // namespace tovik::test
