#include "support/process/subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_env.h"
#include "process_watch.h"
#include "support/cancel.h"
#include "support/process/process_state.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::ends_soon;

using namespace std::chrono_literals;
using Status = CommandRun::Status;
using Clock = std::chrono::steady_clock;

// Deadlines in these tests are checked by outcome. The only clock checks
// are upper bounds far above the expected time, there to catch a hang.
constexpr auto kHang = 4s;

CommandRun run(std::vector<std::string> argv, std::chrono::nanoseconds timeout = 20s,
               size_t limit = kCommandOutputLimit) {
  CommandSpec spec;
  spec.argv = std::move(argv);
  spec.timeout = timeout;
  spec.output_limit = limit;
  return run_command(spec);
}

CommandRun shell(const std::string& line, std::chrono::nanoseconds timeout = 20s) {
  return run(shell_argv(line), timeout);
}

// A scratch file name, removed at the end of the test.
struct TempPath {
  std::filesystem::path path;
  TempPath() {
    path = std::filesystem::temp_directory_path() /
           ("tovik_subprocess_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  ~TempPath() { std::filesystem::remove(path); }
  std::string str() const { return path.string(); }
};

pid_t read_pid(const TempPath& file) {
  std::ifstream in(file.path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(Subprocess, FinishedRuns) {
  struct Case {
    std::vector<std::string> argv;
    std::string out, err;
    int exit_code;
  };
  const Case cases[] = {
      {shell_argv("printf a; printf b >&2"), "a", "b", 0},
      {shell_argv("printf b >&2; printf a"), "a", "b", 0},
      {shell_argv("echo x | tr x y > /dev/stderr; exit 3"), "", "y\n", 3},
      {shell_argv("kill -9 $$"), "", "", -1},
      {shell_argv("cat"), "", "", 0},  // standard input is the null device
      // No shell for a word list: blanks, quotes and wildcards arrive unchanged.
      {{"printf", "%s|", "a b", "'q'", "*", "$HOME"}, "a b|'q'|*|$HOME|", "", 0},
      {{"/bin/sh", "-c", "exit 255"}, "", "", 255},
  };
  for (const Case& c : cases) {
    const CommandRun r = run(c.argv);
    ASSERT_EQ(r.status, Status::Finished) << c.argv.back();
    EXPECT_EQ(r.out, c.out) << c.argv.back();
    EXPECT_EQ(r.err, c.err) << c.argv.back();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.argv.back();
  }
  const CommandRun missing = shell("no_such_command_tovik_test");
  EXPECT_EQ(missing.exit_code, 127);
  EXPECT_NE(missing.err.find("not found"), std::string::npos) << missing.err;
}

TEST(Subprocess, OutputBeyondAPipeIsCollectedWhole) {
  const CommandRun r = shell("head -c 300000 /dev/zero; head -c 200000 /dev/zero | tr '\\0' e >&2");
  ASSERT_EQ(r.status, Status::Finished);
  EXPECT_EQ(r.out, std::string(300000, '\0'));
  EXPECT_EQ(r.err, std::string(200000, 'e'));
}

TEST(Subprocess, ChildGetsNoOtherDescriptorTheToolsGroupAndDefaultSigpipe) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  const CommandRun fds = shell("[ -e /proc/$$/fd/57 ] && echo open || echo closed; [ -e /proc/$$/fd/2 ] && echo open");
  ::close(57);
  ::close(leaked);
  EXPECT_EQ(fds.out, "closed\nopen\n");

  // Field 5 of /proc/self/stat is the process group: the child is one more
  // process of the tool's job, as under Python's subprocess.run; its parent
  // is its keeper, not the tool.
  const CommandRun stat = run({"cat", "/proc/self/stat"});
  std::istringstream fields(stat.out.substr(stat.out.rfind(')') + 2));
  std::string state, ppid, pgrp;
  fields >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, std::to_string(::getpgrp()));
  EXPECT_NE(ppid, std::to_string(::getpid()));

  // The tool ignores SIGPIPE and SIGXFSZ; its children must not inherit
  // that.
  struct sigaction ignore {}, old_pipe{}, old_size{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGXFSZ, &ignore, &old_size);
  const CommandRun sigign = run({"grep", "SigIgn", "/proc/self/status"});
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGXFSZ, &old_size, nullptr);
  const unsigned long long mask = std::strtoull(sigign.out.substr(sigign.out.find(':') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << sigign.out;
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << sigign.out;
}

TEST(Subprocess, ChildSeesTheEnvironmentAndDirectoryOfItsStart) {
  ASSERT_EQ(env_set("TOVIK_SUBPROCESS_TEST", "值 1"), 0);
  EXPECT_EQ(shell("printf %s \"$TOVIK_SUBPROCESS_TEST\"").out, "值 1");
  std::string cwd;
  ASSERT_EQ(current_directory(cwd), 0);
  EXPECT_EQ(run({"pwd", "-P"}).out, std::filesystem::canonical(cwd).string() + "\n");
}

TEST(Subprocess, InputDescriptorAndEnvironmentChanges) {
  ASSERT_EQ(env_set("TOVIK_SUBPROCESS_KEPT", "留"), 0);
  ASSERT_EQ(env_set("TOVIK_SUBPROCESS_GONE", "1"), 0);
  TempPath input;
  { std::ofstream(input.str()) << "第一行\n"; }
  const int fd = ::open(input.str().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  CommandSpec spec;
  spec.argv = shell_argv("cat; printf '%s|%s|%s' \"$TOVIK_SUBPROCESS_KEPT\" \"${TOVIK_SUBPROCESS_GONE-unset}\" "
                         "\"$TOVIK_SUBPROCESS_NEW\"");
  spec.timeout = 20s;
  spec.stdin_fd = fd;
  spec.env_changes = {{"TOVIK_SUBPROCESS_GONE", std::nullopt}, {"TOVIK_SUBPROCESS_NEW", "新"}};
  const CommandRun r = run_command(spec);
  ::close(fd);
  EXPECT_EQ(r.status, Status::Finished);
  EXPECT_EQ(r.out, "第一行\n留|unset|新");
  EXPECT_EQ(env_get("TOVIK_SUBPROCESS_NEW"), std::nullopt) << "only the child's copy changes";
  EXPECT_EQ(run_command(CommandSpec{.argv = {"true"}, .env_changes = {{"A=B", "1"}}}).error, EINVAL);
}

// A command's start holds the process-state lock only while it copies the
// environment and clones its keeper: a local time read, or a variable read
// or set, on another thread meanwhile does not wait for the command to
// start. The start is held at a known point: the program's file carries a
// write lease, so the command's exec waits in its open of the file until
// the lease is let go, and the lease shows when an open waits (it turns to
// the read lease it must be lowered to).
TEST(Subprocess, TheProcessStateDoesNotWaitForACommandsStart) {
  const test::TempDir dir;
  const std::string program = dir / "held";
  test::write_file(program, "#!/bin/sh\necho 起动了\n");
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lease's holder hears of each open that waits by SIGIO.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGIO, &ignore, &previous), 0);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    const int error = errno;
    ::close(fd);
    ::sigaction(SIGIO, &previous, nullptr);
    GTEST_SKIP() << "no lease on a file in " << dir.path() << ": " << std::strerror(error);
  }

  const testing::ScopedEnv set_meanwhile("TOVIK_SUBPROCESS_SET_DURING_A_START", std::nullopt);
  CommandRun started;
  std::thread starter([&] { started = run({program}); });
  EXPECT_TRUE(test::wait_until([&] { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }))
      << "the command's start never reached its program";
  std::atomic<bool> done{false};
  std::tm tm{};
  bool converted = false;
  int set = -1;
  std::thread reader([&] {
    converted = local_time(86400, tm);
    env_get("PATH");
    set = env_set("TOVIK_SUBPROCESS_SET_DURING_A_START", "1");
    done = true;
  });
  EXPECT_TRUE(test::wait_until([&] { return done.load(); })) << "the process state waited for a command's start";
  EXPECT_EQ(::fcntl(fd, F_GETLEASE), F_RDLCK) << "the start was not held all along";
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  reader.join();
  starter.join();
  ::close(fd);
  ::sigaction(SIGIO, &previous, nullptr);
  EXPECT_TRUE(converted);
  EXPECT_EQ(set, 0);
  EXPECT_EQ(started.status, Status::Finished);
  EXPECT_EQ(started.out, "起动了\n");
}

// The keepers among this process's children, by the name they give
// themselves.
std::vector<pid_t> keepers() {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "tovik-keeper") found.push_back(pid);
    }
  }
  return found;
}

