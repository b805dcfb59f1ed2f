// The guard of the tool's commands, driven through its record of running
// calls: it keeps nothing of calls that are over, so however many there
// were, a call still running when the tool ends has its group ended.
#include "support/command_guard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_watch.h"
#include "support/os_error.h"
#include "support/self_program.h"
#include "support/subprocess.h"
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

// No command starts before the guard has said it is on watch. A program
// that is no guard (one that ends at once, one that lets its socket go and
// lives on) is ended, and the command refused; the next command starts a
// guard anew, and runs once one answers.
TEST(CommandGuard, ACommandIsRefusedUntilAGuardAnswers) {
  const test::TempDir dir;
  const std::string pid_file = dir / "pids", lingering = dir / "lingering";
  test::write_file(lingering, "#!/bin/sh\necho $$ > " + pid_file + "\nexec 0<&- sleep 300\n");
  ASSERT_EQ(::chmod(lingering.c_str(), 0755), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t tool = ::fork();
  if (tool == 0) {
    CommandSpec spec;
    spec.argv = {"true"};
    spec.timeout = std::chrono::seconds(30);
    int step = 1;
    for (const char* stand_in : {"/bin/true", lingering.c_str()}) {
      set_self_program(stand_in);
      const CommandRun refused = run_command(spec);
      if (refused.status != CommandRun::Status::SpawnFailed || refused.error != kNoCommandGuard) ::_exit(step);
      ++step;
    }
    set_self_program(TOVIK_TL_PATH);
    ::_exit(run_command(spec).status == CommandRun::Status::Finished ? 0 : step);
  }
  int raw = 0;
  ::waitpid(tool, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw << " (1, 2: a stand-in was taken for the "
                                                          "guard; 3: the real guard was not started anew)";
  const std::vector<pid_t> stand_in = wait_for_pids(pid_file, 1);
  ASSERT_EQ(stand_in.size(), 1u);
  EXPECT_TRUE(ends_soon(stand_in[0])) << "the stand-in that did not answer is left running";
  ::kill(stand_in[0], SIGKILL);
}

}  // namespace
}  // namespace tovik
