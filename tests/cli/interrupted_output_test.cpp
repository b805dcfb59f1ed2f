// What a script printed before an end signal (SIGINT, SIGTERM, SIGHUP)
// ended the tool reaches standard output, every line whole, in every mode
// that runs a script for a person: the machine, `--walk`, `调试` stopping at
// its entry or not, with its commands on the command line or on standard
// input, after a breakpoint, and the REPL; to a file and to a pipe; while
// the script sleeps or while a command it runs is waiting. A line longer
// than the buffer, cut by the signal in the middle of its write, is
// finished and ended. The tool then ends as the signal would. An output
// that cannot take it (a pipe nobody reads, a reader that has gone) does
// not hold the end. A timed run answers with its result document. The
// debug adapter sends the output events of what the program printed, then
// exited and terminated.
//
// Each script makes a directory once its printing is done and then waits:
// the signal comes when that directory is there. Nothing else in the
// scripts (no command before the printing, no file written) puts the
// handlers in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/child_run.h"
#include "process_watch.h"
#include "support/json/json.h"
#include "support/json/json_out.h"
#include "test_files.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

using test::kWatchdog;
using test::wait_child_bounded;

using namespace std::chrono_literals;

// How large a stack the tool's main thread may have: as this process has
// it, or what `ulimit -s 64` leaves (the tool then works on a thread of its
// own, and the signal must still reach that thread).
enum class Stack { AsGiven, Small };

// Starts the built program with `words`, its standard output on `out` and
// its standard input on `in` (/dev/null when -1), with the end signals at
// their defaults whatever this test process did with them.
pid_t start_tool(const std::vector<std::string>& words, int out, int in = -1, Stack stack = Stack::AsGiven) {
  std::vector<char*> argv = test::tool_argv(words);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(in >= 0 ? in : ::open("/dev/null", O_RDONLY), 0);
    ::close_range(3, ~0U, 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (stack == Stack::Small) {
      rlimit limit{};
      ::getrlimit(RLIMIT_STACK, &limit);
      limit.rlim_cur = 64 << 10;
      ::setrlimit(RLIMIT_STACK, &limit);
    }
    ::execv(TOVIK_TL_PATH, argv.data());
    ::_exit(127);
  }
  return pid;
}

bool appears(const std::string& path) {
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Everything read from the descriptor until its end, on a thread of its own
// so that a writer never waits for this test.
class PipeReader {
 public:
  explicit PipeReader(int fd)
      : thread_([this, fd] {
          char chunk[4096];
          for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text_.append(chunk, static_cast<size_t>(n));
          ::close(fd);
        }) {}
  std::string take() {
    thread_.join();
    return std::move(text_);
  }

 private:
  std::string text_;
  std::thread thread_;
};

// How a script waits once its printing is done: asleep, or in a command it
// runs (which the end of the tool ends too).
enum class Wait { Sleep, Command };

// A script that prints `lines` lines (every hundredth one longer than the
// buffer), makes the directory `done`, and waits; and the text it prints.
std::string printer(int lines, const std::string& done, Wait wait = Wait::Sleep) {
  return "导入 路径\n导入 时间\n导入 系统\n"
         "遍历 i 在 范围(" + std::to_string(lines) + ")：\n"
         "    如果 i % 100 == 99：\n"
         "        打印(\"长\" * 9000)\n"
         "    否则：\n"
         "        打印(\"进度\", i, \"——一二三\")\n"
         "路径.创建目录(\"" + done + "\")\n" +
         (wait == Wait::Sleep ? "时间.睡眠(60)\n" : "系统.执行(\"sleep 60\", 120)\n");
}

std::string printed(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (i % 100 == 99) {
      for (int k = 0; k < 9000; ++k) text += "长";
      text += "\n";
    } else {
      text += "进度 " + std::to_string(i) + " ——一二三\n";
    }
  }
  return text;
}

// A mode that runs a script for a person: the words that run the script at
// `path` (its tree beside it for --walk), what its standard input holds,
// and whether its output is the script's alone (the debugger and the REPL
// write their own texts around it).
struct Mode {
  const char* id;  // the test's name
  const char* name;
  std::vector<std::string> (*words)(const test::TempDir& dir, const std::string& path, const std::string& script);
  std::string input;  // "-": the script itself
  bool script_only;
};

