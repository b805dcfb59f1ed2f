// When nobody can take the script's output any more (a closed pipe, a full
// disk, a closed descriptor), the run ends with status 1 and says why on
// standard error, instead of running on or reporting success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

#include "cli/child_run.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

using test::Ended;
using test::run_child;

const char* const kEndless = "当 真：\n    打印(\"x\")\n";
const char* const kOneLine = "打印(\"hi\")\n";

TEST(DeadOutput, AClosedPipeEndsAnEndlessPrint) {
  Ended e = run_child(kEndless, [] {
    int p[2];
    if (pipe(p) != 0) _exit(99);
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
  });
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("错误 E2007：文件错误（写不进标准输出：Broken pipe"), std::string::npos) << e.err;
}

TEST(DeadOutput, AFullDiskFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char* script : {kEndless, kOneLine}) {
    Ended e = run_child(script, [] {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
    });
    EXPECT_EQ(e.status, 1) << script;
    EXPECT_NE(e.err.find("写不进标准输出：No space left on device"), std::string::npos) << e.err;
  }
}

// The commands whose product is what they print fail the same way when it
// cannot be written, with one line on standard error.
TEST(DeadOutput, CommandsFailWhenTheirOutputIsLost) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const test::TempDir dir;
  const std::string script = dir / "a.tvk";
  test::write_file(script, "打印(1)\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"格式化", script}, 1},
      {{script, "--json-result"}, 1},
      {{script, "--dump-bytecode"}, 1},
      {{script, "--ast"}, 1},
      {{"错误", "E2001"}, 1},
      {{"--dump-errcodes"}, 1},
      {{"--version"}, 1},
      {{"-i"}, 1},  // the REPL, its input at its end at once: its banner is lost
      {{"教程"}, 1},
      {{"医生", "--no-net"}, 1},
      {{"列表"}, 1},
      {{"检查"}, 1},
      {{"新项目", "甲项目"}, 1},
  };
  const std::string history = dir / "history.txt";
  for (const Case& c : cases) {
    Ended e = test::run_child_command(c.args, [&history, &dir] {
      setenv("TOVIK_HISTORY", history.c_str(), 1);
      setenv("HOME", dir.path().c_str(), 1);
      if (chdir(dir.path().c_str()) != 0) _exit(99);
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
      close(full);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      close(none);
    });
    EXPECT_EQ(e.status, c.status) << c.args[0] << " " << c.args.back();
    if (c.status != 0) {
      EXPECT_EQ(e.err, "写不进标准输出：No space left on device (os error 28)\n") << c.args[0];
    }
  }
}

// The tree walker's modes end as a run does: under --walk, under the
// debugger and in the REPL, output lost by the last statement fails the
// run, and a loop or a comprehension that prints into a closed pipe (the
// comprehension growing its own list for ever) stops.
TEST(DeadOutput, TheWalkerModesEndAsARunDoes) {
  const test::TempDir dir;
  const char* const kGrowing = "xs = [1]\nys = [xs.追加(打印(\"x\")) 遍历 x 在 xs]\n";
  const std::string history = dir / "history.txt";
  for (const char* source : {kOneLine, kEndless, kGrowing}) {
    const std::string script = dir / "a.tvk", tree = dir / "a.json", typed = dir / "typed.txt";
    test::write_file(script, source);
    test::write_file(tree, test::tree_json_text(source));
    test::write_file(typed, std::string(source) + "\n");
    struct Mode {
      std::vector<std::string> args;
      std::string input;
    };
    const Mode modes[] = {
        {{script}, ""},
        {{"--walk", tree, script}, ""},
        {{"调试", script, "--不停在入口"}, ""},
        {{"-i"}, typed},
    };
    for (const Mode& m : modes) {
      for (const bool full : {true, false}) {
        if (full && access("/dev/full", W_OK) != 0) continue;
        // A closed pipe loses every write: a run that went on would never end.
        Ended e = test::run_child_command(
            m.args,
            [&history, full] {
              setenv("TOVIK_HISTORY", history.c_str(), 1);
              int p[2];
              if (full) {
                p[1] = open("/dev/full", O_WRONLY);
              } else if (pipe(p) == 0) {
                close(p[0]);
              } else {
                _exit(99);
              }
              dup2(p[1], 1);
              close(p[1]);
            },
            m.input);
        EXPECT_EQ(e.status, 1) << m.args[0] << "\n" << source;
        EXPECT_NE(e.err.find(full ? "写不进标准输出：No space left on device" : "写不进标准输出：Broken pipe"),
                  std::string::npos)
            << m.args[0] << "\n" << source << e.err;
      }
    }
  }
}

TEST(DeadOutput, OutputThatIsReadStillSucceeds) {
  Ended e = run_child(kOneLine, [] {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
}

// The servers answer on standard output: once an answer cannot be written
// (a full disk, a closed descriptor, a pipe whose reader has gone), they
// stop and end with status 1 and the line every command gives for lost
// output. The real executable runs, so a closed descriptor is handled as
// the tool's start handles it.
TEST(DeadOutput, ServersEndWhenTheirAnswersAreLost) {
  const test::TempDir dir;
  const auto framed = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Server {
    const char* word;
    std::string input;
  };
  const Server servers[] = {
      {"lsp", framed(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})")},
      {"dap", framed(R"({"seq": 1, "type": "request", "command": "initialize"})")},
      {"mcp", R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})" "\n"},
  };
  enum class Out { Full, Closed, ReaderGone };
  const std::pair<Out, std::string> outs[] = {
      {Out::Full, "No space left on device (os error 28)"},
      {Out::Closed, "Bad file descriptor (os error 9)"},
      {Out::ReaderGone, "Broken pipe (os error 32)"},
  };
  for (const Server& server : servers) {
    const std::string in = dir / "in.txt", err = dir / "err.txt";
    test::write_file(in, server.input);
    for (const auto& [out, reason] : outs) {
      if (out == Out::Full && access("/dev/full", W_OK) != 0) continue;
      const pid_t pid = fork();
      if (pid == 0) {
        const int input = open(in.c_str(), O_RDONLY), error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(input, 0);
        dup2(error, 2);
        int p[2];
        if (out == Out::Full) {
          dup2(open("/dev/full", O_WRONLY), 1);
        } else if (out == Out::Closed) {
          close(1);
        } else if (pipe(p) == 0) {
          close(p[0]);
          dup2(p[1], 1);
        }
        execl(TOVIK_TL_PATH, "tovik-tl", server.word, static_cast<char*>(nullptr));
        _exit(99);
      }
      int raw = 0;
      waitpid(pid, &raw, 0);
      EXPECT_TRUE(WIFEXITED(raw)) << server.word << " " << reason;
      EXPECT_EQ(WEXITSTATUS(raw), 1) << server.word << " " << reason;
      EXPECT_EQ(test::read_file(err), "写不进标准输出：" + reason + "\n") << server.word;
    }
  }
}

}  // namespace
}  // namespace tovik
