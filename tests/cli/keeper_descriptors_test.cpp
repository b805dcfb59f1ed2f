// The keeper of a command's call holds nothing of the tool's, on every
// kernel: where close_range(2) is missing (kernels before 5.9) or refused by
// a system-call filter (older container runtimes answer EPERM), it closes
// the tool's descriptors by their list in /proc, or, with the list refused
// too, by poll(2) over the numbers below the descriptor limit. So the
// command gets none of them, and a tool killed outright leaves nothing
// holding its standard output: its reader sees end of file, and the keeper
// and the command end. Where the processes of the call cannot be listed
// either, an end signal sent to the tool alone still reaches the command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "process_watch.h"
#include "test_files.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Descriptors the tool is started with, open across its exec, that nothing
// it starts may hold.
constexpr int kLeaked[] = {57, 900};

// Installs a filter that answers close_range(2) with `error`, and
// getdents64(2) too where `refuse_listing`; false where filters cannot be
// installed here. In a forked child, before its exec.
bool refuse_close_range(int error, bool refuse_listing) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refuse_listing ? SYS_getdents64 : ~0U, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program {};
  program.len = static_cast<unsigned short>(std::size(filter));
  program.filter = filter;
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Reads what the descriptor gives until `done` holds of it or end of file;
// whether end of file came within the watchdog's bound.
bool read_until(int fd, std::string& got, const std::function<bool(const std::string&)>& done) {
  const auto until = std::chrono::steady_clock::now() + test::kWatchdog;
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return n == 0;
    got.append(chunk, static_cast<size_t>(n));
  }
  return false;
}

// The descriptors of a process, each as what it is open on.
std::vector<std::string> descriptors_of(pid_t pid) {
  std::vector<std::string> found;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 1024; ++fd) {
    char target[256];
    const ssize_t n = ::readlink((dir + std::to_string(fd)).c_str(), target, sizeof target);
    if (n > 0) found.push_back(std::to_string(fd) + " -> " + std::string(target, static_cast<size_t>(n)));
  }
  return found;
}

// The parent of a process, as /proc shows it.
pid_t parent_of(pid_t pid) {
  const std::string stat = test::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos ? -1 : static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
}

// Whether the keeper waits in its loop, the command started: asleep in
// poll(2) over its socket and its signals with no timeout, as /proc shows
// the call it is in (or, where that is not shown, the kernel's place of its
// sleep). Until then it still holds what the command is given, its streams
// among them: a process gives a child only what it holds itself, and the
// keeper closes its copies once the command has started, before it tells
// the tool so.
bool keeper_waits_in_its_loop(pid_t keeper) {
  const std::string proc = "/proc/" + std::to_string(keeper) + "/";
  const std::string call = test::read_proc_file(proc + "syscall");
  if (!call.empty()) {
    long number = -1;
    unsigned long fds = 0, count = 0, timeout = 0;
    return std::sscanf(call.c_str(), "%ld %lx %lx %lx", &number, &fds, &count, &timeout) == 4 && number == SYS_poll &&
           count == 2 && timeout == ~0UL;
  }
  return test::read_proc_file(proc + "wchan").find("poll") != std::string::npos;
}