// With SIGCHLD ignored the system would reap the tool's children itself;
// the command's end is still learnt, from its keeper.
TEST(Subprocess, SigchldIgnoredStillGivesTheCommandsEnd) {
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  const CommandRun r = shell("echo 出; exit 3");
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(r.status, Status::Finished);
  EXPECT_EQ(r.out, "出\n");
  EXPECT_EQ(r.exit_code, 3);
}

// A keeper killed from outside takes its command with it, and the call
// says it could not learn the command's end.
TEST(Subprocess, AKeeperKilledFromOutsideIsAFailedWait) {
  TempPath pidfile;
  StartedCommand command(CommandSpec{.argv = shell_argv("echo $$ > " + pidfile.str() + "; exec sleep 30")});
  ASSERT_EQ(command.start_error(), 0);
  const std::vector<pid_t> pids = test::wait_for_pids(pidfile.str(), 1);
  ASSERT_EQ(pids.size(), 1u);
  const std::vector<pid_t> kept = keepers();
  ASSERT_EQ(kept.size(), 1u);
  ::kill(kept[0], SIGKILL);
  const CommandRun r = command.finish(Clock::now() + 20s);
  EXPECT_EQ(r.status, Status::WaitFailed);
  EXPECT_EQ(r.error, ECHILD);
  EXPECT_TRUE(ends_soon(pids[0]));
  EXPECT_TRUE(keepers().empty());
}

