// Every command that reads a file named on its command line answers a device,
// a pipe that never ends, a file holding a NUL and a file that is not UTF-8
// at once and alike: a source at the NUL that cannot be code (E0105), a tree
// for --walk and a bytecode document at the NUL where reading them as JSON
// fails, and a file that is not UTF-8 with the run's one message. The built
// program runs under an address-space limit, so a command that read on
// without end would fail here by running out of memory, not hang the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "cli/child_run.h"
#include "process_watch.h"
#include "sanitized.h"
#include "support/text/utf8.h"
#include "test_files.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs the built program with `words` in `dir`, standard input from `in`
// (/dev/null when -1), under a limit of 1.5 GiB of address space.
ToolRun run_tool(const std::string& dir, const std::vector<std::string>& words, int in = -1) {
  const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
  std::vector<char*> argv = test::tool_argv(words);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in >= 0 ? in : ::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::close_range(3, ~0U, 0);
    const rlimit limit{size_t{1536} << 20, size_t{1536} << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    ::execv(TOVIK_TL_PATH, argv.data());
    ::_exit(127);
  }
  const int raw = test::wait_child_bounded(pid);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), test::read_file(out_path),
          test::read_file(err_path)};
}

enum class Reads { Source, Checked, Tree, Bytecode };

struct Command {
  std::vector<std::string> words;  // before the file's name
  Reads reads;
};

struct Input {
  std::string name;       // as given on the command line
  std::string at;         // where a source stops: line:column
  std::string json_stop;  // the JSON reader's message, or empty for a file that is not UTF-8
};

TEST(NamedInputReads, EveryCommandStopsAtOnceWithOneAnswer) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  // A valid source line and a valid JSON value, then a NUL: E0105 on line 2
  // as a source, extra content at byte 4 as JSON.
  const std::string_view with_nul("[1]\n\0\n", 6);
  test::write_file(dir / "nul.tvk", with_nul);
  test::write_file(dir / "latin1.tvk", "打印(\"caf\xE9\")\n");

  const Command commands[] = {
      {{}, Reads::Source},          {{"调试"}, Reads::Source},      {{"格式化"}, Reads::Source},
      {{"静态检查"}, Reads::Checked}, {{"--walk"}, Reads::Tree},      {{"--load-bytecode"}, Reads::Bytecode},
  };
  const Input inputs[] = {
      {"/dev/zero", "1:1", "第 0 字节处有非法字符 \\x00"},
      {"nul.tvk", "2:1", "第 4 字节处有多余内容"},
      // The same bytes from a pipe whose writer stays: read up to the NUL.
      {"/dev/stdin", "2:1", "第 4 字节处有多余内容"},
      {"latin1.tvk", "", ""},
      {"/dev/urandom", "", ""},
  };
  for (const Command& command : commands) {
    for (const Input& input : inputs) {
      std::vector<std::string> words = command.words;
      words.push_back(input.name);
      SCOPED_TRACE(words.front() + " " + input.name);
      int p[2] = {-1, -1};
      if (input.name == "/dev/stdin") {
        ASSERT_EQ(::pipe(p), 0);
        ASSERT_EQ(::write(p[1], with_nul.data(), with_nul.size()), 6);
      }
      const ToolRun run = run_tool(dir.path(), words, p[0]);
      if (p[0] >= 0) {
        ::close(p[0]);
        ::close(p[1]);
      }
      EXPECT_EQ(run.status, 1) << run.err;
      if (input.json_stop.empty()) {
        if (command.reads == Reads::Checked) {
          EXPECT_NE(run.out.find(input.name + ":1:1: [error] check.read：读不了文件：stream did not contain valid UTF-8"),
                    std::string::npos)
              << run.out;
        } else {
          EXPECT_EQ(run.err, "文件「" + input.name + "」不是 UTF-8 编码，无法读取\n");
        }
        continue;
      }
      switch (command.reads) {
        case Reads::Source:
          EXPECT_TRUE(run.err.starts_with("错误 E0105：无法识别的字符（无法识别的字符「\\x00」（U+0000））\n  ┌─ " +
                                          input.name + ":" + input.at + "\n"))
              << run.err;
          break;
        case Reads::Checked:
          EXPECT_TRUE(run.out.starts_with(input.name + ":" + input.at + ": [error] E0105：")) << run.out;
          break;
        case Reads::Tree: EXPECT_EQ(run.err, "AST JSON 解析失败：" + input.json_stop + "\n"); break;
        case Reads::Bytecode: EXPECT_EQ(run.err, "字节码加载失败：" + input.json_stop + "\n"); break;
      }
    }
  }
}

