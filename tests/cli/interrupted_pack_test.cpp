// A pack ended part-way, by an end signal or by a sandboxed run's deadline,
// leaves the directory as it was: the old archive whole and no temporary
// file beside it, whether the archive's temporary file is anonymous or
// named (forced). The pack is held part-way by a write lease that another
// process keeps on one of its sources: opening a leased file waits for its
// holder, so nothing needs to be large or slow, and the holder learns of
// the open, so the test knows the pack is under way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/files/partial_files.h"
#include "test_files.h"

namespace tovik {
namespace {

// One byte from the descriptor, waiting at most half a minute (a bound
// against a hang, never a measure); 0 when none came.
char next_byte(int fd) {
  char byte = 0;
  for (int waited = 0; waited < 300; ++waited) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0) return ::read(fd, &byte, 1) == 1 ? byte : 0;
    if (ready < 0 && errno != EINTR) return 0;
  }
  return 0;
}

// The raw wait status of the child, killing it if it outlives the watchdog.
int wait_bounded(pid_t child) {
  int raw = 0;
  for (int waited = 0; waited < 300; ++waited) {
    if (::waitpid(child, &raw, WNOHANG) == child) return raw;
    ::usleep(100 * 1000);
  }
  ADD_FAILURE() << "the tool did not end";
  ::kill(child, SIGKILL);
  ::waitpid(child, &raw, 0);
  return raw;
}

// A process holding a write lease on a file until it is killed. It writes
// 'l' to its pipe once it holds the lease (or 'x' when the file system
// grants none) and 'b' when someone's open of the file breaks it; it never
// gives the lease up, so that open waits.
struct LeaseHolder {
  pid_t pid = -1;
  int pipe = -1;

  explicit LeaseHolder(const std::string& path) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      sigset_t broken;
      ::sigemptyset(&broken);
      ::sigaddset(&broken, SIGUSR1);
      ::sigprocmask(SIG_BLOCK, &broken, nullptr);
      const int fd = ::open(path.c_str(), O_WRONLY);
      if (fd < 0 || ::fcntl(fd, F_SETSIG, SIGUSR1) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        (void)::write(ends[1], "x", 1);
        ::_exit(0);
      }
      (void)::write(ends[1], "l", 1);
      siginfo_t info;
      while (::sigwaitinfo(&broken, &info) < 0) {
      }
      (void)::write(ends[1], "b", 1);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    pipe = ends[0];
  }
  ~LeaseHolder() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (pipe >= 0) ::close(pipe);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;
};

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(InterruptedPack, LeavesTheOldArchiveAndNothingBeside) {
  struct Case {
    const char* name;
    bool anonymous;
    bool deadline;  // else ended by SIGINT
  };
  const Case cases[] = {
      {"SIGINT, anonymous", true, false},
      {"SIGINT, named", false, false},
      {"deadline, anonymous", true, true},
      {"deadline, named", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const std::string in = dir / "big";
    ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
    test::write_file(in + "/a.txt", "a");
    test::write_file(in + "/b.txt", "b");
    test::write_file(in + "/备份.zip", "旧的归档");
    const std::string script = dir / "pack.tvk";
    test::write_file(script, "导入 压缩\n压缩.打包('" + in + "/备份.zip', '" + in + "')\n");

    const LeaseHolder holder(in + "/b.txt");
    ASSERT_GT(holder.pid, 0);
    const char leased = next_byte(holder.pipe);
    if (leased == 'x') GTEST_SKIP() << "no leases on this file system";
    ASSERT_EQ(leased, 'l');

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t tool = ::fork();
    if (tool == 0) {
      ::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
      const int none = ::open("/dev/null", O_RDWR);
      ::dup2(none, 1);
      ::close(none);
      set_anonymous_temporary_files(c.anonymous);
      if (!c.deadline) ::_exit(cli_main({script}) & 0xFF);
      ::setenv("TOVIK_SANDBOX_ALLOW_WRITE", "1", 1);
      ::_exit(cli_main({"--sandbox", "--timeout", "1", script}) & 0xFF);
    }
    // The tool waits in the open of b.txt, a.txt already in the archive.
    // (A deadline may come first on a slow machine; nothing may be left
    // either way.)
    const char broken = next_byte(holder.pipe);
    if (!c.deadline) {
      ASSERT_EQ(broken, 'b') << "the pack did not reach the leased file";
    }
    if (broken == 'b') {
      const std::vector<std::string> names = names_in(in);
      EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return is_partial_file_name(n); }),
                c.anonymous ? 0 : 1)
          << "the archive's temporary file while the pack is under way";
    }
    if (!c.deadline) ::kill(tool, SIGINT);
    const int raw = wait_bounded(tool);
    if (c.deadline) {
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "status " << raw;
    } else {
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << "status " << raw;
    }
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"a.txt", "b.txt", "备份.zip"}));
    EXPECT_EQ(test::read_file(in + "/备份.zip"), "旧的归档");
  }
}

}  // namespace
}  // namespace tovik
