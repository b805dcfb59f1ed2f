// A server of the built program (`mcp`, `lsp`) under an address-space
// limit, asked one message at a time as a client asks it, with what it maps
// and holds resident readable while it waits for the next: for tests of
// what a session keeps after a request that ran out of memory.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace tovik::test {

class LiveServer {
 public:
  // `tool command` with its standard input and output pipes from and to
  // here, under `ulimit -v kib` (none for 0) and the usual 8 MiB stack
  // limit.
  LiveServer(const char* tool, const char* command, size_t kib) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
      const rlimit stack{rlim_t{8} << 20, rlim_t{8} << 20};
      ::setrlimit(RLIMIT_STACK, &stack);
      const rlimit limited{kib << 10, kib << 10};
      if (kib > 0) ::setrlimit(RLIMIT_AS, &limited);
      ::alarm(300);  // only a bound on a server gone wrong
      ::execl(tool, tool, command, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~LiveServer() { finish(); }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Writes `message`, then reads until `answered` holds of what was read
  // since; what was read, empty when the server ended first.
  std::string ask(std::string_view message, const std::function<bool(std::string_view)>& answered) {
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(in_, message.data() + done, message.size() - done);
      if (n <= 0) return {};
      done += static_cast<size_t>(n);
    }
    std::string read;
    char buf[65536];
    while (!answered(read)) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return {};
      read.append(buf, static_cast<size_t>(n));
    }
    return read;
  }

  // A line of /proc/<pid>/status in KiB ("VmSize", "VmRSS"); 0 when gone.
  size_t status_kib(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(std::string(key) + ":", 0) == 0) return std::stoul(line.substr(key.size() + 1));
    return 0;
  }

  // Closes its input and waits for it: its exit status, or 128 + a signal.
  int finish() {
    if (pid_ <= 0) return status_;
    ::close(in_);
    char buf[65536];
    while (::read(out_, buf, sizeof buf) > 0) {
    }
    ::close(out_);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = 0;
    ::sigaction(SIGPIPE, &saved_, nullptr);
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int status_ = -1;
  struct sigaction saved_ {};
};

}  // namespace tovik::test