// Standard input given with --stdin is read as a named pipe is: a writer
// that goes on with NUL bytes for ever after a NUL that settles the answer
// gets that answer at once. The answer is the one the whole input would
// get, read as standard input is read (bytes that are not UTF-8 replaced):
// a NUL that then stands inside a string settles nothing.
TEST(NamedInputReads, StandardInputStopsAtASettlingNulToo) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string source_stop =
      "错误 E0105：无法识别的字符（无法识别的字符「\\x00」（U+0000））\n  ┌─ <stdin>:2:1\n";
  const struct {
    std::vector<std::string> words;
    std::string written;  // then NUL bytes without end, or the end of input
    bool endless;
    std::string err;  // how standard error begins
  } cases[] = {
      {{"--stdin"}, "打印(1)\n", true, source_stop},
      {{"格式化", "--stdin"}, "打印(1)\n", true, source_stop},
      {{"--load-bytecode", "--stdin"}, "{\"a\":tr", true, "字节码加载失败：第 5 字节处解析失败\n"},
      {{"--load-bytecode", "--stdin"}, std::string("[\"\xFF\0\"]", 6), false, "字节码加载失败：不是青简字节码格式\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.words.front());
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t writer = ::fork();
    if (writer == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      ::close(p[0]);
      if (::write(p[1], c.written.data(), c.written.size()) != static_cast<ssize_t>(c.written.size())) ::_exit(1);
      static const char zeros[65536] = {};
      while (c.endless && ::write(p[1], zeros, sizeof zeros) > 0) {
      }
      ::_exit(0);
    }
    ::close(p[1]);
    const ToolRun run = run_tool(dir.path(), c.words, p[0]);
    ::close(p[0]);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
  }
}

// What a stream goes on with after the bytes of an input, for ever.
enum class Tail { End, Zeros, Ff, Random };

// The tail's blocks in order, the same every time.
class TailBlocks {
 public:
  explicit TailBlocks(Tail tail) : tail_(tail) {}
  std::string next() {
    std::string block(65536, tail_ == Tail::Ff ? '\xFF' : '\0');
    if (tail_ == Tail::Random) {
      for (char& c : block) {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 7;
        seed_ ^= seed_ << 17;
        c = static_cast<char>(seed_ >> 56);
      }
    }
    return block;
  }

 private:
  Tail tail_;
  uint64_t seed_ = 0x9E3779B97F4A7C15;
};

// A child process that writes `bytes`, then the tail until its reader goes,
// to the descriptor `open_writer` gives it.
template <typename OpenWriter>
pid_t start_writer(const OpenWriter& open_writer, const std::string& bytes, Tail tail) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int fd = open_writer();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(1);
    for (TailBlocks blocks(tail); tail != Tail::End;) {
      const std::string block = blocks.next();
      if (::write(fd, block.data(), block.size()) < 0) break;
    }
    ::_exit(0);
  }
  return writer;
}

void end_writer(pid_t writer) {
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
}

// A run result document's time, which differs from run to run, as 0.
ToolRun without_durations(ToolRun run) {
  static const std::regex kDuration("\"duration_ms\": [0-9.e+-]+");
  run.out = std::regex_replace(run.out, kDuration, "\"duration_ms\": 0");
  return run;
}

