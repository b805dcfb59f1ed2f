// The adapter's post-mortem of a run that filled the heap, in a child
// process whose address space may grow by a little only: the editor hears
// where the allocation failed and the call stack there, never that the
// error came before any statement.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bounded_child.h"
#include "dap/adapter.h"
#include "dap_launch.h"
#include "support/memory_reserve.h"
#include "test_files.h"
#include "walk/deep_stack.h"

namespace tovik {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif

// Runs `dap` in a child whose standard input is a pipe from here, kept open
// until the run has ended (an input that ends stops the run first), and
// gives back what it wrote.
std::string debug_in_child(const std::string& path) {
  const test::TempDir dir;
  const std::string out_path = dir / "out.txt";
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    close(out);
    signal(SIGPIPE, SIG_IGN);
    install_memory_reserve();  // as the command line does
    // The walker's stack, address space only, is set up before the limit.
    run_on_deep_stack([](void*) {}, nullptr);
    test::limit_address_space_past_held((size_t{48} << 20));
    _exit(serve_dap_stdio(kDapDefaultEngine) & 0xFF);
  }
  close(fds[0]);
  const std::string requests = test::dap_launch_requests(path);
  EXPECT_EQ(write(fds[1], requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  // Not a measure of time: only a bound on waiting for a child gone wrong.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (test::read_file(out_path).find(R"("event": "terminated")") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  close(fds[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  return test::read_file(out_path);
}

TEST(DapOutOfMemory, ThePostMortemNamesWhereTheHeapFilled) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string path = dir / "填满.tvk";
  test::write_file(path,
                   "函数 填(w)：\n"
                   "    当 真：\n"
                   "        w.追加(\"xxxxxxxxxxxxxxxxxxxxxxxxxxxx\" + 文本(长度(w)))\n"
                   "\n"
                   "填([])\n");
  const std::string out = debug_in_child(path);
  EXPECT_NE(out.find("程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「填」）：\\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  #0 第    3 行  函数「填」\\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  #1 第    5 行  模块顶层\\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("任何语句之前"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("category": "stderr", "output": "运行期错误：内存不够用了)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("exitCode": 1)"), std::string::npos) << out;
}

}  // namespace
}  // namespace tovik
