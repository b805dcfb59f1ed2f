// Runs a command of the command line in this process with its standard
// output and standard error captured (the commands write straight to the
// descriptors), inside a fresh temporary directory that the fixture removes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "captured_output.h"
#include "cli/cli.h"

namespace tovik::test {

// Writes the file, making its missing parent directories first.
inline void write_whole_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_file(path, text);
}

class CommandTest : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

  // cli_main with the words, standard output and error captured.
  Captured run(const std::vector<std::string>& args) {
    return capture_output([&] { return cli_main(args); });
  }

  TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

}  // namespace tovik::test