TEST(Subprocess, StartFailuresCarryTheErrorNumber) {
  struct Case {
    std::vector<std::string> argv;
    int error;
  };
  const Case cases[] = {
      {{"no_such_program_tovik_test"}, ENOENT},
      {{"/no/such/dir/prog"}, ENOENT},
      {{"/dev/null"}, EACCES},
      {{"echo", std::string("a\0b", 3)}, EINVAL},
      {{}, EINVAL},
  };
  for (const Case& c : cases) {
    const CommandRun r = run(c.argv);
    EXPECT_EQ(r.status, Status::SpawnFailed);
    EXPECT_EQ(r.error, c.error) << (c.argv.empty() ? "(empty)" : c.argv[0]);
  }
}

// Programs to fall back on are tried, with the same words, while the one
// before is not there; a program found but not allowed is the failure told.
// An output given a descriptor goes there and is not captured.
// With no descriptor left for its pipes, a command cannot start before its
// keeper does: the call says so with the error number, however it was
// started, and nothing is left to end afterwards.
TEST(Subprocess, NoDescriptorForThePipesIsAStartFailure) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit few = before;
  few.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  const int full = errno;
  const CommandRun ran = run({"true"});
  CommandRun finished;
  int start_error = 0;
  {
    StartedCommand started(CommandSpec{.argv = {"cat"}, .stdin_pipe = true});
    start_error = started.start_error();
    finished = started.finish(Clock::now() + 20s);
  }
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_EQ(full, EMFILE);
  EXPECT_EQ(ran.status, Status::SpawnFailed);
  EXPECT_EQ(ran.error, EMFILE);
  EXPECT_EQ(start_error, EMFILE);
  EXPECT_EQ(finished.status, Status::SpawnFailed);
  EXPECT_EQ(finished.error, EMFILE);
}

TEST(Subprocess, FallbackProgramsAndOutputDescriptors) {
  struct Case {
    std::vector<std::string> argv, fallbacks;
    Status status;
    int error;
    std::string out;
  };
  const Case cases[] = {
      {{"/no/such/dir/prog", "甲"}, {"no_such_program_tovik_test", "echo"}, Status::Finished, 0, "甲\n"},
      {{"/dev/null"}, {"/no/such/prog"}, Status::SpawnFailed, EACCES, ""},
      {{"/no/such/prog"}, {}, Status::SpawnFailed, ENOENT, ""},
  };
  for (const Case& c : cases) {
    CommandSpec spec;
    spec.argv = c.argv;
    spec.fallback_programs = c.fallbacks;
    spec.timeout = 20s;
    const CommandRun r = run_command(spec);
    EXPECT_EQ(r.status, c.status) << c.argv[0];
    EXPECT_EQ(r.error, c.error) << c.argv[0];
    EXPECT_EQ(r.out, c.out) << c.argv[0];
  }

  TempPath file;
  const int fd = ::open(file.str().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  CommandSpec spec;
  spec.argv = shell_argv("echo 出; echo 错 >&2");
  spec.timeout = 20s;
  spec.stdout_fd = fd;
  const CommandRun to_file = run_command(spec);
  ::close(fd);
  EXPECT_EQ(to_file.status, Status::Finished);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, "错\n");
  std::ifstream written(file.path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), "出\n");
}

