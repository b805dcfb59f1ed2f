// The HTTP server of the client tests (support/data/http_server.py) run as a
// child process on 127.0.0.1: started once per test suite, on a port the
// system picks, and ready when it has printed that port. The child exits when
// its standard input closes, so it cannot outlive the test process even when
// a test crashes. Tests skip themselves when python3 is missing.
//
//   HttpTestServer server(http_server_script());       // in SetUpTestSuite
//   server.url("/hello")                               // "http://127.0.0.1:PORT/hello"
//   HttpTestServer files(http_server_script(), dir);   // also serves dir's files under /files/
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tovik::test {

// The server script: support/data/http_server.py under the tests folder, for
// test folders of any layer. The folder comes from the build, not from
// __FILE__, which a compiler cache may have made relative.
inline std::string http_server_script() {
  return std::string(TOVIK_TESTS_DIR) + "/support/data/http_server.py";
}

class HttpTestServer {
 public:
  // `script`: the path of http_server.py; `files_root`, when not empty, the
  // directory it serves under /files/.
  explicit HttpTestServer(const std::string& script, const std::string& files_root = "") {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return;
    if (::pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      if (files_root.empty())
        ::execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      else
        ::execlp("python3", "python3", script.c_str(), files_root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_fd_ = to_child[1];
    read_port(from_child[0]);
    ::close(from_child[0]);
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;
  ~HttpTestServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the server's signal to leave
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // The first line of the child's output is its port. A server that has not
  // spoken within a minute is taken as broken, not as slow.
  void read_port(int fd) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return;
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      line.append(buf, static_cast<size_t>(n));
    }
    port_ = std::atoi(line.c_str());
  }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace tovik::test
