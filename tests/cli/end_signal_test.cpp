// Which processes end with the tool. A command that 系统.执行 starts runs
// as one more process of the tool's job, under a keeper of its call that
// takes in every process the command starts. When the tool ends while the
// command's call runs (SIGINT, SIGTERM, SIGHUP or SIGQUIT first end the
// call's processes and then end the tool by the same signal; anything else,
// SIGKILL too, ends the tool at once and the keeper sees it), no process of
// the command is left, and a tool run as a command passes that on to its
// own commands. A SIGKILL of the whole job at once takes the keeper with
// the tool: what the command moved out of the job's group is then left.
// What a call that has returned left running is the user's: it outlives
// the tool's end, and a process that took the id of a finished command is
// never signalled. Commands work in a tool started with SIGCHLD ignored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "process_watch.h"
#include "sanitized.h"
#include "support/process/self_program.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::ends_soon;
using test::kWatchdog;
using test::wait_for_pids;

using namespace std::chrono_literals;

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
// not 0, is a signal ignored from the start, as nohup leaves SIGHUP;
// `own_group` makes it lead a process group of its own, as a shell starts
// a job.
pid_t start_tool(const std::string& script_path, int ignored = 0, bool own_group = false) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (own_group) ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    set_self_program(TOVIK_TL_PATH);  // this test is not the tool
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
      // A shell with a background process and a foreground one.
      {"SIGTERM", SIGTERM, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      {"SIGINT", SIGINT, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      {"SIGHUP", SIGHUP, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      {"SIGQUIT", SIGQUIT, "'echo $$ > 〈F〉; sleep 300 & echo $! >> 〈F〉; wait'", 2},
      // Killed outright, the tool has no say: the call's keeper sees it gone
      // and ends what the command started.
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

// The command gets the end signal and its chance to clean up before the
// keeper ends what is left, as under Python, which waits for its child
// after Ctrl-C: where the signal went to the tool's whole group (Ctrl-C,
// `kill %1`), the command has it already and gets no second one (a shell's
// trap would run twice); where it went to the tool alone (a wrapper's
// terminate()), the keeper passes it on to every process of the call. The
// grace is the whole call's: a shell above the one that cleans up ends at
// once on the signal. A tool run as a command passes on what it got the
// same way.
TEST(EndSignals, TheCommandCleansUpOnceBeforeTheToolEnds) {
  enum class Above { Nothing, AShell, ATool };  // what runs the command that cleans up
  struct Case {
    const char* name;
    int signal;
    bool to_the_group;
    Above above;
  };
  const Case cases[] = {
      {"SIGINT to the tool", SIGINT, false, Above::Nothing},
      {"SIGINT to the group", SIGINT, true, Above::Nothing},
      {"SIGTERM to the tool", SIGTERM, false, Above::Nothing},
      {"SIGTERM to the group", SIGTERM, true, Above::Nothing},
      {"SIGHUP to the tool", SIGHUP, false, Above::Nothing},
      {"SIGHUP to the group", SIGHUP, true, Above::Nothing},
      {"SIGTERM to the tool, a shell above", SIGTERM, false, Above::AShell},
      {"SIGINT to the group, a shell above", SIGINT, true, Above::AShell},
      {"SIGTERM to the outer tool", SIGTERM, false, Above::ATool},
      {"SIGINT to the group of both tools", SIGINT, true, Above::ATool},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids", lock = dir / "lock", traps = dir / "traps";
    // The sleep notes its pid once the shell waits for it, so a signal
    // then reaches both.
    const std::string command = "touch " + lock + "; trap 'echo 清理 >> " + traps + "; rm -f " + lock +
                                "; exit 130' INT TERM HUP; sh -c 'echo $$ > " + pid_file + "; exec sleep 300'";
    const std::string inner = dir / "inner.tvk", shell_script = dir / "inner.sh", script = dir / "a.tvk";
    test::write_file(inner, "导入 系统\n系统.执行(\"" + command + "\", 600)\n");
    test::write_file(shell_script, command + "\n");
    const std::string run = c.above == Above::ATool   ? std::string(TOVIK_TL_PATH) + " " + inner
                            : c.above == Above::AShell ? "sh " + shell_script + "; echo 之后"
                                                       : command;
    test::write_file(script, "导入 系统\n系统.执行(\"" + run + "\", 600)\n打印('没有被结束')\n");

    const pid_t tool = start_tool(script, 0, true);
    const std::vector<pid_t> pids = wait_for_pids(pid_file, 1);
    ASSERT_EQ(pids.size(), 1u) << c.name << ": the command did not start";
    ::kill(c.to_the_group ? -tool : tool, c.signal);
    const int raw = wait_bounded(tool);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << c.name << ": status " << raw;
    EXPECT_FALSE(test::path_exists(lock)) << c.name << ": the clean-up did not run";
    EXPECT_EQ(test::read_file(traps), "清理\n") << c.name;
    EXPECT_TRUE(ends_soon(pids[0])) << c.name;
    ::kill(pids[0], SIGKILL);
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
      {"outer deadline", "尝试:\n    系统.执行('〈T〉', 〈D〉)\n捕获 异常:\n    打印('超时')\n", false},
      {"timeout", "系统.执行('timeout 〈D〉 〈T〉', 600)\n", false},
  };
  // How long the inner tool has to start its command: under the sanitizer
  // a start of the program takes about a second.
  const std::string deadline = test::kSanitized ? "8" : "2";
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids", inner = dir / "inner.tvk";
    test::write_file(inner, "导入 系统\n系统.执行('echo $$ > " + pid_file +
                                "; sleep 300 & echo $! >> " + pid_file + "; wait', 600)\n");
    std::string outer = c.outer;
    outer.replace(outer.find("〈T〉"), std::string("〈T〉").size(), std::string(TOVIK_TL_PATH) + " " + inner);
    if (const size_t at = outer.find("〈D〉"); at != std::string::npos) outer.replace(at, std::string("〈D〉").size(), deadline);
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

// Whether the process runs (is neither gone nor a zombie).
bool is_running(pid_t pid) {
  const std::string all = test::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

// A SIGKILL of the tool alone leaves nothing of the command, whatever group
// or session a process of it moved to: the keeper sees the tool gone. A
// SIGKILL of the whole job at once (`kill -9 %1`) kills the keeper with
// the tool: what stayed in the job's group dies by that signal itself, and
// what moved to a session of its own is left running, as under Python's
// subprocess.run.
TEST(EndSignals, AKillOfTheWholeJobLeavesWhatLeftTheJobsGroup) {
  struct Case {
    const char* name;
    bool whole_job;
  };
  for (const Case& c : {Case{"the tool alone", false}, Case{"the whole job", true}}) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids", script = dir / "a.tvk";
    // The keeper (the command's parent), a process in the job's group, and
    // one in a session of its own, in this order.
    test::write_file(script, "导入 系统\n系统.执行(\"echo $PPID > " + pid_file + "; sleep 300 & echo $! >> " + pid_file +
                                 "; setsid sh -c 'echo $$ >> " + pid_file + "; exec sleep 300' & wait\", 600)\n");
    const pid_t tool = start_tool(script, 0, true);
    const std::vector<pid_t> pids = wait_for_pids(pid_file, 3);
    ASSERT_EQ(pids.size(), 3u) << c.name << ": the command did not start";
    const pid_t keeper = pids[0], in_group = pids[1], own_session = pids[2];
    ::kill(c.whole_job ? -tool : tool, SIGKILL);
    const int raw = wait_bounded(tool);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) << c.name << ": status " << raw;
    EXPECT_TRUE(ends_soon(keeper)) << c.name;
    EXPECT_TRUE(ends_soon(in_group)) << c.name;
    if (c.whole_job) {
      EXPECT_TRUE(is_running(own_session)) << c.name << ": what left the job's group was ended";
      // Only what was seen running is ended here: an id that ended may be
      // another process's by now.
      if (is_running(own_session)) ::kill(own_session, SIGKILL);
    } else {
      EXPECT_TRUE(ends_soon(own_session)) << c.name << ": what left the job's group is left";
    }
  }
}

// What a call that has returned left running (`nohup … &`, `(… &)`) is the
// user's: it outlives the tool however the tool ends.
TEST(EndSignals, WhatAFinishedCallLeftRunningOutlivesTheTool) {
  struct Case {
    const char* name;
    int signal;  // 0: the script ends by itself
  };
  for (const Case& c : {Case{"normal end", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGKILL", SIGKILL}}) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids", script = dir / "a.tvk";
    test::write_file(script, "导入 系统\n导入 时间\n"
                             "系统.执行('nohup sleep 300 > /dev/null 2>&1 & echo $! > " + pid_file + "')\n"
                             "系统.执行('(sleep 300 > /dev/null 2>&1 & echo $! >> " + pid_file + ")')\n"
                             // Once the two calls have returned: the signal
                             // must not come while the second is still on.
                             "系统.执行('echo 0 >> " + pid_file + "')\n" +
                             (c.signal != 0 ? "时间.睡眠(600)\n" : ""));
    const pid_t tool = start_tool(script);
    std::vector<pid_t> pids = wait_for_pids(pid_file, 3);
    ASSERT_EQ(pids.size(), 3u) << c.name;
    pids.pop_back();
    if (c.signal != 0) ::kill(tool, c.signal);
    wait_bounded(tool);
    for (pid_t pid : pids) {
      EXPECT_TRUE(is_running(pid)) << c.name << ": process " << pid << " was ended with the tool";
      ::kill(pid, SIGKILL);
    }
  }
}

// Reads one line from the descriptor, a byte at a time.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// In a private process-id namespace, as its first process (so orphans come
// to it, and the namespace ends with it): the tool runs a command and
// waits; a process that takes the finished command's id (by way of
// ns_last_pid) and leads a group of its own under it must survive the
// tool's end. 0 when it does, 77 when the namespace or ns_last_pid is not
// to be had here.
int reused_group_survives(const std::string& script, bool kill_tool) {
  if (::unshare(CLONE_NEWPID) != 0) return 77;
  const pid_t init = ::fork();
  if (init < 0) return 77;
  if (init > 0) {
    int raw = 0;
    while (::waitpid(init, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  ::alarm(60);  // a bound against a hang: the namespace dies with this process
  const int last_pid = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
  if (last_pid < 0) ::_exit(77);
  int to_tool[2], from_tool[2];
  if (::pipe(to_tool) != 0 || ::pipe(from_tool) != 0) ::_exit(10);
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::dup2(to_tool[0], 0);
    ::dup2(from_tool[1], 1);
    ::close_range(3, ~0U, 0);
    ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(to_tool[0]);
  ::close(from_tool[1]);
  const pid_t finished = static_cast<pid_t>(std::atol(read_line(from_tool[0]).c_str()));
  if (finished <= 1) ::_exit(11);
  const std::string previous = std::to_string(finished - 1);
  if (::write(last_pid, previous.data(), previous.size()) != static_cast<ssize_t>(previous.size())) ::_exit(77);
  const pid_t other = ::fork();
  if (other == 0) {
    ::setsid();
    ::close_range(3, ~0U, 0);  // the tool's input among them: it must see its end
    ::execl("/bin/sleep", "sleep", "300", nullptr);
    ::_exit(127);
  }
  if (other != finished) ::_exit(77);  // something else took the id first
  if (kill_tool) {
    ::kill(tool, SIGKILL);
  } else {
    ::close(to_tool[1]);  // the script reads the end of its input and ends
  }
  // Once the tool has ended (its keepers are its own children), nothing of
  // it is left to do anything. Orphans that come here meanwhile are reaped.
  for (pid_t pid = 0; pid != tool;) {
    pid = ::waitpid(-1, nullptr, 0);
    if (pid < 0 && errno != EINTR) ::_exit(12);
    if (pid == other) ::_exit(1);
  }
  ::_exit(::waitpid(other, nullptr, WNOHANG) == 0 && ::kill(other, 0) == 0 ? 0 : 1);
}

TEST(EndSignals, AGroupThatTookAFinishedCommandsIdIsNeverSignalled) {
  const test::TempDir dir;
  const std::string script = dir / "a.tvk";
  test::write_file(script, "导入 系统\n打印(系统.执行('printf %s $$'))\n尝试:\n    输入()\n捕获 异常:\n    空\n");
  for (const bool kill_tool : {false, true}) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(reused_group_survives(script, kill_tool));
    const int raw = wait_bounded(child);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (status == 77) GTEST_SKIP() << "no private process-id namespace with a writable ns_last_pid here";
    EXPECT_EQ(status, 0) << (kill_tool ? "tool killed" : "normal end");
  }
}

// A tool started with SIGCHLD ignored (as some supervisors start their
// children) still waits for its commands: they run, and 系统版本 has its text.
TEST(EndSignals, CommandsWorkInAToolStartedWithSigchldIgnored) {
  const test::TempDir dir;
  const std::string script = dir / "a.tvk", out = dir / "out";
  test::write_file(script, "导入 系统\n打印(系统.执行('echo 跑了'))\n打印(系统.系统版本() != '')\n"
                           "打印(系统.执行('grep SigIgn /proc/self/status'))\n");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::signal(SIGCHLD, SIG_IGN);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
    ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), nullptr);
    ::_exit(127);
  }
  const int raw = wait_bounded(tool);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
  const std::string text = test::read_file(out);
  ASSERT_TRUE(text.starts_with("跑了\n\n真\n")) << text;
  // The command starts with every signal at its default: none ignored.
  const unsigned long long ignored = std::strtoull(text.substr(text.find(':') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(ignored, 0u) << text;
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