TEST(Subprocess, DeadlineKillsTheChild) {
  const auto start = Clock::now();
  const CommandRun r = run({"sleep", "5"}, 500ms);
  EXPECT_EQ(r.status, Status::TimedOut);
  EXPECT_LT(Clock::now() - start, kHang);
}

// A run cancelled from another thread ends its running command as its
// deadline would, whichever part of the call it is in: the command running
// (timed out), or its output held by what it left in the background (the
// command's outcome, with what was read). The wait sleeps until then (the
// cancel wakes it; nothing polls).
TEST(Subprocess, ACancelEndsTheCallAtOnce) {
  struct Case {
    const char* line;
    Status status;
  };
  const Case cases[] = {{"sleep 30", Status::TimedOut}, {"sleep 30 & echo 走了", Status::Finished}};
  for (const auto& [line, status] : cases) {
    CancelSignal cancel;
    CancelScope scope(cancel);
    std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      cancel.raise();
    });
    rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    const auto start = Clock::now();
    const CommandRun r = shell(line, 30s);
    const auto took = Clock::now() - start;
    ::getrusage(RUSAGE_THREAD, &after);
    canceller.join();
    EXPECT_EQ(r.status, status) << line;
    EXPECT_LT(took, kHang) << line;
    // About 60 wake-ups where the wait polled every 5 ms.
    EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 30) << line;
  }
}

// Every process the command started ends at the deadline: one in the
// background, one whose parent ended before it (taken in by the keeper),
// one in a session of its own, one two shells down. The deadline is set
// once all have started, so the outcome does not hang on the machine's
// speed.
TEST(Subprocess, DeadlineEndsEveryProcessTheCommandStarted) {
  TempPath pidfile;
  const std::string file = pidfile.str();
  StartedCommand command(CommandSpec{
      .argv = shell_argv("sleep 30 & echo $! >> " + file + "; (sleep 31 & echo $! >> " + file +
                         "); setsid sh -c 'echo $$ >> " + file + "; exec sleep 32' & " + "sh -c 'sh -c \"sleep 33 & echo \\$! >> " +
                         file + "\"'; printf partial; sleep 30")});
  ASSERT_EQ(command.start_error(), 0);
  const std::vector<pid_t> started = test::wait_for_pids(file, 4);
  ASSERT_EQ(started.size(), 4u);
  const CommandRun r = command.finish(Clock::now());
  EXPECT_EQ(r.status, Status::TimedOut);
  EXPECT_EQ(r.out, "");  // what was gathered before the kill is dropped
  for (pid_t pid : started) EXPECT_TRUE(ends_soon(pid)) << pid;
  EXPECT_TRUE(keepers().empty());
}

// The child ends at once, but a background process keeps its output pipe
// open: the call still returns at the deadline, with the child's outcome.
TEST(Subprocess, BackgroundProcessHoldingThePipeCannotHoldTheCall) {
  TempPath pidfile;
  const auto start = Clock::now();
  const CommandRun r = shell("echo hi; sleep 5 & echo $! > " + pidfile.str() + "; exit 4", 500ms);
  EXPECT_EQ(r.status, Status::Finished);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_LT(Clock::now() - start, kHang);
  const pid_t background = read_pid(pidfile);
  ASSERT_GT(background, 0);
  EXPECT_TRUE(ends_soon(background));
}

