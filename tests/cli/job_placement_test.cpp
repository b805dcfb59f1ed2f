// A script's command in every place a user puts the tool in a job, under an
// interactive shell, held against the same steps with Python's
// subprocess.run in the tool's place: alone at the prompt, inside a shell
// loop, inside a Python wrapper, in a pipeline with tee, started with `&`
// then `fg`, stopped with Ctrl-Z then `bg` and `fg`, and killed by a
// wrapper with SIGKILL or SIGTERM while its command runs; and a command
// that cleans up on SIGINT and SIGTERM, ended by Ctrl-C, by `kill %1` and
// by a wrapper's SIGTERM. The two must agree on what the command read at
// the terminal, on who got Ctrl-C and Ctrl-\ (the whole job: a loop or a
// wrapper stops with the tool), on who holds the terminal afterwards, and
// on whether the command's clean-up ran, wherever Python lets it run (a
// fact where Python does otherwise is checked for the tool alone). Where
// the tool is killed outright
// or by a wrapper's SIGTERM, its command ends with it too, and the
// terminal's settings the command changed come back (Python leaves its
// child running there, with the terminal as the child left it).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interactive_shell.h"
#include "process_watch.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::InteractiveShell;

// The scripts of one side: the tool running 青简 scripts, or Python running
// the same commands through subprocess.run.
struct Side {
  const char* name;
  std::string tty;    // the command line that runs a command reading a line from /dev/tty
  std::string sleep;  // one whose command notes its start, then sleeps
  std::string lock;   // one whose command holds a lock file it removes on SIGINT and SIGTERM
  std::string stty;   // one whose command asks for a password with echo off
  bool is_tool() const { return name == std::string_view("tovik-tl"); }
};

// The commands both sides run: the first reads the terminal, the second
// writes its pid to `pid` and says it sleeps on the terminal, the third
// holds `lock` while it sleeps (its sleep writes the pid once the shell
// waits for it, so a signal then reaches both), the fourth turns echo off,
// writes its pid and reads the terminal.
constexpr const char* kReadCommand = "printf 口令: > /dev/tty; read x < /dev/tty; echo got=$x";
constexpr const char* kSleepCommand = "echo $$ > pid; echo 睡着 > /dev/tty; sleep 30; echo 睡完";
constexpr const char* kLockCommand =
    "touch lock; trap 'rm -f lock; exit 130' INT TERM; sh -c 'echo $$ > pid; echo 睡着 > /dev/tty; exec sleep 10'; "
    "rm -f lock";
constexpr const char* kSttyCommand =
    "stty -echo < /dev/tty; echo $$ > pid; printf 口令: > /dev/tty; read x < /dev/tty; stty echo < /dev/tty";

std::vector<Side> make_sides(const test::TempDir& dir) {
  struct Command {
    const char* name;
    const char* line;
    const char* timeout;
  };
  const Command commands[] = {
      {"tty", kReadCommand, "20"},
      {"sleep", kSleepCommand, "60"},
      {"lock", kLockCommand, "60"},
      {"stty", kSttyCommand, "60"},
  };
  for (const Command& c : commands) {
    test::write_file(dir / (std::string(c.name) + ".tvk"),
                     std::string("导入 系统\n打印(系统.执行(\"") + c.line + "\", " + c.timeout + "))\n");
    test::write_file(dir / (std::string(c.name) + ".py"),
                     std::string("import subprocess\nprint(subprocess.run(\"") + c.line +
                         "\", shell=True, capture_output=True, timeout=" + c.timeout + ").stdout.decode())\n");
  }
  test::write_file(dir / "loop.sh", "for i in 1 2; do \"$@\"; echo \"after $i rc=$?\"; done; echo 循环完了\n");
  test::write_file(dir / "wrap.py",
                   "import subprocess, sys\nsubprocess.run(sys.argv[1:])\nprint('第二次')\n"
                   "subprocess.run(sys.argv[1:])\n");
  // Ends its child once the command runs, by SIGKILL (as subprocess.run's
  // timeout does) or SIGTERM, then says whether it holds the terminal and
  // whether the terminal echoes, and waits for an interrupt.
  test::write_file(dir / "kill.py",
                   "import os, subprocess, sys, termios, time\n"
                   "child = subprocess.Popen(sys.argv[2:])\n"
                   "while not os.path.exists('pid'): time.sleep(0.02)\n"
                   "time.sleep(0.1)\n"
                   "child.kill() if sys.argv[1] == 'kill' else child.terminate()\n"
                   "child.wait()\n"
                   "print('前台' if os.tcgetpgrp(0) == os.getpgrp() else '后台',\n"
                   "      '回显' if termios.tcgetattr(0)[3] & termios.ECHO else '无回显', flush=True)\n"
                   "try:\n    time.sleep(30)\nexcept KeyboardInterrupt:\n    print('包装收到中断')\n");
  auto side = [](const char* name, const std::string& run, const std::string& suffix) {
    return Side{name, run + " tty" + suffix, run + " sleep" + suffix, run + " lock" + suffix, run + " stty" + suffix};
  };
  return {side("tovik-tl", TOVIK_TL_PATH, ".tvk"), side("python3", "python3", ".py")};
}

