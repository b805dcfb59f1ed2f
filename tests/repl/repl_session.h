// Runs whole REPL sessions in this process: the command line with no
// script, standard input read from a given text, standard output and error
// captured, and the history file kept in a temporary directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "builtins/stdin_reader.h"
#include "captured_output.h"
#include "cli/cli.h"
#include "contract/version.h"
#include "host_env.h"

namespace tovik::test {

// What the REPL prints before its first prompt.
inline std::string repl_banner() {
  return "青简 tovik " + std::string(kToolVersion) +
         " —— 一门像 Python 一样简单易用的中文编程语言\n"
         "输入「退出」离开；冒号结尾的行会继续输入（多行代码块）。\n\n";
}

class ReplSessionTest : public ::testing::Test {
 protected:
  ReplSessionTest() : history_env_("TOVIK_HISTORY", history_path()) {}

  std::string history_path() const { return dir_.path() + "/历史.txt"; }

  // cli_main(args) with `input` as standard input.
  Captured session(const std::string& input, const std::vector<std::string>& args = {}) {
    const std::string input_path = dir_.path() + "/stdin.txt";
    {
      std::ofstream(input_path, std::ios::binary) << input;
    }
    const int fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int saved = ::dup(0);
    ::dup2(fd, 0);
    ::close(fd);
    stdin_line_reader().reset(0);
    Captured c = capture_output([&] { return cli_main(args); });
    ::dup2(saved, 0);
    ::close(saved);
    stdin_line_reader().reset(0);
    return c;
  }

  // The standard output of a session without the banner.
  std::string after_banner(const Captured& c) {
    EXPECT_TRUE(c.out.starts_with(repl_banner())) << c.out;
    return c.out.starts_with(repl_banner()) ? c.out.substr(repl_banner().size()) : c.out;
  }

  TempDir dir_;
  testing::ScopedEnv history_env_;
};

}  // namespace tovik::test
