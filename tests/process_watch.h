// Watching processes a test started or had started: the pids a command
// wrote down, whether a process has ended, and a child's end with its
// status. Every wait is bounded by a generous watchdog against a hang;
// nothing here is timed finer.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tovik::test {

inline constexpr std::chrono::seconds kWatchdog{30};

// What a file of /proc holds; empty where it cannot be read. A process can
// be reaped between the open and the read of its files, and the read then
// fails (ESRCH): that is a process gone, not a fault of the test, so this
// never throws as a stream's read would.
inline std::string read_proc_file(const std::string& path) {
  std::string all;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n > 0) {
      all.append(chunk, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      all.clear();
      break;
    }
  }
  ::close(fd);
  return all;
}

// The pids a command wrote to the file, once it holds `count` of them; none
// if it never does.
inline std::vector<pid_t> wait_for_pids(const std::string& file, size_t count) {
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    if (pids.size() >= count) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Whether the process is gone (or a zombie nobody has reaped yet), waiting
// for the kill to land.
inline bool ends_soon(pid_t pid) {
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    const std::string all = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (all.empty()) return true;
    const size_t close = all.rfind(')');
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The raw wait status of a child, killed if it outlives the watchdog (a
// failure of the test).
inline int wait_child_bounded(pid_t child) {
  int raw = 0;
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; std::chrono::steady_clock::now() < until;) {
    if (::waitpid(child, &raw, WNOHANG) == child) return raw;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "process " << child << " did not end";
  ::kill(child, SIGKILL);
  ::waitpid(child, &raw, 0);
  return raw;
}

// Polls every 10 ms until `done` holds; false when the watchdog passes
// first.
template <typename Done>
bool wait_until(const Done& done) {
  for (auto until = std::chrono::steady_clock::now() + kWatchdog; !done();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The foreground process group of the terminal `process` has for its
// controlling terminal, as /proc shows it; -1 where it cannot be read.
inline pid_t terminal_foreground_group(pid_t process) {
  const std::string all = read_proc_file("/proc/" + std::to_string(process) + "/stat");
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  // After the name: state, ppid, pgrp, session, tty_nr, tpgid.
  char state = 0;
  long ppid = 0, group = 0, session = 0, tty = 0, foreground = -1;
  std::sscanf(all.c_str() + close + 1, " %c %ld %ld %ld %ld %ld", &state, &ppid, &group, &session, &tty, &foreground);
  return static_cast<pid_t>(foreground);
}

}  // namespace tovik::test
