// Helpers for tests of commands that write to the standard descriptors and
// read the process's surroundings: the output of a call captured from
// descriptors 1 and 2, a temporary directory removed afterwards, and the
// current directory changed for one scope (host_env.h changes environment
// variables).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
