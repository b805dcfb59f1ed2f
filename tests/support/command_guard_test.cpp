// The guard of the tool's commands, driven through its record of running
// calls: it keeps nothing of calls that are over, so however many there
// were, a call still running when the tool ends has its group ended.
#include "support/command_guard.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_watch.h"
#include "support/self_program.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::ends_soon;
using test::kWatchdog;
using test::wait_for_pids;

using namespace std::chrono_literals;

// 5,000 calls over (ids no process can have, past the largest pid_max),
// then one running in a group with a background process: the process that
// holds the record ends with the call running, and the guard ends the
// group.
TEST(CommandGuard, KeepsNoRecordOfCallsThatAreOver) {
  const test::TempDir dir;
  const std::string pid_file = dir / "pids";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t tool = ::fork();
  if (tool == 0) {
    set_self_program(TOVIK_TL_PATH);
    prepare_command_start();
    for (pid_t id = 5000000; id < 5005000; ++id) RunningGroup over(id);
    const pid_t command = ::fork();
    if (command == 0) {
      ::setpgid(0, 0);
      const std::string line = "sleep 300 & echo $$ $! > " + pid_file + "; wait";
      ::execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      ::_exit(127);
    }
    ::setpgid(command, command);
    RunningGroup running(command);
    if (wait_for_pids(pid_file, 2).size() != 2) ::_exit(1);
    ::_exit(0);  // with the call still running
  }
  int raw = 0;
  ::waitpid(tool, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
  const std::vector<pid_t> pids = wait_for_pids(pid_file, 2);
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) {
    EXPECT_TRUE(ends_soon(pid)) << "process " << pid << " of the running call is left";
    ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace tovik
