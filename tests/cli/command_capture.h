// Runs a command of the command line in this process with its standard
// output and standard error captured (the commands write straight to the
// descriptors), inside a fresh temporary directory that the fixture removes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace tovik::test {

struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_whole_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class CommandTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik_command_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

  // cli_main with the words, standard output and error captured.
  Captured run(const std::vector<std::string>& args) {
    const std::string out_path = dir_ + "/.stdout", err_path = dir_ + "/.stderr";
    int out = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    Captured c;
    c.status = cli_main(args);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    c.out = read_whole_file(out_path);
    c.err = read_whole_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return c;
  }

  std::string dir_;
};

}  // namespace tovik::test
