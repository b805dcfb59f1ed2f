// A script's commands at a terminal, as a job-control shell runs the job
// the tool is part of (a stand-in shell, pty_job.h): a command is one more
// process of the tool's job, so it can read the terminal whenever the job
// holds it (alone or in a pipeline), stopping the job stops the command
// with the tool and continuing it continues both, and the terminal's
// interrupt and quit end the script with the command, as they end a shell
// script or Python. The terminal stays the job's throughout; its settings
// come back whenever the tool ends a command. The same
// placements under a real interactive shell, held against Python, are
// job_placement_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_job.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::PtyJob;
using Place = PtyJob::Place;

std::string status_text(std::optional<int> raw) {
  if (!raw) return "no end";
  if (WIFEXITED(*raw)) return "exit " + std::to_string(WEXITSTATUS(*raw));
  if (WIFSIGNALED(*raw)) return "signal " + std::to_string(WTERMSIG(*raw));
  return "raw " + std::to_string(*raw);
}

bool exited_with(std::optional<int> raw, int code) { return raw && WIFEXITED(*raw) && WEXITSTATUS(*raw) == code; }

// The script in the directory, to run as the terminal's job.
std::vector<std::string> tool_on(const test::TempDir& dir, const std::string& script) {
  const std::string path = dir / "a.tvk";
  test::write_file(path, "导入 系统\n" + script);
  return {TOVIK_TL_PATH, path};
}

TEST(CommandTerminal, ACommandReadsWhatIsTypedAtTheTerminal) {
  const test::TempDir dir;
  PtyJob job(tool_on(dir, "打印(系统.执行('printf 口令: > /dev/tty; read x < /dev/tty; echo got=$x', 20))\n"));
  ASSERT_TRUE(job.wait_for_output("口令:")) << job.output();
  job.type("秘密\n");
  const std::optional<int> end = job.end_state();
  EXPECT_TRUE(exited_with(end, 0)) << status_text(end);
  EXPECT_NE(job.output().find("got=秘密"), std::string::npos) << job.output();
}

// Whose the terminal is while the command runs: the command's group
// compared with the terminal's foreground group, as the command sees them.
TEST(CommandTerminal, TheCommandHasTheTerminalWheneverTheJobHasIt) {
  const std::string probe =
      "系统.执行('read -r p n s pp group sid tty fg rest < /proc/$$/stat; "
      "if [ $group = $fg ]; then echo 有\"终\"端; else echo 无\"终\"端; fi')";
  struct Case {
    const char* name;
    Place place;
    std::vector<std::vector<std::string>> pipe_to;
    const char* expected;
  };
  const Case cases[] = {
      {"the foreground job", Place::Foreground, {}, "有终端"},
      {"a background job", Place::Background, {}, "无终端"},
      {"one command of a pipeline", Place::Foreground, {{"cat"}}, "有终端"},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    PtyJob job(tool_on(dir, "打印(" + probe + ")\n"), c.place, c.pipe_to);
    const std::optional<int> end = job.end_state();
    EXPECT_TRUE(exited_with(end, 0)) << c.name << ": " << status_text(end);
    EXPECT_TRUE(job.wait_for_output(c.expected)) << c.name << ": " << job.output();
    // The terminal is where it was: the tool's job's, or the shell's.
    EXPECT_EQ(job.foreground_group(), c.place == Place::Background ? job.session() : job.pid()) << c.name;
  }
}

TEST(CommandTerminal, TheReplsCommandsHoldTheTerminal) {
  PtyJob job({TOVIK_TL_PATH});
  ASSERT_TRUE(job.wait_for_output("青简>")) << job.output();
  job.type("导入 系统\n");
  // The key echo shows the line typed: the answer is spelt otherwise.
  job.type("系统.执行('read -r p n s pp group sid tty fg rest < /proc/$$/stat; [ $group = $fg ] && echo 有\"终\"端')\n");
  EXPECT_TRUE(job.wait_for_output("有终端")) << job.output();
  job.type("\x04");  // the end of input ends the REPL
  const std::optional<int> end = job.end_state();
  EXPECT_TRUE(exited_with(end, 0)) << status_text(end);
}

