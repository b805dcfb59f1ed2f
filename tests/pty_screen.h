// The user's side of a pseudo-terminal: what a test types at the programs
// on the other side and what the terminal shows them writing. The
// classes that start those programs (a stand-in shell, an interactive
// bash) build on it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tovik::test {

class PtyScreen {
 public:
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  void type(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t n = ::write(master_, keys.data(), keys.size());
      if (n <= 0) return;
      keys.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Everything the terminal has shown so far.
  const std::string& output() {
    char chunk[4096];
    for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) shown_.append(chunk, static_cast<size_t>(n));
    return shown_;
  }

 protected:
  PtyScreen() = default;
  ~PtyScreen() {
    if (master_ >= 0) ::close(master_);
  }

  // Opens the terminal's user side, which reads without waiting; the name
  // of the programs' side, or "" when there is no pseudo-terminal (the
  // test has failed).
  std::string open_terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname(master_) == nullptr) {
      ADD_FAILURE() << "no pseudo-terminal";
      return "";
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return ::ptsname(master_);
  }

  std::string shown_;

 private:
  int master_ = -1;
};

}  // namespace tovik::test
