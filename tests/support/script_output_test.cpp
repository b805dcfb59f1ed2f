// The buffer of a script's standard output when an end signal ends the
// process: what it holds goes out up to the end of the last whole line
// (a print whose line feed was not handed over yet stays out, however much
// of the output went out in blocks before, unless its line is begun on the
// descriptor: that line is finished with a line feed), a tool's text
// whole, then the epilogue; the process then ends by the signal. A terminal gets each line
// as it ends. Each case runs in a child process that raises the signal on
// itself from ordinary code, as the tool does when a command it waited for
// was interrupted.
#include "support/process/script_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <string>

#include "process_watch.h"
#include "test_files.h"

namespace tovik {
namespace {

struct Ended {
  int raw = 0;  // the wait status
  std::string out;
};

// Runs `write` in a child whose standard output is a file, then raises the
// signal there.
Ended end_after(const std::function<void()>& write, int signal) {
  const test::TempDir dir;
  const std::string out_path = dir / "out.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::close(out);
    reset_stdout_failure_record();  // the buffer looks at its new standard output
    write();
    ::raise(signal);
    ::_exit(0);
  }
  Ended ended;
  ended.raw = test::wait_child_bounded(pid);
  ended.out = test::read_file(out_path);
  return ended;
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "进度 " + std::to_string(i) + "\n";
  return text;
}

// "尾 <signal> <mark>\n", made without allocating, as in a signal handler.
size_t epilogue(int signal, uint64_t last_mark, char* out, size_t room) noexcept {
  char* const end = out + room;
  char* at = out;
  constexpr std::string_view kWord = "尾 ";
  at = std::copy(kWord.begin(), kWord.end(), at);
  at = std::to_chars(at, end, signal).ptr;
  *at++ = ' ';
  at = std::to_chars(at, end, last_mark).ptr;
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

TEST(ScriptOutput, AnEndSignalWritesOutTheWholeTexts) {
  struct Case {
    const char* name;
    std::function<void()> write;
    int signal;
    std::string expected;
  };
  const std::string long_line(60000, 'x');
  const Case cases[] = {
      {"prints in pieces, more than the buffer, the last one cut",
       [] {
         for (int i = 0; i < 3000; ++i) {
           put_buffered_stdout("进度");
           put_buffered_stdout(" ");
           put_buffered_stdout(std::to_string(i));
           put_buffered_stdout("\n");
         }
         put_buffered_stdout("进度");
         put_buffered_stdout(" ");
       },
       SIGTERM, numbered_lines(3000)},
      {"a piece longer than the buffer",
       [&long_line] {
         put_buffered_stdout("前\n");
         put_buffered_stdout(long_line);
         put_buffered_stdout("\n");
         put_buffered_stdout("后");
       },
       SIGHUP, "前\n" + long_line + "\n"},
      {"a line begun on the descriptor before its line feed was handed over",
       [&long_line] {
         put_buffered_stdout("前\n");
         put_buffered_stdout(long_line);
         put_buffered_stdout("半");
       },
       SIGTERM, "前\n" + long_line + "半\n"},
      {"a prompt written out before its answer",
       [] {
         put_buffered_stdout("问：");
         flush_buffered_stdout();
       },
       SIGINT, "问：\n"},
      {"a tool's prompt waiting for its answer",
       [] {
         put_buffered_stdout("前\n");
         write_stdout_open("青简> ");
       },
       SIGHUP, "前\n青简> \n"},
      {"a tool's prompt answered by a whole line",
       [] {
         write_stdout_open("青简> ");
         put_buffered_stdout("行\n");
         put_buffered_stdout("半");
       },
       SIGTERM, "青简> 行\n"},
      {"a tool's whole text ends no line",
       [] {
         write_stdout_whole("头");
         put_buffered_stdout("半");
       },
       SIGINT, "头"},
      {"a tool's text, a line, the epilogue last",
       [] {
         set_end_signal_epilogue(epilogue);
         write_stdout_whole("头", 7);
         put_buffered_stdout("行\n");
         put_buffered_stdout("半");
       },
       SIGINT, "头行\n尾 2 7\n"},
  };
  for (const Case& c : cases) {
    const Ended ended = end_after(c.write, c.signal);
    EXPECT_TRUE(WIFSIGNALED(ended.raw) && WTERMSIG(ended.raw) == c.signal) << c.name << ": status " << ended.raw;
    EXPECT_TRUE(ended.out == c.expected) << c.name << ": " << ended.out.size() << " bytes, ending "
                                         << ended.out.substr(ended.out.size() - std::min<size_t>(20, ended.out.size()));
  }
}

// A line reaches a terminal as it ends, without a flush; what follows it
// waits in the buffer (here, for good: the child ends without flushing).
TEST(ScriptOutput, ATerminalGetsEachLineAsItEnds) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string name = ::ptsname(terminal);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int side = ::open(name.c_str(), O_WRONLY | O_NOCTTY);
    ::dup2(side, 1);
    ::close(side);
    reset_stdout_failure_record();
    put_buffered_stdout("一行");
    put_buffered_stdout("\n");
    put_buffered_stdout("半行");
    ::_exit(0);
  }
  EXPECT_TRUE(WIFEXITED(test::wait_child_bounded(pid)));
  // Everything the child wrote, up to the end its closed side makes.
  std::string seen;
  pollfd in{terminal, POLLIN, 0};
  char chunk[256];
  for (ssize_t n; ::poll(&in, 1, static_cast<int>(test::kWatchdog.count() * 1000)) > 0 &&
                  (n = ::read(terminal, chunk, sizeof chunk)) > 0;)
    seen.append(chunk, static_cast<size_t>(n));
  ::close(terminal);
  EXPECT_EQ(seen, "一行\r\n");
}

}  // namespace
}  // namespace tovik