// A command the tool ends cannot put back an editor's raw mode or `stty
// -echo`: the settings it started with come back, however the tool ended
// it (its deadline, the terminal's interrupt, an end signal to the tool
// alone, the tool killed outright). What a command that ends by itself
// leaves is its own doing, as under a shell script or Python.
TEST(CommandTerminal, TheSettingsComeBackWhenTheToolEndsTheCommand) {
  struct Case {
    const char* name;
    const char* command;
    const char* timeout;
    const char* key;  // typed once the settings changed, if any
    int signal;       // sent to the tool once they changed; 0: none
    bool put_back;
  };
  constexpr const char* kChangeAndWait = "stty -echo -icanon < /dev/tty && echo 已改 > /dev/tty && sleep 30";
  const Case cases[] = {
      {"the command's end", "stty -echo -icanon < /dev/tty && echo 已改 > /dev/tty", "20", nullptr, 0, false},
      {"the deadline", kChangeAndWait, "0.5", nullptr, 0, true},
      {"Ctrl-C", kChangeAndWait, "60", "\x03", 0, true},
      {"SIGTERM to the tool", kChangeAndWait, "60", nullptr, SIGTERM, true},
      {"SIGHUP to the tool", kChangeAndWait, "60", nullptr, SIGHUP, true},
      {"SIGKILL to the tool", kChangeAndWait, "60", nullptr, SIGKILL, true},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    PtyJob job(tool_on(dir, std::string("尝试:\n    系统.执行('") + c.command + "', " + c.timeout +
                                ")\n捕获 异常:\n    打印('超时')\n打印('完')\n"));
    EXPECT_TRUE(job.wait_for_output("已改")) << c.name << ": " << job.output();
    if (c.key != nullptr) job.type(c.key);
    if (c.signal != 0) ::kill(job.pid(), c.signal);
    const std::optional<int> end = job.end_state();
    if (c.key == nullptr && c.signal == 0) {
      EXPECT_TRUE(exited_with(end, 0)) << c.name << ": " << status_text(end);
      EXPECT_TRUE(job.wait_for_output("完")) << c.name << ": " << job.output();
    } else {
      EXPECT_TRUE(end && WIFSIGNALED(*end)) << c.name << ": " << status_text(end);
    }
    // Once the tool has ended, its keeper is done (or, where the tool was
    // killed outright, soon done) with the terminal.
    const auto restored = [&] {
      const termios now = job.settings();
      return (now.c_lflag & ECHO) != 0 && (now.c_lflag & ICANON) != 0;
    };
    if (c.put_back) {
      EXPECT_TRUE(PtyJob::wait_until(restored)) << c.name;
    } else {
      EXPECT_FALSE(restored()) << c.name;
    }
  }
}

// A command that counts in the file 〈C〉, a byte a step, until the file 〈D〉
// exists: the program itself, so no shell's fork between two steps (where a
// stop reaches the child before it is a command, with its shell left
// running) can make a stop unseen, as it would be by a shell too. Appends
// hold no lease, which a writer stopped in the middle would keep from the
// reader.
constexpr const char* kCounter =
    "导入 文件\n导入 时间\n当 非 文件.文件存在('〈D〉'):\n"
    "    文件.追加文本('〈C〉', '.')\n    时间.睡眠(0.02)\n";

