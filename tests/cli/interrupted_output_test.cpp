// What a script printed before an end signal (SIGINT, SIGTERM, SIGHUP)
// ended the tool reaches standard output, every line whole, on the machine,
// `--walk` and `调试`, to a file and to a pipe; the tool then ends as the
// signal would. An output that cannot take it (a pipe nobody reads, a
// reader that has gone) does not hold the end. The debug adapter sends the
// output events of what the program printed, then exited and terminated.
//
// Each script makes a directory once its printing is done and then sleeps:
// the signal comes when that directory is there. Nothing else in the
// scripts (no command, no file written) puts the handlers in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/child_run.h"
#include "process_watch.h"
#include "support/json.h"
#include "test_files.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

using test::kWatchdog;
using test::wait_child_bounded;

using namespace std::chrono_literals;

// Starts the built program with `words`, its standard output on `out` and
// its standard input on `in` (/dev/null when -1), with the end signals at
// their defaults whatever this test process did with them.
pid_t start_tool(const std::vector<std::string>& words, int out, int in = -1) {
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

// A script that prints `lines` lines, makes the directory `done`, and
// sleeps; and the text it prints.
std::string printer(int lines, const std::string& done) {
  return "导入 路径\n导入 时间\n"
         "遍历 i 在 范围(" + std::to_string(lines) + ")：\n"
         "    打印(\"进度\", i, \"——一二三\")\n"
         "路径.创建目录(\"" + done + "\")\n"
         "时间.睡眠(60)\n";
}

std::string printed(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "进度 " + std::to_string(i) + " ——一二三\n";
  return text;
}

const char* const kModes[] = {"运行", "--walk", "调试"};

// The words that run the script at `path` in a mode.
std::vector<std::string> words_for(const std::string& mode, const test::TempDir& dir, const std::string& path,
                                   const std::string& script) {
  if (mode == "--walk") {
    const std::string tree = dir / "脚本.json";
    test::write_file(tree, test::tree_json_text(script));
    return {"--walk", tree, path};
  }
  if (mode == "调试") return {"调试", path, "--不停在入口"};
  return {path};
}

struct Interrupted {
  int raw = 0;  // the wait status
  std::string out;
};

// Runs the printer in a mode with its output to a file or a pipe, and ends
// it by the signal once its printing is done.
Interrupted interrupt_printer(const std::string& mode, bool to_pipe, int lines, int signal) {
  const test::TempDir dir;
  const std::string path = dir / "脚本.tvk", done = dir / "印完了", out_path = dir / "out.txt";
  const std::string script = printer(lines, done);
  test::write_file(path, script);
  const std::vector<std::string> words = words_for(mode, dir, path, script);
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
  const pid_t tool = start_tool(words, out);
  ::close(out);
  Interrupted result;
  EXPECT_TRUE(appears(done)) << "the printing never ended";
  ::kill(tool, signal);
  result.raw = wait_child_bounded(tool);
  result.out = to_pipe ? reader->take() : test::read_file(out_path);
  return result;
}

std::string describe(const std::string& mode, bool to_pipe, int signal) {
  return mode + (to_pipe ? " | 管道 " : " > 文件 ") + ::strsignal(signal);
}

TEST(InterruptedOutput, EveryLinePrintedIsKeptAndTheToolEndsAsTheSignalWould) {
  // More than the buffer holds, so some of it went out in blocks before.
  constexpr int kLines = 3000;
  const std::string expected = printed(kLines);
  for (const std::string mode : kModes) {
    for (const bool to_pipe : {false, true}) {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const Interrupted run = interrupt_printer(mode, to_pipe, kLines, signal);
        const std::string name = describe(mode, to_pipe, signal);
        EXPECT_TRUE(WIFSIGNALED(run.raw) && WTERMSIG(run.raw) == signal) << name << ": status " << run.raw;
        const std::string tail = run.out.substr(run.out.size() - std::min<size_t>(40, run.out.size()));
        EXPECT_TRUE(run.out == expected) << name << ": " << run.out.size() << " bytes of " << expected.size()
                                         << ", ending " << tail;
      }
    }
  }
}

TEST(InterruptedOutput, AFewLinesAreKeptToo) {
  for (const std::string mode : kModes) {
    for (const bool to_pipe : {false, true}) {
      const Interrupted run = interrupt_printer(mode, to_pipe, 5, SIGINT);
      const std::string name = describe(mode, to_pipe, SIGINT);
      EXPECT_TRUE(WIFSIGNALED(run.raw) && WTERMSIG(run.raw) == SIGINT) << name << ": status " << run.raw;
      EXPECT_EQ(run.out, printed(5)) << name;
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

}  // namespace
}  // namespace tovik
