// A command that 系统.执行 starts runs in a process group of its own, so the
// terminal's interrupt or hang-up and a kill of the tool never reach it.
// When the tool is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT while a command runs,
// the command's whole group is killed first and the tool then ends by the
// same signal; when the tool is killed outright, the command dies with it.
// Afterwards no process of the command is left, whatever ended the tool,
// and a tool run as a command passes that on to its own commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "test_files.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Generous bounds against a hang; nothing here is timed finer.
constexpr auto kWatchdog = 30s;

// The pids a command wrote to the file, once it holds `count` of them.
std::vector<pid_t> wait_for_pids(const std::string& file, size_t count) {
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    if (pids.size() >= count) return pids;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// Whether the process is gone (or a zombie nobody has reaped yet), waiting
// for the kill to land.
bool ends_soon(pid_t pid) {
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = all.rfind(')');
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The raw wait status of the child, killing it if it outlives the watchdog.
int wait_bounded(pid_t child) {
  int raw = 0;
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    if (::waitpid(child, &raw, WNOHANG) == child) return raw;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "the tool did not end";
  ::kill(child, SIGKILL);
  ::waitpid(child, &raw, 0);
  return raw;
}

// Starts the command line on the script in a child process; `ignored`, if
// not 0, is a signal ignored from the start, as nohup leaves SIGHUP.
pid_t start_tool(const std::string& script_path, int ignored = 0) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    const int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 1);
    ::close(none);
    ::_exit(cli_main({script_path}) & 0xFF);
  }
  return pid;
}

TEST(EndSignals, EndingTheToolEndsTheRunningCommand) {
  struct Case {
    const char* name;
    int signal;
    const char* command;  // writes its pids to 〈F〉, one a line
    size_t pids;
  };
  const Case cases[] = {
      // A shell with a background process and a foreground one: the group.
      {"SIGTERM", SIGTERM, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      {"SIGINT", SIGINT, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      {"SIGHUP", SIGHUP, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      {"SIGQUIT", SIGQUIT, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      // Killed outright, the tool has no say: the direct child dies with it,
      // and the guard of its group kills what it started.
      {"SIGKILL", SIGKILL, "['sh', '-c', 'echo $$ > 〈F〉; exec sleep 300']", 1},
      {"SIGKILL, a grandchild", SIGKILL, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      // A signal the tool does not handle ends it as it does by default.
      {"SIGUSR1", SIGUSR1, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids";
    std::string command = c.command;
    command.replace(command.find("〈F〉"), std::string("〈F〉").size(), pid_file);
    if (const size_t again = command.find("〈F〉"); again != std::string::npos)
      command.replace(again, std::string("〈F〉").size(), pid_file);
    const std::string script = dir / "a.tvk";
    test::write_file(script, "导入 系统\n系统.执行(" + command + ", 600)\n打印('没有被结束')\n");

    const pid_t tool = start_tool(script);
    const std::vector<pid_t> pids = wait_for_pids(pid_file, c.pids);
    ASSERT_EQ(pids.size(), c.pids) << c.name << ": the command did not start";
    ::kill(tool, c.signal);
    const int raw = wait_bounded(tool);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << c.name << ": status " << raw;
    for (pid_t pid : pids) {
      EXPECT_TRUE(ends_soon(pid)) << c.name << ": process " << pid << " of the command is left";
      ::kill(pid, SIGKILL);
    }
  }
}

// The tool run as a command by the tool: killing the outer one outright,
// or ending the inner one at the outer script's deadline or by `timeout`,
// ends the commands of the inner one too, grandchildren included.
TEST(EndSignals, ANestedToolsCommandsEndWithIt) {
  struct Case {
    const char* name;
    const char* outer;  // 〈T〉: the inner tool's command line
    bool kill_outer;    // else the outer run ends by itself
  };
  const Case cases[] = {
      {"outer killed", "系统.执行('〈T〉', 600)\n", true},
      {"outer deadline", "尝试:\n    系统.执行('〈T〉', 2)\n捕获 异常:\n    打印('超时')\n", false},
      {"timeout", "系统.执行('timeout 2 〈T〉', 600)\n", false},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids", inner = dir / "inner.tvk";
    test::write_file(inner, "导入 系统\n系统.执行('echo $$ > " + pid_file +
                                "; sleep 300 & echo $! >> " + pid_file + "; wait', 600)\n");
    std::string outer = c.outer;
    outer.replace(outer.find("〈T〉"), std::string("〈T〉").size(), std::string(TOVIK_TL_PATH) + " " + inner);
    const std::string script = dir / "a.tvk";
    test::write_file(script, "导入 系统\n" + outer);

    const pid_t tool = start_tool(script);
    const std::vector<pid_t> pids = wait_for_pids(pid_file, 2);
    ASSERT_EQ(pids.size(), 2u) << c.name << ": the inner command did not start";
    if (c.kill_outer) ::kill(tool, SIGKILL);
    wait_bounded(tool);
    for (pid_t pid : pids) {
      EXPECT_TRUE(ends_soon(pid)) << c.name << ": process " << pid << " of the inner command is left";
      ::kill(pid, SIGKILL);
    }
  }
}

// What a command leaves running in the background outlives its call but
// not the tool, even when the tool ends normally.
TEST(EndSignals, ACommandsLeftoversEndWithTheTool) {
  const test::TempDir dir;
  const std::string pid_file = dir / "pids", out = dir / "out";
  const std::string script = dir / "a.tvk";
  test::write_file(script, "导入 系统\n导入 文件\n导入 时间\n系统.执行('sleep 300 > /dev/null 2>&1 & echo $! > " + pid_file +
                               "', 600)\n时间.睡眠(0.5)\n文件.写文本('" + out + "', '跑完了')\n");
  const pid_t tool = start_tool(script);
  const int raw = wait_bounded(tool);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
  EXPECT_EQ(test::read_file(out), "跑完了");
  const std::vector<pid_t> pids = wait_for_pids(pid_file, 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(ends_soon(pids[0]));
  ::kill(pids[0], SIGKILL);
}

// A signal the tool was started with ignored stays ignored: the command and
// the script run on to their end.
TEST(EndSignals, AnIgnoredSignalStaysIgnored) {
  const test::TempDir dir;
  const std::string pid_file = dir / "pids", out = dir / "out";
  const std::string script = dir / "a.tvk";
  test::write_file(script, "导入 系统\n导入 文件\n系统.执行('echo $$ > " + pid_file + "; sleep 1', 600)\n文件.写文本('" +
                               out + "', '跑完了')\n");
  const pid_t tool = start_tool(script, SIGHUP);
  ASSERT_EQ(wait_for_pids(pid_file, 1).size(), 1u);
  ::kill(tool, SIGHUP);
  const int raw = wait_bounded(tool);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
  EXPECT_EQ(test::read_file(out), "跑完了");
}

}  // namespace
}  // namespace tovik
