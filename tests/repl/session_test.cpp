// Whole sessions through standard input: echo, definitions that outlive
// their input, blocks and continuation prompts, errors that leave the
// session running, the command words, and lines that are not UTF-8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "repl/repl.h"
#include "repl_session.h"

namespace tovik::test {
namespace {

using Session = ReplSessionTest;

TEST_F(Session, EchoesTheReprOfTheLastExpression) {
  struct Case {
    const char* input;
    const char* out;  // after the banner
  };
  const Case cases[] = {
      {"1 + 2\n", "青简> 3\n青简> \n"},
      {"打印(\"你好\")\n", "青简> 你好\n空\n青简> \n"},
      {"x = 5\n", "青简> 青简> \n"},
      {"\"文\"\n", "青简> '文'\n青简> \n"},
      {"[1, \"二\"]\n", "青简> [1, '二']\n青简> \n"},
      {"如果 真:\n    7\n\n", "青简>     ...     ... 7\n青简> \n"},
  };
  for (const Case& c : cases) {
    Captured r = session(c.input);
    EXPECT_EQ(after_banner(r), c.out) << c.input;
    EXPECT_EQ(r.err, "") << c.input;
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Session, DefinitionsStayForLaterInputs) {
  Captured r = session(
      "函数 加(a, b):\n"
      "    返回 a + b\n"
      "\n"
      "类 点:\n"
      "    函数 初始化(自身, x):\n"
      "        自身.x = x\n"
      "\n"
      "总 = 加(2, 3)\n"
      "点(总).x * 10\n");
  EXPECT_EQ(after_banner(r),
            "青简>     ...     ... 青简>     ...     ...     ... 青简> 青简> 50\n青简> \n");
  EXPECT_EQ(r.err, "");
}

// An input is a run, not a look at a stopped program: a comprehension's
// variable stays bound afterwards, as in a script.
TEST_F(Session, AComprehensionsVariableStaysBoundAsInARun) {
  Captured r = session("[x * 2 遍历 x 在 范围(3)]\nx\n");
  EXPECT_EQ(after_banner(r), "青简> [0, 2, 4]\n青简> 2\n青简> \n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Session, ABlockWaitsForAnEmptyLineAndABracketForItsClose) {
  Captured block = session("遍历 i 在 范围(3):\n    打印(i)\n\n");
  EXPECT_EQ(after_banner(block), "青简>     ...     ... 0\n1\n2\n空\n青简> \n");  // 打印's value, at the top

  // The call closes on its second line and runs without an empty line.
  Captured call = session("打印(1,\n2)\n");
  EXPECT_EQ(after_banner(call), "青简>     ... 1 2\n空\n青简> \n");

  // Only round brackets hold an input back: a list left open runs at once.
  Captured list = session("x = [1,\n");
  EXPECT_EQ(after_banner(list), "青简> 青简> \n");
  EXPECT_NE(list.err.find("<交互>:1:"), std::string::npos) << list.err;

  // Curly quotes pair up as the tokenizer reads them.
  Captured quotes = session("打印(“你好”)\n打印(‘(’)\n");
  EXPECT_EQ(after_banner(quotes), "青简> 你好\n空\n青简> (\n空\n青简> \n");

  // An indented line at the top waits; the end of input runs what waits.
  Captured indented = session("    1 + 1\n");
  EXPECT_EQ(after_banner(indented), "青简>     ... \n");
  EXPECT_NE(indented.err.find("<交互>:1:"), std::string::npos) << indented.err;
}

TEST_F(Session, AnErrorIsReportedAndTheSessionGoesOn) {
  Captured r = session("x = 1\n1 / 0\nx + 1\n打印(\n1 +)\nx + 2\n");
  EXPECT_EQ(after_banner(r), "青简> 青简> 青简> 2\n青简>     ... 青简> 3\n青简> \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "错误 E2001：不能除以零\n"
            "  ┌─ <输入>:1:3\n"
            "  │\n"
            "  1 │ 1 / 0\n"
            "    │   ^\n"
            "  │\n"
            "错误 E0201：这里出现了意外的内容（这里需要一个值，但看到了符号「)」）\n"
            "  ┌─ <交互>:2:4\n"
            "  │\n"
            "  2 │ 1 +)\n"
            "    │    ~^\n"
            "  │\n")
      << r.err;
}

// A function defined by an earlier input fails: the report quotes the line
// of that input, not the line with the same number in the input now running.
TEST_F(Session, AnErrorInAnEarlierFunctionQuotesItsOwnInput) {
  Captured r = session(
      "函数 坏(n):\n"
      "    返回 n / 0\n"
      "\n"
      "打印(\n"
      "坏(1))\n");
  EXPECT_NE(r.err.find("┌─ <输入>:2:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  2 │     返回 n / 0\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("坏(1))"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("第 2 行"), std::string::npos) << r.err;  // the call, line 2 of its input
}

TEST_F(Session, LoopControlIsRefusedAndReturnEndsTheInputAtTheTop) {
  for (const char* input : {"中断\n", "继续\n"}) {
    Captured r = session(std::string(input) + "9\n");
    EXPECT_EQ(after_banner(r), "青简> 青简> 9\n青简> \n") << input;
    EXPECT_NE(r.err.find("错误（运行期错误）"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("<输入>:1:1"), std::string::npos) << r.err;
  }
  // A top-level 返回 ends its input quietly, as it ends a file run: what ran
  // before it stays done, what follows it in that input does not run, and
  // the next input runs as usual.
  Captured r = session("返回 1\n9\n");
  EXPECT_EQ(after_banner(r), "青简> 青简> 9\n青简> \n");
  EXPECT_EQ(r.err, "");
  Captured block = session("如果 真:\n    打印(1)\n    返回\n    打印(2)\n\n打印(3)\n");
  EXPECT_EQ(after_banner(block), "青简>     ...     ...     ...     ... 1\n空\n青简> 3\n空\n青简> \n");
  EXPECT_EQ(block.err, "");
  // Inside a function 返回 is what it always is.
  Captured f = session("函数 f():\n    返回 4\n\nf()\n");
  EXPECT_EQ(f.err, "");
}

TEST_F(Session, CommandWords) {
  EXPECT_EQ(kReplHelpText.size(), 1254u);
  EXPECT_TRUE(kReplHelpText.starts_with("可用命令：\n  退出 / quit / q        离开青简\n"));
  EXPECT_TRUE(kReplHelpText.ends_with("\n\n标准库：导入 随机（随机整数 / 随机小数 / 洗牌）\n"));
  Captured help = session("帮助\n");
  EXPECT_EQ(after_banner(help), "青简> " + std::string(kReplHelpText) + "\n青简> \n");
  EXPECT_EQ(session("？\n").out, help.out);
  EXPECT_EQ(session("  help  \n").out, help.out);

  Captured quit = session("1\n退出\n2\n");
  EXPECT_EQ(after_banner(quit), "青简> 1\n青简> ");
  for (const char* word : {"quit\n", "exit\n", "q\n"}) EXPECT_EQ(after_banner(session(word)), "青简> ");

  Captured clear = session("清空\n如果 真:\n清空\n3\n");
  EXPECT_EQ(after_banner(clear),
            "青简> （没有正在输入的内容）\n青简>     ... （已放弃当前输入）\n青简> 3\n青简> \n");

  // Inside a block a command word is a line of the block.
  Captured in_block = session("如果 假:\n    退出\n\n4\n");
  EXPECT_EQ(after_banner(in_block), "青简>     ...     ... 青简> 4\n青简> \n");
}

TEST_F(Session, HistoryCommandListsTheNewestInputs) {
  std::string input;
  for (int i = 1; i <= 22; ++i) input += "x = " + std::to_string(i) + "\n";
  input += "历史\n";
  Captured r = session(input);
  std::string listing;
  for (int i = 3; i <= 22; ++i) {
    char row[32];
    std::snprintf(row, sizeof row, "%4d  x = %d\n", i, i);
    listing += row;
  }
  listing += "（只显示最近 20 条，共 22 条）\n";
  std::string prompts;
  for (int i = 0; i < 23; ++i) prompts += "青简> ";
  EXPECT_EQ(after_banner(r), prompts + listing + "青简> \n");
}

TEST_F(Session, ALineThatIsNotUtf8IsReportedAndSkipped) {
  Captured r = session("1\n\xff\xfe 2\n如果 真:\n    \xc3\n    3\n\n");
  EXPECT_EQ(after_banner(r), "青简> 1\n青简> 青简>     ...     ...     ... 3\n青简> \n");
  EXPECT_EQ(r.err,
            "第 2 行输入不是 UTF-8 编码，已跳过这一行\n"
            "第 4 行输入不是 UTF-8 编码，已跳过这一行\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Session, InputReadsTheLinesAfterItsOwn) {
  Captured r = session("名 = 输入(\"名字？\")\n小明\n名 + \"！\"\n");
  EXPECT_EQ(after_banner(r), "青简> 名字？青简> '小明！'\n青简> \n");
}

TEST_F(Session, StartsOnlyWhenThereIsNothingToRun) {
  EXPECT_EQ(after_banner(session("1\n", {"-i"})), "青简> 1\n青简> \n");
  EXPECT_EQ(after_banner(session("1\n", {"--repl"})), "青简> 1\n青简> \n");
  // With --stdin the input is a script; with a path the file runs.
  Captured script = session("打印(1)\n1 + 1\n", {"--stdin", "-i"});
  EXPECT_EQ(script.out, "1\n");
  const std::string path = dir_.path() + "/s.tvk";
  std::ofstream(path) << "打印(\"文件\")\n";
  EXPECT_EQ(session("打印(2)\n", {path, "--repl"}).out, "文件\n");
}

TEST_F(Session, HistoryFileHoldsEveryLineAndEachBlock) {
  Captured r = session("x = 1\nx = 1\n\n帮助\n如果 真:\n    x\n\n清空\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(history_path()), "x = 1\n如果 真:\n    x\n如果 真:\n    x\n");
  struct stat st {};
  ASSERT_EQ(::stat(history_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next session starts from it.
  Captured next = session("历史\n");
  EXPECT_EQ(after_banner(next), "青简>    1  x = 1\n   2  如果 真:\n   3      x\n   4  如果 真:\n   5      x\n青简> \n");

  // End of input with a block still open runs it, and the file has its line.
  session("如果 真:\n    打印(\"末\")");
  EXPECT_TRUE(read_file(history_path()).ends_with("    打印(\"末\")\n"));
}

TEST_F(Session, HistoryLivesUnderTheHomeDirectoryOwnerOnly) {
  testing::ScopedEnv no_history("TOVIK_HISTORY", std::nullopt), no_profile("USERPROFILE", std::nullopt),
      home("HOME", dir_.path());
  session("x = 1\n");
  const std::string tovik_dir = dir_.path() + "/.tovik";
  EXPECT_EQ(read_file(tovik_dir + "/repl_history.txt"), "x = 1\n");
  struct stat st {};
  ASSERT_EQ(::stat(tovik_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The terminal's interrupt key ends the process: what was typed before it is
// in the history file all the same.
TEST_F(Session, AnInterruptKeepsWhatWasTyped) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    stdin_line_reader().reset(0);
    ::signal(SIGINT, SIG_DFL);  // as in a terminal, whatever the test runner ignores
    _exit(cli_main({}));
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string typed = "秘密 = \"口令\"\n";
  ASSERT_EQ(::write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // The second prompt shows once the line has been taken.
  std::string seen;
  char buf[256];
  ssize_t n;
  while (seen.find("青简> 青简> ") == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0) seen.append(buf, n);
  ::kill(pid, SIGINT);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(in[1]);
  ::close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT);
  EXPECT_EQ(read_file(history_path()), typed);
}

}  // namespace
}  // namespace tovik::test