TEST(KeeperDescriptors, NothingOfTheToolsIsHeldWhereCloseRangeFails) {
  struct Case {
    const char* name;
    int error;
    bool refuse_listing;
  };
  const Case cases[] = {
      {"close_range missing (ENOSYS)", ENOSYS, false},
      {"close_range refused (EPERM)", EPERM, false},
      {"close_range and the list of descriptors refused", ENOSYS, true},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string pid_file = dir / "pids", script = dir / "a.tvk";
    // The first command says what the filter does and which leaked
    // descriptors it has; the second sleeps until the tool is killed.
    test::write_file(script,
                     "导入 系统\n"
                     "打印(系统.执行('grep ^Seccomp: /proc/self/status; for fd in 3 57 900; do "
                     "[ -e /proc/$$/fd/$fd ] && echo 有 $fd; done; echo 查完', 60))\n"
                     "系统.执行('echo $$ > " + pid_file + "; exec sleep 300', 600)\n");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t tool = ::fork();
    if (tool == 0) {
      ::dup2(out[1], 1);
      for (int fd : kLeaked) ::dup2(out[1], fd);  // without O_CLOEXEC: the tool starts with them
      if (!refuse_close_range(c.error, c.refuse_listing)) ::_exit(77);
      ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string got;
    read_until(out[0], got, [](const std::string& text) { return text.find("查完") != std::string::npos; });
    if (got.empty()) {
      int raw = test::wait_child_bounded(tool);
      ::close(out[0]);
      if (WIFEXITED(raw) && WEXITSTATUS(raw) == 77) GTEST_SKIP() << "no system-call filter can be installed here";
      FAIL() << c.name << ": the tool said nothing, status " << raw;
    }
    EXPECT_NE(got.find("Seccomp:\t2"), std::string::npos) << c.name << ": " << got;
    EXPECT_EQ(got.find("有"), std::string::npos) << c.name << ": the command holds the tool's descriptors\n" << got;

    const std::vector<pid_t> pids = test::wait_for_pids(pid_file, 1);
    ASSERT_EQ(pids.size(), 1u) << c.name << ": the second command did not start";
    const pid_t keeper = parent_of(pids[0]);
    // The command writes its pid as soon as it runs, which may be before
    // the keeper, woken by its start, has closed its copies of the
    // command's streams: what is checked is the keeper the call runs with.
    ASSERT_TRUE(test::wait_until([keeper] { return keeper_waits_in_its_loop(keeper); }))
        << c.name << ": the keeper never came to wait for the call";
    for (const std::string& fd : descriptors_of(keeper)) {
      for (int leaked : kLeaked) EXPECT_NE(fd.rfind(std::to_string(leaked) + " ", 0), 0u) << c.name << ": " << fd;
      EXPECT_EQ(fd.find("pipe:"), std::string::npos) << c.name << ": the keeper holds " << fd;
    }

    // Killed outright, the tool leaves its standard output to nobody.
    ::kill(tool, SIGKILL);
    EXPECT_TRUE(read_until(out[0], got, [](const std::string&) { return false; }))
        << c.name << ": no end of file on the tool's standard output";
    ::close(out[0]);
    test::wait_child_bounded(tool);
    EXPECT_TRUE(test::ends_soon(pids[0])) << c.name << ": the command is left";
    EXPECT_TRUE(test::ends_soon(keeper)) << c.name << ": the keeper is left";
    ::kill(keeper, SIGKILL);
    ::kill(pids[0], SIGKILL);
  }
}

// Without the lists of processes (the filter refuses getdents64 as it
// refuses close_range: what a system without /proc leaves), a SIGTERM sent
// to the tool alone is passed on to the command at least, which cleans up
// before the keeper ends what is left; what the command started is ended
// after the grace. The command waits with `wait`, which a trapped signal
// ends at once.
TEST(KeeperDescriptors, WithoutTheListsOfProcessesTheCommandStillGetsTheSignal) {
  const test::TempDir dir;
  const std::string pid_file = dir / "pids", lock = dir / "lock", traps = dir / "traps", script = dir / "a.tvk";
  test::write_file(script, "导入 系统\n系统.执行(\"touch " + lock + "; trap 'echo 清理 >> " + traps + "; rm -f " + lock +
                               "; exit 130' TERM; sleep 300 & echo $$ $! > " + pid_file + "; wait\", 600)\n");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t tool = ::fork();
  if (tool == 0) {
    if (!refuse_close_range(ENOSYS, true)) ::_exit(77);
    ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), nullptr);
    ::_exit(127);
  }
  const std::vector<pid_t> pids = test::wait_for_pids(pid_file, 2);
  if (pids.size() < 2) {
    const int raw = test::wait_child_bounded(tool);
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 77) GTEST_SKIP() << "no system-call filter can be installed here";
    FAIL() << "the command did not start, status " << raw;
  }
  ::kill(tool, SIGTERM);
  const int raw = test::wait_child_bounded(tool);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << "status " << raw;
  EXPECT_FALSE(test::path_exists(lock)) << "the clean-up did not run";
  EXPECT_EQ(test::read_file(traps), "清理\n");
  for (const pid_t pid : pids) {
    EXPECT_TRUE(test::ends_soon(pid)) << pid << " is left";
    ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace tovik