const Mode kModes[] = {
    {"run", "运行", [](const test::TempDir&, const std::string& path, const std::string&) { return std::vector{path}; }, "",
     true},
    {"walk", "--walk",
     [](const test::TempDir& dir, const std::string& path, const std::string& script) {
       const std::string tree = dir / "脚本.json";
       test::write_file(tree, test::tree_json_text(script));
       return std::vector<std::string>{"--walk", tree, path};
     },
     "", true},
    {"debug_not_stopping", "调试 --不停在入口",
     [](const test::TempDir&, const std::string& path, const std::string&) {
       return std::vector<std::string>{"调试", path, "--不停在入口"};
     },
     "", true},
    {"debug_commands", "调试 --命令 继续",
     [](const test::TempDir&, const std::string& path, const std::string&) {
       return std::vector<std::string>{"调试", path, "--命令", "继续"};
     },
     "", false},
    {"debug_commands_on_stdin", "调试, commands on standard input",
     [](const test::TempDir&, const std::string& path, const std::string&) {
       return std::vector<std::string>{"调试", path};
     },
     "继续\n", false},
    {"debug_after_a_breakpoint", "调试 after a breakpoint",
     [](const test::TempDir&, const std::string& path, const std::string&) {
       // The script's first line runs once: the run stops there, and goes on.
       return std::vector<std::string>{"调试", path, "--断点", "1", "--不停在入口", "--命令", "继续"};
     },
     "", false},
    {"repl", "the REPL", [](const test::TempDir&, const std::string&, const std::string&) { return std::vector<std::string>{}; },
     "-", false},
};

struct Interrupted {
  int raw = 0;  // the wait status
  std::string out;
};

// Runs the script made by `make` (given the directory the printing makes
// once done) in a mode with its output to a file or a pipe, and ends it by
// the signal once that directory is there.
Interrupted interrupt(const Mode& mode, bool to_pipe, int signal, const std::function<std::string(const std::string&)>& make,
                      Stack stack = Stack::AsGiven) {
  const test::TempDir dir;
  const std::string path = dir / "脚本.tvk", done = dir / "印完了", out_path = dir / "out.txt",
                    in_path = dir / "in.txt";
  const std::string script = make(done);
  test::write_file(path, script);
  test::write_file(in_path, mode.input == "-" ? script : mode.input);
  const std::vector<std::string> words = mode.words(dir, path, script);
  int out = -1;
  std::optional<PipeReader> reader;
  if (to_pipe) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    out = ends[1];
    reader.emplace(ends[0]);
  } else {
    out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  const int in = mode.input.empty() ? -1 : ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t tool = start_tool(words, out, in, stack);
  ::close(out);
  if (in >= 0) ::close(in);
  Interrupted result;
  EXPECT_TRUE(appears(done)) << mode.name << ": the printing never ended";
  ::kill(tool, signal);
  result.raw = wait_child_bounded(tool);
  result.out = to_pipe ? reader->take() : test::read_file(out_path);
  return result;
}

Interrupted interrupt_printer(const Mode& mode, bool to_pipe, int lines, int signal, Wait wait = Wait::Sleep,
                              Stack stack = Stack::AsGiven) {
  return interrupt(mode, to_pipe, signal, [&](const std::string& done) { return printer(lines, done, wait); }, stack);
}

std::string describe(const Mode& mode, bool to_pipe, int signal) {
  return std::string(mode.name) + (to_pipe ? " | 管道 " : " > 文件 ") + ::strsignal(signal);
}

// The output holds the printed text whole, as the last the script wrote
// (the REPL's prompts may follow it), or is exactly it where the mode
// writes nothing else.
void expect_kept(const Interrupted& run, const Mode& mode, const std::string& expected, const std::string& name) {
  const std::string tail = run.out.substr(run.out.size() - std::min<size_t>(40, run.out.size()));
  if (mode.script_only) {
    EXPECT_TRUE(run.out == expected) << name << ": " << run.out.size() << " bytes of " << expected.size()
                                     << ", ending " << tail;
  } else {
    EXPECT_NE(run.out.find(expected), std::string::npos) << name << ": " << run.out.size() << " bytes, ending " << tail;
  }
}

class InterruptedMode : public testing::TestWithParam<size_t> {};

