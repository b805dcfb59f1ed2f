// File-system helpers for tests that work on real files: a fresh temporary
// directory removed with everything in it (and one that is the working
// directory meanwhile), whole-file reads and writes, and running an outside
// tool (zip, unzip, python3) with its output captured, and a lowered
// file-size limit for the test's scope.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace tovik::test {

// A new directory under the system's temporary directory, removed (without
// following links) when the object goes.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tovik-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    ::nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A fresh directory that is the working directory for the test's life; the
// old one comes back and the directory goes afterwards. Its path is the
// canonical one, as the system reports the working directory.
class WorkDir {
 public:
  WorkDir() : old_(std::filesystem::current_path()) {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/tovik-wd-XXXXXX";
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = std::filesystem::canonical(tmpl).string();
    std::filesystem::current_path(dir_);
  }
  ~WorkDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  std::string dir_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool path_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Quotes a word for the shell.
inline std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct CommandRun {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;  // standard output
};

// Runs a shell command line, capturing its standard output.
inline CommandRun run_command(const std::string& command) {
  CommandRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// What a Python program prints, or none when /usr/bin/python3 cannot run it.
inline std::optional<std::string> python_output(const std::string& program) {
  const CommandRun r = run_command("/usr/bin/python3 -c " + shell_quote(program) + " 2>/dev/null");
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// Whether a program is on the PATH.
inline bool have_program(const std::string& name) {
  return run_command("command -v " + shell_quote(name) + " >/dev/null 2>&1").status == 0;
}

// While it lives, the process may write files of at most `bytes` bytes and
// ignores SIGXFSZ (as the tool's main does), so a longer write fails with
// EFBIG; both come back as they were afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action_), 0);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit_), 0);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct sigaction old_action_ {};
  rlimit old_limit_{};
};

}  // namespace tovik::test