// What one placement showed: the facts the two sides must agree on, one
// "name=value" a line; the facts of the tool's own, where Python in its
// place does otherwise (it leaves its command running when it is killed);
// and the pid of the command that was running when the tool was killed (0
// where none was).
struct Seen {
  std::string facts;
  std::string own = {};
  pid_t killed_command = 0;
};

std::string fact(const std::string& name, bool value) { return name + "=" + (value ? "是" : "否") + "\n"; }

bool holds(const std::string& shown, const std::string& text) { return shown.find(text) != std::string::npos; }

size_t count(const std::string& shown, const std::string& text) {
  size_t n = 0;
  for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
  return n;
}

// Waits until the job, not the shell, holds the terminal.
bool job_holds_terminal(InteractiveShell& shell) {
  return InteractiveShell::wait_until([&] { return !shell.shell_holds_terminal(); });
}

// Waits until the shell's job in the background is stopped: its command
// has reached its read of the terminal, so a `fg` now cannot race that read
// (a read begun in the background and stopped after `fg` would stop the
// job again, with any program).
void wait_until_the_job_stops(InteractiveShell& shell) {
  const std::string jobs = shell.run("jobs -p");
  const size_t digits = jobs.find_first_of("0123456789", jobs.find('\n'));
  ASSERT_NE(digits, std::string::npos) << jobs;
  const std::string stat_path = "/proc/" + std::to_string(std::atol(jobs.c_str() + digits)) + "/stat";
  EXPECT_TRUE(InteractiveShell::wait_until([&] {
    const std::string stat = test::read_file(stat_path);
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
  })) << shell.output();
}

// Types the answer once the command's prompt has shown (before a stop, or
// from the background) and the job holds the terminal.
void answer(InteractiveShell& shell) {
  EXPECT_TRUE(InteractiveShell::wait_until([&] { return holds(shell.output(), "口令:"); })) << shell.output();
  EXPECT_TRUE(job_holds_terminal(shell)) << shell.output();
  shell.type("secret\n");
}

// Runs the line, whose command asks for a line at the terminal, answers
// once the job holds the terminal, and says what the command read (on the
// terminal, or in the file the line wrote its output to).
std::string read_after(InteractiveShell& shell, const std::string& line, const char* out_file = nullptr) {
  shell.set_mark();
  shell.type(line + "\n");
  answer(shell);
  shell.prompt();
  const std::string got = out_file ? test::read_file(shell.file(out_file)) : shell.output();
  return fact("read", got.find("got=secret") != std::string::npos) + fact("terminal back", shell.shell_holds_terminal());
}

// Runs the line, whose command sleeps, and types the key once it sleeps;
// what the terminal showed by the next prompt.
std::string key_while_asleep(InteractiveShell& shell, const std::string& line, const char* key) {
  shell.set_mark();
  shell.type(line + "\n");
  EXPECT_TRUE(shell.wait_for("睡着")) << shell.output();
  shell.type(key);
  shell.prompt();
  return shell.output();
}

// A Python wrapper ends the tool (or Python) while its command runs (the
// side's command line `line`), by `how` (kill: SIGKILL, as subprocess.run's
// timeout does; terminate: SIGTERM), says whether it holds the terminal and
// whether the terminal echoes, and takes Ctrl-C.
Seen killed_by_a_wrapper(InteractiveShell& shell, const std::string& line, const char* how) {
  shell.set_mark();
  shell.type(std::string("python3 kill.py ") + how + " " + line + "\n");
  EXPECT_TRUE(shell.wait_for("回显")) << shell.output();
  const bool foreground = holds(shell.since_mark(), "前台");
  const bool echo = !holds(shell.since_mark(), "无回显");
  shell.type("\x03");
  shell.prompt();
  return Seen{fact("wrapper holds the terminal", foreground) +
                  fact("wrapper interrupted", holds(shell.output(), "包装收到中断")) +
                  fact("terminal back", shell.shell_holds_terminal()),
              fact("echo after the end", echo), static_cast<pid_t>(std::atol(test::read_file(shell.file("pid")).c_str()))};
}

