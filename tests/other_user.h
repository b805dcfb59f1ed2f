// Runs a program as another, unprivileged user, for tests of what a
// program does when it may not read its own file (an execute-only
// installation). Only root can change user: the caller skips on kCannot.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tovik::test {

// The user and group `nobody` of most systems; nothing here needs it to
// have a name.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// The exit status run_as_other_user gives when the user cannot be changed.
inline constexpr int kCannotChangeUser = 77;

// Runs `argv` (its first word the program's path) as kOtherUser in the
// root directory, with `input` as standard input (none: /dev/null), its
// standard output and error into `output` (opened before the user
// changes, so the other user needs no leave to write it) and `env` set on
// top of this process's environment and `limits` (soft limits, as
// `ulimit` sets them) lowered once it is that user; returns its exit status
// (128 + the signal when one ended it).
inline int run_as_other_user(const std::vector<std::string>& argv, const std::string& input,
                             const std::string& output,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             const std::vector<std::pair<int, rlim_t>>& limits = {}) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    if (::geteuid() != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 ||
        ::setuid(kOtherUser) != 0 || ::chdir("/") != 0)
      ::_exit(kCannotChangeUser);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [resource, soft] : limits) {
      rlimit limit{};
      if (::getrlimit(resource, &limit) != 0) ::_exit(126);
      limit.rlim_cur = soft;
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace tovik::test