// Every mode × every end signal × a file and a pipe, the script asleep; and
// with Ctrl-C's signal while a command the script runs waits, under the
// stack limit as given and under a small one.
TEST_P(InterruptedMode, EveryLinePrintedIsKeptAndTheToolEndsAsTheSignalWould) {
  // More than the buffer holds, so some of it went out in blocks before.
  constexpr int kLines = 300;
  const Mode& mode = kModes[GetParam()];
  const std::string expected = printed(kLines);
  for (const bool to_pipe : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      for (const Wait wait : {Wait::Sleep, Wait::Command}) {
        if (wait == Wait::Command && signal != SIGINT) continue;
        const Interrupted run = interrupt_printer(mode, to_pipe, kLines, signal, wait);
        const std::string name = describe(mode, to_pipe, signal) + (wait == Wait::Command ? ", in a command" : "");
        EXPECT_TRUE(WIFSIGNALED(run.raw) && WTERMSIG(run.raw) == signal) << name << ": status " << run.raw;
        expect_kept(run, mode, expected, name);
      }
    }
    // Under a small stack limit, asleep and in a command.
    for (const Wait wait : {Wait::Sleep, Wait::Command}) {
      const Interrupted run = interrupt_printer(mode, to_pipe, kLines, SIGINT, wait, Stack::Small);
      const std::string name = describe(mode, to_pipe, SIGINT) + ", ulimit -s 64" + (wait == Wait::Command ? ", in a command" : "");
      EXPECT_TRUE(WIFSIGNALED(run.raw) && WTERMSIG(run.raw) == SIGINT) << name << ": status " << run.raw;
      expect_kept(run, mode, expected, name);
    }
  }
}

// A script that prints a line longer than the buffer again and again to a
// pipe that takes it slowly, so the signal comes in the middle of a write:
// the line on its way is finished and ended, and every line is whole.
TEST_P(InterruptedMode, ALongLineCutByTheSignalIsFinishedAndEnded) {
  const Mode& mode = kModes[GetParam()];
  std::string line;
  for (int k = 0; k < 9000; ++k) line += "长";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const test::TempDir dir;
    const std::string path = dir / "脚本.tvk", in_path = dir / "in.txt";
    const std::string script = "当 真：\n    打印(\"长\" * 9000)\n";
    test::write_file(path, script);
    test::write_file(in_path, mode.input == "-" ? script : mode.input);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const int in = mode.input.empty() ? -1 : ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t tool = start_tool(mode.words(dir, path, script), ends[1], in);
    ::close(ends[1]);
    if (in >= 0) ::close(in);
    // Read slowly until a few prints have come, the tool mostly waiting in
    // a write meanwhile, then signal it between two reads.
    std::string out;
    char chunk[1000];
    while (out.find(line + "\n" + line + "\n") == std::string::npos) {
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<size_t>(n));
      std::this_thread::sleep_for(1ms);
    }
    ::kill(tool, signal);
    PipeReader rest(ends[0]);
    const int raw = wait_child_bounded(tool);
    out += rest.take();
    const std::string name = describe(mode, true, signal);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << name << ": status " << raw;
    ASSERT_TRUE(out.ends_with("\n")) << name << ": the output ends inside a line";
    // From the first whole print on (the REPL's prompts and the debugger's
    // texts come before it), every line is the whole text of one print.
    size_t at = out.find(line + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    at += line.size() + 1;
    size_t lines = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      EXPECT_EQ(end - at, line.size()) << name << ": print " << lines + 2 << " is cut";
      if (end - at != line.size()) break;
      at = end + 1;
      ++lines;
    }
    EXPECT_GE(lines, 1u) << name;
  }
}