long read_count(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Whether the count stands still for a while; the command then does not
// run. Waits for it within the bound.
bool count_stands_still(const std::string& file) {
  long last = read_count(file);
  int still = 0;
  return PtyJob::wait_until([&] {
    const long now = read_count(file);
    still = now == last ? still + 1 : 0;
    last = now;
    return still >= 30;  // 300 ms without a step, where a step takes 20
  });
}

bool count_passes(const std::string& file, long mark) {
  return PtyJob::wait_until([&] { return read_count(file) > mark; });
}

// Stopping the job stops the command with the tool, however the stop comes;
// continuing the job continues both. A tool that leads the session cannot
// stop (its group is orphaned, as under `ssh -t`), and neither does its
// command: Ctrl-Z reaches both and stops neither.
TEST(CommandTerminal, StoppingTheJobStopsTheCommandAndContinuingResumesIt) {
  struct Case {
    const char* name;
    Place place;
    int signal;  // sent to the tool's group; 0: the terminal's suspend key
    bool job_stops;
  };
  const Case cases[] = {
      {"Ctrl-Z", Place::Foreground, 0, true},
      {"SIGSTOP to the tool's group", Place::Foreground, SIGSTOP, true},
      {"SIGTSTP to the tool's group", Place::Foreground, SIGTSTP, true},
      {"SIGSTOP to a background tool's group", Place::Background, SIGSTOP, true},
      {"Ctrl-Z, the tool leading the session", Place::SessionLeader, 0, false},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string count = dir / "count", done = dir / "done", counter = dir / "counter.tvk";
    std::string counting = kCounter;
    counting.replace(counting.find("〈D〉"), std::string("〈D〉").size(), done);
    counting.replace(counting.find("〈C〉"), std::string("〈C〉").size(), count);
    test::write_file(counter, counting);
    PtyJob job(tool_on(dir, "系统.执行(['" TOVIK_TL_PATH "', '" + counter + "'], 120)\n打印('完')\n"), c.place);
    ASSERT_TRUE(count_passes(count, 0)) << c.name << ": the command did not start";
    const pid_t command_group = job.foreground_group();

    if (c.signal == 0) {
      job.type("\x1a");
    } else {
      ::kill(-job.pid(), c.signal);
    }
    if (c.job_stops) {
      const std::optional<int> stopped = job.next_state();
      ASSERT_TRUE(stopped && WIFSTOPPED(*stopped)) << c.name << ": " << status_text(stopped);
      EXPECT_TRUE(count_stands_still(count)) << c.name << ": the command goes on while the tool is stopped";
      // Stopped from the terminal, the job's group still has it.
      if (c.signal == 0) {
        EXPECT_EQ(job.foreground_group(), job.pid()) << c.name;
      }
      const long mark = read_count(count);
      ::kill(-job.pid(), SIGCONT);
      const std::optional<int> continued = job.next_state();
      EXPECT_TRUE(continued && WIFCONTINUED(*continued)) << c.name << ": " << status_text(continued);
      EXPECT_TRUE(count_passes(count, mark)) << c.name << ": the command was not continued";
    } else {
      EXPECT_TRUE(count_passes(count, read_count(count) + 5)) << c.name << ": the command stays stopped";
    }
    // The terminal is where it was.
    EXPECT_TRUE(PtyJob::wait_until([&] { return job.foreground_group() == command_group; })) << c.name;

    test::write_file(done, "");
    const std::optional<int> end = job.end_state();
    EXPECT_TRUE(exited_with(end, 0)) << c.name << ": " << status_text(end);
    EXPECT_TRUE(job.wait_for_output("完")) << c.name << ": " << job.output();
  }
}

// The terminal's interrupt or quit reaches the whole job, the tool with the
// command: the script ends by the same signal, as Python ends on an
// interrupt its own subprocess.run meets, even where the command handles
// the key and exits by itself.
TEST(CommandTerminal, TheTerminalsInterruptAndQuitEndTheScript) {
  struct Case {
    const char* name;
    const char* key;
    const char* command;
    int signal;  // that ends the tool
  };
  // The shell's own `read` waits, so no fork of the shell's can meet the
  // key halfway.
  const Case cases[] = {
      {"Ctrl-C", "\x03", "echo 就绪 > /dev/tty; read x < /dev/tty", SIGINT},
      {"Ctrl-\\", "\x1c", "echo 就绪 > /dev/tty; read x < /dev/tty", SIGQUIT},
      {"handled by the command", "\x03", "trap \"exit 3\" INT; echo 就绪 > /dev/tty; while :; do sleep 1; done",
       SIGINT},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    PtyJob job(tool_on(dir, std::string("打印('退出码', 系统.退出码('") + c.command + "', 60))\n打印('完')\n"));
    ASSERT_TRUE(job.wait_for_output("就绪")) << c.name << ": " << job.output();
    job.type(c.key);
    const std::optional<int> end = job.end_state();
    EXPECT_TRUE(end && WIFSIGNALED(*end) && WTERMSIG(*end) == c.signal) << c.name << ": " << status_text(end);
    EXPECT_EQ(job.output().find("完"), std::string::npos) << c.name << ": the script went on";
  }
}

}  // namespace
}  // namespace tovik