// Whether the command's clean-up removed its lock, waiting for it within
// the bound (Python's command, left running, removes it at the wrapper's
// Ctrl-C) or, where it may never come, looking once.
std::string cleaned_up(InteractiveShell& shell, bool wait = true) {
  const auto gone = [&] { return !test::path_exists(shell.file("lock")); };
  return fact("clean-up ran", wait ? InteractiveShell::wait_until(gone) : gone());
}

struct Placement {
  const char* name;
  std::function<Seen(InteractiveShell&, const Side&)> steps;
};

const Placement kPlacements[] = {
    {"alone in the foreground", [](InteractiveShell& shell, const Side& side) { return Seen{read_after(shell, side.tty)}; }},
    {"inside a shell loop, Ctrl-C",
     [](InteractiveShell& shell, const Side& side) {
       const std::string shown = key_while_asleep(shell, "bash loop.sh " + side.sleep, "\x03");
       return Seen{fact("loop went on", holds(shown, "after 1") || holds(shown, "循环完了")) +
                   fact("terminal back", shell.shell_holds_terminal())};
     }},
    // A shell script does not end on Ctrl-\ itself: the loop goes on after
    // the run the key ended, and a second key ends the second run.
    {"inside a shell loop, Ctrl-\\",
     [](InteractiveShell& shell, const Side& side) {
       shell.set_mark();
       shell.type("bash loop.sh " + side.sleep + "\n");
       EXPECT_TRUE(shell.wait_for("睡着")) << shell.output();
       shell.type("\x1c");
       const bool first_ended = shell.wait_for("after 1 rc=131");
       EXPECT_TRUE(InteractiveShell::wait_until([&] { return count(shell.since_mark(), "睡着") == 2; }))
           << shell.output();
       shell.type("\x1c");
       shell.prompt();
       return Seen{fact("first run ended by the key", first_ended) +
                   fact("second run ended by the key", holds(shell.output(), "after 2 rc=131")) +
                   fact("terminal back", shell.shell_holds_terminal())};
     }},
    {"inside a Python wrapper, Ctrl-C",
     [](InteractiveShell& shell, const Side& side) {
       const std::string shown = key_while_asleep(shell, "python3 wrap.py " + side.sleep, "\x03");
       return Seen{fact("wrapper interrupted", holds(shown, "KeyboardInterrupt")) +
                   fact("wrapper went on", holds(shown, "第二次")) + fact("terminal back", shell.shell_holds_terminal())};
     }},
    {"in a pipeline with tee",
     [](InteractiveShell& shell, const Side& side) { return Seen{read_after(shell, side.tty + " | tee out", "out")}; }},
    {"started with & then fg",
     [](InteractiveShell& shell, const Side& side) {
       // The command's prompt may come after the shell's: `fg` is typed
       // once it shows and the job is stopped at its read.
       shell.set_mark();
       shell.type(side.tty + " > out &\n");
       EXPECT_TRUE(shell.wait_for("口令:")) << shell.output();
       wait_until_the_job_stops(shell);
       return Seen{read_after(shell, "fg", "out")};
     }},
    {"Ctrl-Z, bg, fg",
     [](InteractiveShell& shell, const Side& side) {
       shell.set_mark();
       shell.type(side.tty + " > out\n");
       EXPECT_TRUE(shell.wait_for("口令:")) << shell.output();
       EXPECT_TRUE(job_holds_terminal(shell)) << shell.output();
       shell.type("\x1a");
       shell.prompt();
       const bool stopped = holds(shell.output(), "Stopped");
       shell.run("bg");
       wait_until_the_job_stops(shell);
       return Seen{fact("stopped", stopped) + read_after(shell, "fg", "out")};
     }},
    {"killed by SIGKILL from a wrapper",
     [](InteractiveShell& shell, const Side& side) { return killed_by_a_wrapper(shell, side.sleep, "kill"); }},
    {"killed by SIGTERM from a wrapper",
     [](InteractiveShell& shell, const Side& side) { return killed_by_a_wrapper(shell, side.sleep, "terminate"); }},
    {"a clean-up on Ctrl-C",
     [](InteractiveShell& shell, const Side& side) {
       key_while_asleep(shell, side.lock, "\x03");
       return Seen{cleaned_up(shell) + fact("terminal back", shell.shell_holds_terminal())};
     }},
    // Python, ended at once by the signal, takes its end of the command's
    // pipes with it: the command's shell, which tells of its child's end
    // by the signal ("Terminated") on standard error, dies of SIGPIPE
    // before its trap in some runs. The tool keeps the pipes while its
    // command cleans up.
    {"a clean-up on kill %1",
     [](InteractiveShell& shell, const Side& side) {
       shell.set_mark();
       shell.type(side.lock + " > /dev/null &\n");
       EXPECT_TRUE(shell.wait_for("睡着")) << shell.output();
       shell.run("kill %1");
       shell.run("wait");
       return Seen{fact("terminal back", shell.shell_holds_terminal()), cleaned_up(shell, side.is_tool())};
     }},
    {"a clean-up on SIGTERM from a wrapper",
     [](InteractiveShell& shell, const Side& side) {
       Seen seen = killed_by_a_wrapper(shell, side.lock, "terminate");
       seen.facts += cleaned_up(shell);
       return seen;
     }},
    {"SIGTERM from a wrapper at a stty -echo prompt",
     [](InteractiveShell& shell, const Side& side) { return killed_by_a_wrapper(shell, side.stty, "terminate"); }},
};

