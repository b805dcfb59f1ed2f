// The per-user places a test process may write: a home of its own.
//
// The tool writes into the user's home (the REPL's history, packages
// installed for the user) and reads TOVIK_HISTORY, USERPROFILE and HOME to
// find it. A test run must never touch the files of whoever runs the
// suite, so every test process starts by moving all of them into a fresh
// temporary folder before any test runs (tests/test_main.cpp; the
// end-to-end runner and the server tests do the same): HOME is that
// folder, TOVIK_HISTORY names a file inside it, and USERPROFILE, which the
// tool would read before HOME, is unset. A test added later inherits this
// without doing anything, and a test that sets these variables itself
// (ScopedEnv) gets the private ones back when it ends.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tovik::test {

class PrivateHome {
 public:
  // Where the user's places were before the move, for the test that checks
  // that they are left alone (empty when the variable was unset).
  struct UserPlaces {
    std::string home, history, userprofile;
  };

  PrivateHome() : owner_(::getpid()) {
    user_.home = env_or_empty("HOME");
    user_.history = env_or_empty("TOVIK_HISTORY");
    user_.userprofile = env_or_empty("USERPROFILE");
    const char* base = ::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tovik-test-home-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      ::perror("tovik tests: mkdtemp for a private home");
      ::_exit(2);  // running on with the user's home is what must never happen
    }
    dir_ = templ;
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("TOVIK_HISTORY", (dir_ + "/repl_history.txt").c_str(), 1);
    ::unsetenv("USERPROFILE");
    // Marks the move for the processes this one starts (a test executable
    // run again as a child reads it).
    ::setenv("TOVIK_TEST_PRIVATE_HOME", dir_.c_str(), 1);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  // Removes the folder, only in the process that made it: a forked child
  // ending through exit() must not pull it away from the tests that go on.
  ~PrivateHome() {
    if (::getpid() != owner_) return;
    ::nftw(dir_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }

  const std::string& dir() const { return dir_; }
  const UserPlaces& user() const { return user_; }

 private:
  static std::string env_or_empty(const char* name) {
    const char* v = ::getenv(name);
    return v ? v : "";
  }
  pid_t owner_;
  std::string dir_;
  UserPlaces user_;
};

// The private home of this test process (tests/test_main.cpp makes it).
const PrivateHome& private_home();

}  // namespace tovik::test
