// While a script's command runs, the tool sleeps: its one wait wakes for
// the command's output, its end, a cancel of the run or the deadline, and
// for nothing else, as Python's subprocess.run waits in one call. Counted,
// not timed: the tool's context switches (every thread's) over a command of
// three seconds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "process_watch.h"
#include "test_files.h"

namespace tovik {
namespace {

// The sum of the context switches in a dump of /proc/<pid>/task/*/status
// lines "voluntary_ctxt_switches:\tN".
long switches_in(const std::string& dump) {
  std::istringstream lines(dump);
  long total = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos && line.find("ctxt_switches") != std::string::npos)
      total += std::atol(line.c_str() + colon + 1);
  }
  return total;
}

TEST(CommandWait, TheToolSleepsWhileItsCommandRuns) {
  // The command finds the tool as the leader of its process group, and
  // notes the tool's switches before and after three seconds.
  const std::string find = "g=$(cut -d\" \" -f5 /proc/$$/stat); ";
  const std::string sample =
      "cat /proc/$g/task/*/status | grep ctxt > before; sleep 3; cat /proc/$g/task/*/status | grep ctxt > after";
  struct Case {
    const char* name;
    std::string command;
  };
  const Case cases[] = {
      {"a command that runs", find + sample},
      // The command ends at once; what it started holds its output.
      {"a command's background holding its output", find + "(" + sample + ") & echo 走了"},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string script = dir / "a.tvk";
    test::write_file(script, "导入 系统\n系统.执行('" + c.command + "', 60)\n");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t tool = ::fork();
    if (tool == 0) {
      ::setpgid(0, 0);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, script.c_str(), nullptr);
      ::_exit(127);
    }
    const int raw = test::wait_child_bounded(tool);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << c.name << ": status " << raw;
    const std::string before = test::read_file(dir / "before"), after = test::read_file(dir / "after");
    ASSERT_FALSE(before.empty()) << c.name;
    ASSERT_FALSE(after.empty()) << c.name;
    // A poll every 5 ms would make about 600.
    EXPECT_LT(switches_in(after) - switches_in(before), 50) << c.name << "\n" << before << after;
  }
}

}  // namespace
}  // namespace tovik
