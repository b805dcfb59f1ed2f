#include "support/files/file_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/files/file_bytes.h"
#include "support/os_error.h"
#include "support/process/script_output.h"

namespace tovik {

FileAppender::~FileAppender() {
  if (fd_ >= 0) ::close(fd_);
}

int FileAppender::open(const std::string& path) {
  close();
  if (holds_nul(path)) return kNulInPath;
  // Asked by the path, before the open: a stream that no path can open (a
  // socket) is still refused for what it is.
  if (const int err = clear_way_for_write_at(path.c_str())) return err;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  return fd_ < 0 ? errno : 0;
}

bool FileAppender::empty() const noexcept {
  struct stat st;
  return ::fstat(fd_, &st) != 0 || st.st_size == 0;
}

int FileAppender::write(std::string_view bytes) { return fd_ < 0 ? EBADF : write_all(fd_, bytes); }

int FileAppender::close() { return fd_ < 0 ? 0 : close_checked(std::exchange(fd_, -1)); }

}  // namespace tovik
