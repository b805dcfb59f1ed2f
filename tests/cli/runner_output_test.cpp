// A plain run writes the script's output as the script produces it: a
// prompt shows before 输入 waits, and the error report comes after all the
// output, also when both streams go to one place (a terminal). The tree
// walker's modes (`--walk`, the terminal debugger) write it the same way,
// through the same buffer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtins/stdin_reader.h"
#include "cli/cli.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class RunnerOutput : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik_runner_out_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The command line that runs the script at `path` in a mode: "运行" (the
  // machine), "--walk" (the walker, on the script's tree) or "调试".
  std::vector<std::string> command(const std::string& mode, const std::string& path, const std::string& script) {
    if (mode == "--walk") {
      const std::string tree = dir_ + "/脚本.json";
      std::ofstream(tree, std::ios::binary) << test::tree_json_text(script);
      return {"--walk", tree, path};
    }
    if (mode == "调试") return {"调试", path, "--不停在入口"};
    return {path};
  }

  // Runs the command line on the script with standard output and standard
  // error both going to one file and standard input fed by `feed`, which
  // gets a function that reads what has been written so far.
  template <class Feed>
  std::string run(const std::string& script, int& status, Feed feed, const std::string& mode = "运行") {
    std::string path = dir_ + "/脚本.tvk";
    std::ofstream(path, std::ios::binary) << script;
    const std::vector<std::string> words = command(mode, path, script);
    std::string out_path = dir_ + "/out.txt";
    int out = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    int in_pipe[2];
    EXPECT_EQ(pipe(in_pipe), 0);

    std::fflush(stdout);
    std::fflush(stderr);
    int saved[3] = {dup(0), dup(1), dup(2)};
    dup2(in_pipe[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    close(in_pipe[0]);
    close(out);
    stdin_line_reader().reset(0);

    std::thread runner([&] { status = cli_main(words); });
    feed(in_pipe[1], [&] { return read_whole(out_path); });
    close(in_pipe[1]);
    runner.join();

    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
    stdin_line_reader().reset(0);
    return read_whole(out_path);
  }

  std::string dir_;
};

const char* const kModes[] = {"运行", "--walk", "调试"};

// What the debugger says after a failed run, between the program's output
// and the error report.
constexpr std::string_view kPostMortemStart = "\n程序在第 ";

TEST_F(RunnerOutput, PromptShowsBeforeInputWaitsAndTheReportComesLast) {
  for (const std::string mode : kModes) {
    int status = -1;
    bool prompt_seen_before_answer = false;
    std::string all = run(
        "打印(\"开始\")\n"
        "名字 = 输入(\"请输入名字：\")\n"
        "打印(\"你好，\" + 名字)\n"
        "打印(1 / 0)\n",
        status,
        [&](int answer_fd, auto written) {
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (std::chrono::steady_clock::now() < deadline) {
            if (written().find("请输入名字：") != std::string::npos) {
              prompt_seen_before_answer = true;
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          ASSERT_EQ(write(answer_fd, "小明\n", 7), 7);
        },
        mode);
    EXPECT_TRUE(prompt_seen_before_answer) << mode << "\n" << all;
    EXPECT_EQ(status, 1) << mode;
    const std::string output = "开始\n请输入名字：你好，小明\n";
    const std::string_view report = "错误 E2001：不能除以零";
    EXPECT_EQ(all.rfind(output + std::string(mode == "调试" ? kPostMortemStart : report), 0), 0u) << mode << "\n" << all;
    EXPECT_NE(all.find(report, output.size()), std::string::npos) << mode << "\n" << all;
  }
}

// Thousands of prints of several pieces each, the error stream written in
// between, a prompt and a failure: the same bytes in the same order in every
// mode, both streams in one file (the debugger adds its own text after the
// program's output).
TEST_F(RunnerOutput, AManyPiecedPrintIsWrittenAlikeInEveryMode) {
  const std::string script =
      "导入 测试\n"
      "函数 坏()：\n"
      "    测试.相等(1, 2)\n"
      "测试.用例(\"坏\", 坏)\n"
      "遍历 i 在 范围(3000)：\n"
      "    打印(\"行\", i, \"平方\", i * i, \"半\", i / 2)\n"
      "    如果 i % 1000 == 999：\n"
      "        尝试：\n"
      "            测试.汇总()\n"
      "        捕获 断言错误 为 e：\n"
      "            打印(\"汇总报错\", e)\n"
      "名字 = 输入(\"名字？\")\n"
      "打印(\"你好\", 名字)\n"
      "打印(1 / 0)\n";
  const auto answer = [](int answer_fd, auto) { ASSERT_EQ(write(answer_fd, "小明\n", 7), 7); };
  int status = -1;
  const std::string ran = run(script, status, answer);
  EXPECT_EQ(status, 1);
  const size_t report = ran.find("错误 E2001：不能除以零");
  ASSERT_NE(report, std::string::npos) << ran;
  const std::string output = ran.substr(0, report);
  EXPECT_TRUE(output.ends_with("名字？你好 小明\n")) << output.substr(output.size() - 100);
  EXPECT_NE(output.find("行 2999 平方 8994001 半 1499.5\n✗ 坏 · 相等：期望 2，实际 1\n❌ 通过 0 / 失败 1 / 出错 0"),
            std::string::npos);

  EXPECT_EQ(run(script, status, answer, "--walk"), ran);
  EXPECT_EQ(status, 1);
  const std::string debugged = run(script, status, answer, "调试");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(debugged.rfind(output + std::string(kPostMortemStart), 0), 0u);
  EXPECT_TRUE(debugged.ends_with(ran.substr(report)));
}

TEST_F(RunnerOutput, OutputIsWrittenWhileTheScriptRuns) {
  int status = -1;
  bool first_line_seen_early = false;
  // The script prints, then waits for a line: what it printed must be
  // visible before the run ends.
  std::string all = run("打印(\"第一行\")\n输入()\n打印(\"第二行\")\n", status, [&](int answer_fd, auto written) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !first_line_seen_early) {
      first_line_seen_early = written() == "第一行\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(write(answer_fd, "\n", 1), 1);
  });
  EXPECT_TRUE(first_line_seen_early) << all;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(all, "第一行\n第二行\n");
}

}  // namespace
}  // namespace tovik
