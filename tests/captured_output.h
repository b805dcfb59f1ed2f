// Helpers for tests of commands that write to the standard descriptors and
// read the process's surroundings: the output of a call captured from
// descriptors 1 and 2, and the current directory changed for one scope
// (test_files.h has the temporary directories, host_env.h changes
// environment variables).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace tovik::test {

struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs fn (which gives an exit status) with standard output and standard
// error going to temporary files, and gives back the status and both texts.
template <class Fn>
Captured capture_output(Fn fn) {
  Captured c;
  std::FILE* files[2] = {std::tmpfile(), std::tmpfile()};
  if (files[0] == nullptr || files[1] == nullptr) {
    ADD_FAILURE() << "no temporary file for the captured output";
    return c;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  int saved[2] = {::dup(1), ::dup(2)};
  ::dup2(::fileno(files[0]), 1);
  ::dup2(::fileno(files[1]), 2);
  c.status = fn();
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    ::dup2(saved[i], i + 1);
    ::close(saved[i]);
  }
  std::string* texts[2] = {&c.out, &c.err};
  for (int i = 0; i < 2; ++i) {
    std::rewind(files[i]);
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, files[i])) > 0) texts[i]->append(buf, n);
    std::fclose(files[i]);
  }
  return c;
}

// The current directory changed for the scope.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedChdir() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
  }

 private:
  std::filesystem::path old_;
};

}  // namespace tovik::test
