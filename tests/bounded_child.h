// Runs work in a child process whose address space may grow by only a given
// amount past what it holds at the fork: a test of how much memory
// something takes, measured by the limit rather than by time. An
// allocation past the limit fails, and the work with it.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace tovik::test {

// Limits the calling process's address space to what it maps now plus
// `headroom`.
inline void limit_address_space_past_held(size_t headroom) {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit as{limit, limit};
  ::setrlimit(RLIMIT_AS, &as);
}

// Whether `work` returns true in such a child (a watchdog ends one that
// never finishes; the address sanitizer needs far more room than any limit
// here, so tests that use this skip themselves under it).
inline bool succeeds_within(size_t headroom, const std::function<bool()>& work) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    limit_address_space_past_held(headroom);
    ::alarm(120);
    try {
      ::_exit(work() ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int raw = 0;
  if (pid < 0 || ::waitpid(pid, &raw, 0) != pid) return false;
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// Runs `make` in a child process and gives back the text it made, read
// through a pipe; none unless the child wrote it whole and exited with 0.
inline std::optional<std::string> text_made_in_child(const std::function<std::string()>& make) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string text = make();
    ::_exit(::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  ::close(fds[0]);
  int raw = 0;
  if (pid < 0 || ::waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return std::nullopt;
  return text;
}

}  // namespace tovik::test
