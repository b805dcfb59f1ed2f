// Runs a server loop in a child process whose standard input is a pipe the
// test fills and whose address space may grow only by a given amount, for
// tests of input a server must turn away without holding it whole, without
// failing on the memory limit and without ending by a signal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "bounded_child.h"
#include "test_files.h"

namespace tovik::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;  // the sanitizer needs far more address space than any limit here
#else
inline constexpr bool kAddressSanitized = false;
#endif

struct Served {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;  // what it wrote to standard output
};

// Writes `bytes` to the pipe `times` times over; false once the reader has
// gone (the server stopped reading).
inline bool feed_repeated(int fd, std::string_view bytes, size_t times) {
  for (size_t i = 0; i < times; ++i) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return true;
}

// Runs serve() in a child whose descriptor 0 reads what feed() writes to the
// descriptor it is given, whose descriptor 1 goes to a file, and whose
// address space may grow by `headroom` bytes beyond what it holds at the
// fork. The child's status is serve()'s result.
inline Served serve_in_child(const std::function<int()>& serve, const std::function<void(int fd)>& feed,
                             size_t headroom) {
  const TempDir dir;
  const std::string out_path = dir / "out.txt";
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::close(out);
    ::signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    limit_address_space_past_held(headroom);
    ::_exit(serve() & 0xFF);
  }
  ::close(fds[0]);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  feed(fds[1]);
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  Served served;
  served.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  served.out = read_file(out_path);
  return served;
}

}  // namespace tovik::test
