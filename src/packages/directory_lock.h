// An exclusive lock on a directory, held while the object lives. The
// package manager's processes that change what one directory holds take
// turns by it: installs into a packages directory (install.h), and the
// read, merge and write of an index file by 发布 (commands.h).
//
// The lock is flock(2) on a descriptor of the directory itself: nothing is
// added to the directory, and a holder that is killed lets go with its
// descriptor, so no stale lock is ever left. It binds only the processes
// that take it; other programs are not held up.
#pragma once

#include <string>
#include <utility>

#include "support/outcome.h"

namespace tovik {

class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  ~DirectoryLock();

  // Waits for the lock of the existing directory dir. Errors:
  //   "打不开目录「{}」：{}"   the directory cannot be opened
  //   "锁不住目录「{}」：{}"   the system refuses the lock
  static Outcome<DirectoryLock> take(const std::string& dir);

 private:
  int fd_ = -1;
};

}  // namespace tovik