// A background process that let go of the pipes is none of the call's
// business: the call returns when the child ends and leaves it running.
TEST(Subprocess, DetachedBackgroundProcessIsLeftAlone) {
  const auto start = Clock::now();
  const CommandRun r = shell("sleep 30 > /dev/null 2>&1 & echo $!", 20s);
  ASSERT_EQ(r.status, Status::Finished);
  EXPECT_LT(Clock::now() - start, 10s);
  const pid_t background = static_cast<pid_t>(std::stol(r.out));
  EXPECT_EQ(::kill(background, 0), 0);
  ::kill(background, SIGKILL);
}

TEST(Subprocess, OutputBeyondTheLimitKillsTheCommand) {
  const auto start = Clock::now();
  EXPECT_EQ(run({"yes"}, 30s, 1 << 20).status, Status::OutputTooLarge);
  EXPECT_EQ(run(shell_argv("yes >&2"), 30s, 1 << 20).status, Status::OutputTooLarge);
  EXPECT_LT(Clock::now() - start, 20s);
  const CommandRun exact = run(shell_argv("head -c 1048576 /dev/zero"), 30s, 1 << 20);
  EXPECT_EQ(exact.status, Status::Finished);
  EXPECT_EQ(exact.out.size(), size_t{1} << 20);
}

// A caller that wants only the command's end has its output read and
// dropped: no cap (the limit here is 1 MiB), nothing held, and every other
// end as with kept output: a command that never stops writing still meets
// its deadline, and one whose background process keeps writing into the
// pipe after it exits gives its status at the deadline.
TEST(Subprocess, DroppedOutputHasNoCapAndKeepsTheOtherEnds) {
  struct Case {
    std::string line;
    std::chrono::nanoseconds timeout;
    Status status;
    int exit_code;
  };
  const Case cases[] = {
      {"head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 3", 30s, Status::Finished, 3},
      {"cat /dev/zero & cat /dev/zero >&2", 300ms, Status::TimedOut, -1},
      {"head -c 3000000 /dev/zero; cat /dev/zero & exit 4", 300ms, Status::Finished, 4},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const CommandRun r = run_command(CommandSpec{
        .argv = shell_argv(c.line), .timeout = c.timeout, .output_limit = 1 << 20, .keep_output = false});
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.line;
    EXPECT_EQ(r.out.size() + r.err.size(), 0u) << c.line;
    EXPECT_LT(Clock::now() - start, kHang) << c.line;
  }
  EXPECT_TRUE(keepers().empty());
}

// A command started ahead of its input: what is sent reaches it whole
// (more than a pipe holds), the deadline is the caller's, a command never
// finished is killed on destruction, and sending to one that is gone
// fails without a signal.
TEST(Subprocess, StartedCommandTakesItsInputLater) {
  CommandSpec spec;
  spec.argv = {"wc", "-c"};
  spec.stdin_pipe = true;
  StartedCommand counter(spec);
  ASSERT_EQ(counter.start_error(), 0);
  EXPECT_TRUE(counter.send_input(std::string(200000, 'x')));
  EXPECT_EQ(counter.input_fd(), -1);
  const CommandRun counted = counter.finish(Clock::now() + 20s);
  EXPECT_EQ(counted.status, Status::Finished);
  EXPECT_EQ(std::stol(counted.out), 200000);

  TempPath pidfile;
  spec.argv = shell_argv("echo $$ > " + pidfile.str() + "; exec sleep 300");
  pid_t sleeper = 0;
  {
    StartedCommand never_finished(spec);
    ASSERT_EQ(never_finished.start_error(), 0);
    for (int i = 0; i < 400 && sleeper <= 0; ++i, std::this_thread::sleep_for(10ms)) sleeper = read_pid(pidfile);
  }
  ASSERT_GT(sleeper, 0);
  EXPECT_NE(::kill(sleeper, 0), 0) << "reaped on destruction";

  spec.argv = {"true"};
  StartedCommand gone(spec);
  ASSERT_EQ(gone.start_error(), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(gone.send_input(std::string(1 << 20, 'x')));
  EXPECT_EQ(gone.finish(Clock::now() + 20s).status, Status::Finished);

  spec.argv = {"sleep", "300"};
  StartedCommand slow(spec);
  EXPECT_TRUE(slow.send_input(""));
  const auto start = Clock::now();
  EXPECT_EQ(slow.finish(Clock::now() + 200ms).status, Status::TimedOut);
  EXPECT_LT(Clock::now() - start, kHang);
}

}  // namespace
}  // namespace tovik
