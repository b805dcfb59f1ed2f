/*
 * Holds an exclusive flock on a directory for as long as the object owning the open descriptor
 * lives.
 */
#include "packages/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tovik {

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The -1 left behind keeps the source's destructor from closing this descriptor.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

Outcome<DirectoryLock> DirectoryLock::take(const std::string& dir) {
  DirectoryLock lock;
  lock.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.fd_ < 0) return Outcome<DirectoryLock>::failure("打不开目录「" + dir + "」：" + os_error_text(errno));
  // Blocks until the lock is free; a signal's interruption just retries, and other failures close
  // the descriptor through the destructor.
  while (::flock(lock.fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return Outcome<DirectoryLock>::failure("锁不住目录「" + dir + "」：" + os_error_text(errno));
  }
  return lock;
}

}  // namespace tovik