// Where the output goes, and what of it has come so far.
class Output {
 public:
  Output(const test::TempDir& dir, bool to_pipe) : path_(dir / "out.txt") {
    if (to_pipe) {
      int ends[2];
      EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      write_end_ = ends[1];
      read_end_ = ends[0];
    } else {
      write_end_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
  }
  // The end the tool writes to, which the tool's start hands over.
  int take_write_end() { return std::exchange(write_end_, -1); }
  // Waits (within the watchdog) until what has come satisfies `enough`;
  // false when it never does. A file is read no further than its size a
  // moment ago: a writer that never stops would outrun a read to its end.
  bool wait_for(const std::function<bool(const std::string&)>& enough) {
    for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
      if (read_end_ < 0) {
        struct stat file {};
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        std::string text;
        if (fd >= 0 && ::fstat(fd, &file) == 0) {
          text.resize(static_cast<size_t>(file.st_size));
          const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
          text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        }
        if (fd >= 0) ::close(fd);
        if (enough(text)) return true;
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (enough(text_)) return true;
      pollfd in{read_end_, POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(read_end_, chunk, sizeof chunk);
      if (n <= 0) return enough(text_);
      text_.append(chunk, static_cast<size_t>(n));
    }
    return false;
  }
  // Everything, once the tool has ended: a pipe is read on from now on,
  // so that the tool's last writes never wait for this test.
  std::string all(pid_t tool, int& raw) {
    std::optional<PipeReader> rest;
    if (read_end_ >= 0) rest.emplace(std::exchange(read_end_, -1));
    raw = wait_child_bounded(tool);
    return rest ? text_ + rest->take() : test::read_file(path_);
  }
  ~Output() {
    if (write_end_ >= 0) ::close(write_end_);
    if (read_end_ >= 0) ::close(read_end_);
  }

 private:
  std::string path_;
  int write_end_ = -1;
  int read_end_ = -1;
  std::string text_;
};

// From the first print on, the text is the prints "行 k 完" for k = 0, 1,
// 2, …, each whole on its line, and nothing after them.
void expect_whole_prints(const std::string& text, const std::string& name) {
  size_t at = text.find("行 0 完\n");
  ASSERT_NE(at, std::string::npos) << name << ": no print";
  ASSERT_TRUE(text.ends_with("\n")) << name << ": the output ends inside a line";
  for (int k = 0; at < text.size(); ++k) {
    const std::string line = "行 " + std::to_string(k) + " 完\n";
    ASSERT_EQ(text.compare(at, line.size(), line), 0)
        << name << ": print " << k << " is cut or missing: " << text.substr(at, 40);
    at += line.size();
  }
}

// A script that prints and prints, each print in five pieces, ended by
// each end signal once a good deal of its output is out, to a file and to
// a pipe: the print on its way when the signal came is left out, and every
// print before it is whole. (The REPL wrote out each piece of a print as
// it came, and the end finished the cut print with a line feed.) The
// prints, far more than come before the signal, still end by themselves,
// so that a tool this test left behind does not fill the disk.
TEST_P(InterruptedMode, APrintOnItsWayWhenTheSignalComesIsLeftOut) {
  constexpr size_t kEnough = size_t{64} << 10;
  const Mode& mode = kModes[GetParam()];
  const std::string script = "遍历 i 在 范围(10000000)：\n    打印(\"行\", i, \"完\")\n";
  for (const bool to_pipe : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      const test::TempDir dir;
      const std::string path = dir / "脚本.tvk", in_path = dir / "in.txt";
      test::write_file(path, script);
      test::write_file(in_path, mode.input == "-" ? script : mode.input);
      Output output(dir, to_pipe);
      const int in = mode.input.empty() ? -1 : ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
      const int out = output.take_write_end();
      const pid_t tool = start_tool(mode.words(dir, path, script), out, in);
      ::close(out);
      if (in >= 0) ::close(in);
      const std::string name = describe(mode, to_pipe, signal);
      EXPECT_TRUE(output.wait_for([](const std::string& text) { return text.size() >= kEnough; }))
          << name << ": the prints never came";
      ::kill(tool, signal);
      int raw = 0;
      const std::string text = output.all(tool, raw);
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << name << ": status " << raw;
      expect_whole_prints(text, name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, InterruptedMode, testing::Range<size_t>(0, std::size(kModes)),
                         [](const testing::TestParamInfo<size_t>& info) { return std::string(kModes[info.param].id); });

TEST(InterruptedOutput, AFewLinesAreKeptToo) {
  for (const Mode& mode : kModes) {
    if (!mode.script_only) continue;
    for (const bool to_pipe : {false, true}) {
      const Interrupted run = interrupt(mode, to_pipe, SIGINT, [](const std::string& done) {
        return "导入 路径\n导入 时间\n遍历 i 在 范围(5)：\n    打印(\"进度\", i, \"——一二三\")\n路径.创建目录(\"" + done +
               "\")\n时间.睡眠(60)\n";
      });
      const std::string name = describe(mode, to_pipe, SIGINT);
      EXPECT_TRUE(WIFSIGNALED(run.raw) && WTERMSIG(run.raw) == SIGINT) << name << ": status " << run.raw;
      EXPECT_EQ(run.out, printed(5)) << name;
    }
  }
}

// A prompt waiting for its answer when an end signal comes, to a file and
// to a pipe: the REPL's and the debugger's are ended with a line feed, as
// 输入's is, so that what is appended next (`echo 下一次运行 >> log`)
// starts a line of its own.
TEST(InterruptedOutput, APromptWaitingForItsAnswerIsEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> words;  // 〈S〉: the script's path
    std::string prompt;
  };
  const Case cases[] = {
      {"the REPL", {}, "青简> "},
      {"调试", {"调试", "〈S〉"}, "调试 > "},
      {"输入 in a run", {"〈S〉"}, "名字："},
  };
  for (const Case& c : cases) {
    for (const bool to_pipe : {false, true}) {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const test::TempDir dir;
        const std::string path = dir / "脚本.tvk";
        test::write_file(path, "名字 = 输入(\"名字：\")\n打印(名字)\n");
        std::vector<std::string> words = c.words;
        for (std::string& word : words)
          if (word == "〈S〉") word = path;
        // An input that never answers, and never ends.
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        Output output(dir, to_pipe);
        const int out = output.take_write_end();
        const pid_t tool = start_tool(words, out, input[0]);
        ::close(out);
        ::close(input[0]);
        const std::string name = std::string(c.name) + (to_pipe ? " | 管道 " : " > 文件 ") + ::strsignal(signal);
        EXPECT_TRUE(output.wait_for([&](const std::string& text) { return text.ends_with(c.prompt); }))
            << name << ": the prompt never came";
        ::kill(tool, signal);
        int raw = 0;
        const std::string text = output.all(tool, raw);
        ::close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << name << ": status " << raw;
        EXPECT_TRUE(text.ends_with(c.prompt + "\n")) << name << ": ends " << text.substr(text.size() - std::min<size_t>(text.size(), 30));
      }
    }
  }
}

// A 日志 record longer than the output buffer goes out as soon as it is
// written, with its line feed, in one write: another program appending to
// the same file meanwhile cannot land inside it, and a SIGKILL then, which
// the tool never sees, leaves it whole. So does every end signal, in every
// mode that runs a script for a person.
TEST(InterruptedOutput, ALogRecordLongerThanTheBufferGoesOutWithItsLineFeed) {
  std::string record = "[信息] ";
  for (int k = 0; k < 9000; ++k) record += "长";
  record += "\n";
  for (const Mode& mode : kModes) {
    for (const bool to_pipe : {false, true}) {
      for (const int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
        const Interrupted run = interrupt(mode, to_pipe, signal, [](const std::string& done) {
          return "导入 日志\n导入 路径\n导入 时间\n日志.信息(\"长\" * 9000)\n路径.创建目录(\"" + done +
                 "\")\n时间.睡眠(60)\n";
        });
        const std::string name = describe(mode, to_pipe, signal);
        EXPECT_TRUE(WIFSIGNALED(run.raw) && WTERMSIG(run.raw) == signal) << name << ": status " << run.raw;
        expect_kept(run, mode, record, name);
      }
    }
  }
}

// A timed run prints nothing until its result document: an end signal
// writes the document of a run it ended instead, to a file or a pipe, and
// the tool then ends as the signal would.
TEST(InterruptedOutput, ATimedRunAnswersWithTheDocumentOfItsEnd) {
  for (const char* option : {"--json-result", "--sandbox"}) {
    for (const bool to_pipe : {false, true}) {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const test::TempDir dir;
        const std::string path = dir / "脚本.tvk", started = dir / "开始了", out_path = dir / "out.txt";
        test::write_file(path, "导入 文件\n打印(\"不会出现\")\n文件.写文本(\"" + started + "\", \"\")\n当 真：\n    空\n");
        int out = -1;
        std::optional<PipeReader> reader;
        if (to_pipe) {
          int ends[2];
          ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
          out = ends[1];
          reader.emplace(ends[0]);
        } else {
          out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        ::setenv("TOVIK_SANDBOX_ALLOW_WRITE", "1", 1);
        const pid_t tool = start_tool({option, "--timeout", "600", path}, out);
        ::unsetenv("TOVIK_SANDBOX_ALLOW_WRITE");
        ::close(out);
        const std::string name = std::string(option) + (to_pipe ? " | 管道 " : " > 文件 ") + ::strsignal(signal);
        EXPECT_TRUE(appears(started)) << name << ": the run never started";
        ::kill(tool, signal);
        const int raw = wait_child_bounded(tool);
        const std::string text = to_pipe ? reader->take() : test::read_file(out_path);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << name << ": status " << raw;
        const std::string name_of_signal = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        const std::string head = R"({"ok": false, "error": {"code": "E2000", "title": "运行期错误", "message": "运行被信号 )" +
                                 name_of_signal + R"( 结束", "line": null, "col": null, "hint": null}, "duration_ms": )";
        EXPECT_TRUE(text.starts_with(head) && text.ends_with("}\n") && std::count(text.begin(), text.end(), '\n') == 1)
            << name << ": " << text;
        JsonParseResult document = parse_json(text);
        EXPECT_TRUE(document) << name << ": " << text;
      }
    }
  }
}