// A run's answer with every `from` in its texts written `to` (a name).
std::tuple<int, std::string, std::string> answer(const ToolRun& run, std::string_view from = {},
                                                 std::string_view to = {}) {
  auto renamed = [&](std::string text) {
    for (size_t at = from.empty() ? std::string::npos : text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  return {run.status, renamed(run.out), renamed(run.err)};
}

// Every command that reads its script or document from standard input
// answers a stream as it answers the whole of it, and a stream that never
// ends as soon as a stop settles that answer: a NUL or a byte that is not
// UTF-8 where code stands (a source) or outside a string (a document), the
// text kept through as much of the stop's line as a report may quote. A
// byte that is not UTF-8 inside a string or a comment is read on and
// replaced, as in the whole. Here each input is read from a regular file,
// whole, and from a pipe that a child goes on feeding after it; a named file
// and a FIFO of the same bytes answer alike, as a named file that is not
// UTF-8 does, or for a UTF-8 input as standard input does under its name.
TEST(NamedInputReads, StandardInputAnswersAsTheWholeInputWould) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  using namespace std::string_literals;
  const test::TempDir dir;
  const struct {
    std::vector<std::string> from_stdin, named;
  } commands[] = {
      {{"--stdin"}, {}},
      {{"--stdin", "--ast"}, {"--ast"}},
      {{"--stdin", "--dump-bytecode"}, {"--dump-bytecode"}},
      {{"--stdin", "--json-errors"}, {"--json-errors"}},
      {{"--stdin", "--sandbox"}, {"--sandbox"}},
      {{"格式化", "--stdin"}, {"格式化"}},
      {{"格式化", "--stdin", "--check"}, {"格式化", "--check"}},
      {{"--stdin", "--load-bytecode"}, {"--load-bytecode"}},
      {{"--stdin", "--load-bytecode", "--sandbox"}, {"--load-bytecode", "--sandbox"}},
  };
  const struct {
    std::string bytes;
    Tail tail;
    std::string document_says = {};  // what loading it as a document says, in part
  } inputs[] = {
      {"打印(1)\n\xFF 后面\n打印(2)\n", Tail::End},  // a bad byte where code stands
      {"打印(\"\xFF\")\n打印(2)\n", Tail::End},      // in a string: read on, replaced
      {"# 注\xFF释\n打印(3)\n", Tail::End},            // in a comment
      {"打印(1)\n\xFF", Tail::Zeros},
      {"", Tail::Random},
      {"\x01 打印(1)", Tail::Ff},  // an error before the stop, in its line
      {"打印(1)\n打印(\0) 之后\n"s, Tail::Zeros},
      {"[\"\xFF\xFF\", x]", Tail::End, "字节码加载失败：第 7 字节处有非法字符 x"},  // counts the input's bytes
      {"[1, \xFF", Tail::Ff, "字节码加载失败：第 4 字节处有非法字符 \xEF\xBF\xBD"},
      {"[\"\xFF\"]", Tail::End, "字节码加载失败：不是青简字节码格式"},
      {"{\"a\": tr\0"s, Tail::Zeros},
  };
  for (const auto& command : commands) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(::testing::PrintToString(command.from_stdin) + " " + ::testing::PrintToString(input.bytes));
      std::string whole = input.bytes;
      for (TailBlocks blocks(input.tail); input.tail != Tail::End && whole.size() < (size_t{1} << 17);)
        whole += blocks.next();
      test::write_file(dir / "in.tvk", whole);

      const int file = ::open((dir / "in.tvk").c_str(), O_RDONLY);
      const ToolRun from_file = without_durations(run_tool(dir.path(), command.from_stdin, file));
      ::close(file);
      EXPECT_NE(from_file.status, 2) << from_file.err;
      if (command.from_stdin[1] == "--load-bytecode" && !input.document_says.empty()) {
        EXPECT_NE((from_file.out + from_file.err).find(input.document_says), std::string::npos)
            << from_file.out << from_file.err;
      }
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      const pid_t writer = start_writer([&] { return p[1]; }, input.bytes, input.tail);
      ::close(p[1]);
      const ToolRun piped = without_durations(run_tool(dir.path(), command.from_stdin, p[0]));
      ::close(p[0]);
      end_writer(writer);
      EXPECT_EQ(answer(piped), answer(from_file));

      std::vector<std::string> words = command.named;
      words.push_back("in.tvk");
      const ToolRun named = without_durations(run_tool(dir.path(), words));
      const std::string fifo = dir / "fifo.tvk";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      const pid_t fifo_writer = start_writer([&] { return ::open(fifo.c_str(), O_WRONLY); }, input.bytes, input.tail);
      words.back() = "fifo.tvk";
      const ToolRun from_fifo = without_durations(run_tool(dir.path(), words));
      end_writer(fifo_writer);
      ::unlink(fifo.c_str());
      EXPECT_EQ(answer(from_fifo, "fifo.tvk", "in.tvk"), answer(named));
      if (utf8::is_valid(whole)) {
        EXPECT_EQ(answer(named), answer(from_file, "<stdin>", "in.tvk"));
      } else {
        EXPECT_EQ(named.status, 1);
        EXPECT_EQ(named.err, "文件「in.tvk」不是 UTF-8 编码，无法读取\n");
      }
    }
  }
}

// The source file after the tree only lets a report quote its lines: it is
// read as a run reads its script, so /dev/zero there gives no line, at once.
TEST(NamedInputReads, TheSourceOfAWalkedTreeIsReadAsARunReadsIt) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  test::write_file(dir / "tree.json", test::tree_json_text("打印(1)\n打印(1 / 0)\n"));
  test::write_file(dir / "src.tvk", "打印(1)\n打印(1 / 0)\n");
  const ToolRun quoted = run_tool(dir.path(), {"--walk", "tree.json", "src.tvk"});
  EXPECT_EQ(quoted.status, 1);
  EXPECT_EQ(quoted.out, "1\n");
  EXPECT_NE(quoted.err.find("┌─ src.tvk:2:"), std::string::npos) << quoted.err;
  EXPECT_NE(quoted.err.find("2 │ 打印(1 / 0)"), std::string::npos) << quoted.err;

  const ToolRun zero = run_tool(dir.path(), {"--walk", "tree.json", "/dev/zero"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.out, "1\n");
  EXPECT_NE(zero.err.find("┌─ /dev/zero:2:"), std::string::npos) << zero.err;
  EXPECT_EQ(zero.err.find("内存"), std::string::npos) << zero.err;
  EXPECT_EQ(zero.err.find(" │ "), std::string::npos) << zero.err;  // no source line quoted
}

}  // namespace
}  // namespace tovik
