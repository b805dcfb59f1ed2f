// A plain run writes the script's output as the script produces it: a
// prompt shows before 输入 waits, and the error report comes after all the
// output, also when both streams go to one place (a terminal).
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

#include "builtins/stdin_reader.h"
#include "cli/cli.h"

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

  // Runs the command line on the script with standard output and standard
  // error both going to one file and standard input fed by `feed`, which
  // gets a function that reads what has been written so far.
  template <class Feed>
  std::string run(const std::string& script, int& status, Feed feed) {
    std::string path = dir_ + "/脚本.tvk";
    std::ofstream(path, std::ios::binary) << script;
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

    std::thread runner([&] { status = cli_main({path}); });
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

TEST_F(RunnerOutput, PromptShowsBeforeInputWaitsAndTheReportComesLast) {
  int status = -1;
  bool prompt_seen_before_answer = false;
  std::string all = run(
      "打印(\"开始\")\n"
      "名字 = 输入(\"请输入名字：\")\n"
      "打印(\"你好，\" + 名字)\n"
      "打印(1 / 0)\n",
      status, [&](int answer_fd, auto written) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
          if (written().find("请输入名字：") != std::string::npos) {
            prompt_seen_before_answer = true;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(write(answer_fd, "小明\n", 7), 7);
      });
  EXPECT_TRUE(prompt_seen_before_answer) << all;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(all.rfind("开始\n请输入名字：你好，小明\n错误 E2001：不能除以零", 0), 0u) << all;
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