// A pipe nobody reads holds the output (the tool waits in a write of its
// buffer), and a pipe whose reader has gone refuses it: either way the
// signal ends the tool, and soon (the watchdog would call a hang).
TEST(InterruptedOutput, AnOutputThatCannotTakeItDoesNotHoldTheEnd) {
  for (const int signal : {SIGINT, SIGTERM}) {
    {
      const test::TempDir dir;
      const std::string path = dir / "脚本.tvk";
      test::write_file(path, "当 真：\n    打印(\"进度——一二三\")\n");
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      const int room = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
      ASSERT_GT(room, 0);
      const pid_t tool = start_tool({path}, ends[1]);
      ::close(ends[1]);
      int held = 0;
      for (auto until = std::chrono::steady_clock::now() + kWatchdog;
           held < room && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
        ::ioctl(ends[0], FIONREAD, &held);
      EXPECT_EQ(held, room) << "the pipe never filled";
      ::kill(tool, signal);
      const int raw = wait_child_bounded(tool);
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << "nobody reads, " << signal << ": status " << raw;
      ::close(ends[0]);
    }
    {
      const test::TempDir dir;
      const std::string path = dir / "脚本.tvk", done = dir / "印完了";
      test::write_file(path, printer(5, done));
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      const pid_t tool = start_tool({path}, ends[1]);
      ::close(ends[1]);
      ASSERT_TRUE(appears(done));
      ::close(ends[0]);
      ::kill(tool, signal);
      const int raw = wait_child_bounded(tool);
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << "reader gone, " << signal << ": status " << raw;
    }
  }
}

std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The bodies of the frames, in order; a text that is not whole frames
// fails the test.
std::vector<Json> frames_of(std::string_view text) {
  std::vector<Json> messages;
  while (!text.empty()) {
    const size_t end = text.find("\r\n\r\n");
    EXPECT_TRUE(end != std::string_view::npos && text.starts_with("Content-Length: ")) << text;
    if (end == std::string_view::npos) break;
    const size_t length = std::stoul(std::string(text.substr(16, end - 16)));
    EXPECT_LE(end + 4 + length, text.size()) << "a cut message: " << text;
    JsonParseResult parsed = parse_json(text.substr(end + 4, length));
    EXPECT_TRUE(parsed) << text.substr(end + 4, length);
    if (!parsed) break;
    messages.push_back(parsed.take());
    text.remove_prefix(std::min(text.size(), end + 4 + length));
  }
  return messages;
}

std::string_view text_of(const Json& message, std::string_view key) {
  const Json* value = message.find(key);
  return value && value->is_str() ? value->as_str() : std::string_view();
}

TEST(InterruptedOutput, TheDebugAdapterSendsTheOutputThenTheEndOfTheRun) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const test::TempDir dir;
    const std::string path = dir / "脚本.tvk", done = dir / "印完了";
    test::write_file(path, printer(5, done));
    int requests[2], answers[2];
    ASSERT_EQ(::pipe2(requests, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
    const pid_t adapter = start_tool({"dap"}, answers[1], requests[0]);
    ::close(answers[1]);
    ::close(requests[0]);
    PipeReader reader(answers[0]);
    const std::string input =
        frame(R"({"seq": 1, "type": "request", "command": "initialize", "arguments": {}})") +
        frame(R"({"seq": 2, "type": "request", "command": "launch", "arguments": {"program": ")" + path +
              R"(", "stopOnEntry": false}})") +
        frame(R"({"seq": 3, "type": "request", "command": "configurationDone"})");
    ASSERT_EQ(::write(requests[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    EXPECT_TRUE(appears(done)) << "the program never printed";
    ::kill(adapter, signal);
    const int raw = wait_child_bounded(adapter);
    ::close(requests[1]);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << signal << ": status " << raw;

    const std::vector<Json> messages = frames_of(reader.take());
    ASSERT_GE(messages.size(), 2u);
    std::string output;
    for (size_t i = 0; i < messages.size(); ++i) {
      const Json* seq = messages[i].find("seq");
      EXPECT_TRUE(seq && seq->is_int() && seq->as_int() == static_cast<__int128>(i + 1)) << "message " << i;
      if (text_of(messages[i], "event") == "output") output += text_of(*messages[i].find("body"), "output");
    }
    EXPECT_EQ(output, printed(5)) << signal;
    const Json& exited = messages[messages.size() - 2];
    EXPECT_EQ(text_of(exited, "event"), "exited") << signal;
    const Json* code = exited.find("body") ? exited.find("body")->find("exitCode") : nullptr;
    EXPECT_TRUE(code && code->is_int() && code->as_int() == 128 + signal) << signal;
    EXPECT_EQ(text_of(messages.back(), "event"), "terminated") << signal;
  }
}

// The language server and the agent server, ended by each end signal while
// a reply larger than their output pipe is on its way to a reader that has
// stalled: the reply is finished once the reader takes the rest, the
// stream ends on a message boundary, and the server ends by the signal.
TEST(InterruptedOutput, TheServersFinishTheMessageOnItsWay) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "甲" + std::to_string(i) + " = " + std::to_string(i) + " + 1\n";
  const std::string uri = "file:///tmp/大.tvk";
  struct Server {
    const char* name;
    std::string input;
    // The messages of the stream, or a failure where it is not whole ones.
    std::function<size_t(const std::string&)> count;
  };
  const Server servers[] = {
      {"lsp",
       frame(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})") +
           frame(R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": ")" + uri +
                 R"(", "languageId": "tovik", "version": 1, "text": )" + quote_json_string(source) + "}}}") +
           frame(R"({"jsonrpc": "2.0", "id": 2, "method": "textDocument/semanticTokens/full", "params": )"
                 R"({"textDocument": {"uri": ")" + uri + R"("}}})"),
       [](const std::string& text) { return frames_of(text).size(); }},
      {"mcp",
       R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "format_source", )"
       R"("arguments": {"source": )" + quote_json_string(source) + "}}}\n" +
           R"({"jsonrpc": "2.0", "id": 2, "method": "ping"})" + "\n",
       [](const std::string& text) {
         size_t lines = 0;
         for (size_t at = 0; at < text.size(); ++lines) {
           const size_t end = text.find('\n', at);
           EXPECT_NE(end, std::string::npos) << "a cut message: " << text.substr(at, 80);
           if (end == std::string::npos) break;
           EXPECT_TRUE(parse_json(std::string_view(text).substr(at, end - at))) << text.substr(at, 80);
           at = end + 1;
         }
         return lines;
       }},
  };
  for (const Server& server : servers) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      const std::string name = std::string(server.name) + " " + ::strsignal(signal);
      const test::TempDir dir;
      const std::string in_path = dir / "in.txt";
      test::write_file(in_path, server.input);
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
      const int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
      const pid_t tool = start_tool({server.name}, ends[1], in);
      ::close(ends[1]);
      ::close(in);
      // The reader takes the first 8 KiB, well into the large reply, and
      // stalls there: the server waits in the middle of that message.
      constexpr size_t kTaken = size_t{8} << 10;
      std::string text;
      char chunk[1024];
      for (ssize_t n; text.size() < kTaken && (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
      EXPECT_GE(text.size(), kTaken) << name << ": the reply never came";
      ::kill(tool, signal);
      PipeReader reader(ends[0]);
      const int raw = wait_child_bounded(tool);
      text += reader.take();
      EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal) << name << ": status " << raw;
      EXPECT_GE(server.count(text), 1u) << name;
    }
  }
}

}  // namespace
}  // namespace tovik