// What every placement must show, the same for both sides, and what the
// tool alone must show beside.
struct Expected {
  const char* facts;
  const char* own = "";
};
const Expected kExpected[] = {
    {"read=是\nterminal back=是\n"},
    {"loop went on=否\nterminal back=是\n"},
    {"first run ended by the key=是\nsecond run ended by the key=是\nterminal back=是\n"},
    {"wrapper interrupted=是\nwrapper went on=否\nterminal back=是\n"},
    {"read=是\nterminal back=是\n"},
    {"read=是\nterminal back=是\n"},
    {"stopped=是\nread=是\nterminal back=是\n"},
    {"wrapper holds the terminal=是\nwrapper interrupted=是\nterminal back=是\n", "echo after the end=是\n"},
    {"wrapper holds the terminal=是\nwrapper interrupted=是\nterminal back=是\n", "echo after the end=是\n"},
    {"clean-up ran=是\nterminal back=是\n"},
    {"terminal back=是\n", "clean-up ran=是\n"},
    {"wrapper holds the terminal=是\nwrapper interrupted=是\nterminal back=是\nclean-up ran=是\n",
     "echo after the end=是\n"},
    {"wrapper holds the terminal=是\nwrapper interrupted=是\nterminal back=是\n", "echo after the end=是\n"},
};
static_assert(std::size(kExpected) == std::size(kPlacements));

// What Python leaves running where its wrapper killed it: the command's
// shell and its sleep.
void end_with_children(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; children >> child;) ::kill(child, SIGKILL);
  ::kill(pid, SIGKILL);
}

class JobPlacement : public testing::TestWithParam<size_t> {};

TEST_P(JobPlacement, TheToolDoesWhatPythonDoesInItsPlace) {
  if (!test::path_exists("/bin/bash") || std::system("python3 -c '' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs bash and python3";
  const Placement& placement = kPlacements[GetParam()];
  const test::TempDir dir;
  std::vector<Seen> seen;
  for (const Side& side : make_sides(dir)) {
    for (const char* name : {"pid", "out", "lock"}) ::unlink((dir / name).c_str());
    InteractiveShell shell(dir.path());
    seen.push_back(placement.steps(shell, side));
    EXPECT_EQ(seen.back().facts, kExpected[GetParam()].facts) << placement.name << " (" << side.name << ")\n"
                                                               << shell.output();
  }
  EXPECT_EQ(seen[0].own, kExpected[GetParam()].own) << placement.name << " (the tool; Python shows " << seen[1].own
                                                    << ")";
  EXPECT_EQ(seen[0].facts, seen[1].facts) << placement.name << ": the tool and Python differ";
  // Killed outright or ended, the tool leaves none of its command behind.
  if (seen[0].killed_command > 0) {
    EXPECT_TRUE(test::ends_soon(seen[0].killed_command)) << placement.name;
  }
  if (seen[1].killed_command > 0) end_with_children(seen[1].killed_command);
}

INSTANTIATE_TEST_SUITE_P(Placements, JobPlacement, testing::Range<size_t>(0, std::size(kPlacements)),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* c = kPlacements[info.param].name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace tovik
