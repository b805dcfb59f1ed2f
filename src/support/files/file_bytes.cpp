#include "support/files/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <string>

#include "support/cancel.h"
#include "support/os_error.h"
#include "support/text/text_layout.h"

namespace tovik {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error number of creating path and its missing parents, else 0.
int make_directories_errno(const std::string& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  if (is_directory(path)) return 0;
  if (err != ENOENT) return err;
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return err;
  if (int parent = make_directories_errno(path.substr(0, slash)); parent != 0) return parent;
  if (::mkdir(path.c_str(), 0777) == 0 || is_directory(path)) return 0;
  return errno;
}

// Reads fd to its end, or until `consume` answers false, into `consume`;
// the error number of a failed read, EFBIG once more than `limit` bytes
// came, ECANCELED when the run on this thread was cancelled (a large file
// takes seconds), else 0.
template <class Consume>
int read_to_end(int fd, size_t block_size, Consume&& consume, size_t limit = SIZE_MAX) {
  std::string buf(block_size, '\0');
  size_t total = 0;
  for (;;) {
    if (cancel_requested()) return ECANCELED;
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      total += static_cast<size_t>(n);
      if (total > limit) return EFBIG;
      if (!consume(std::string_view(buf.data(), static_cast<size_t>(n)))) return 0;
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace

int read_file_into(const std::string& path, std::string& out, size_t limit, FileOpen open, const ReadWatch& watch) {
  out.clear();
  if (holds_nul(path)) return kNulInPath;
  const bool regular_only = open == FileOpen::RegularOnly;
  const int fd = regular_only ? open_without_waiting(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)
                              : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A socket, or a device with nothing behind it, cannot be opened at all
  // (ENXIO, ENODEV): never a regular file, so refused as one.
  if (fd < 0) return regular_only && (errno == ENXIO || errno == ENODEV) ? kNotRegularFile : errno;
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (regular_only) {
    if (!known || !S_ISREG(st.st_mode)) {
      const int err = known ? kNotRegularFile : errno;
      ::close(fd);
      return err;
    }
    // A regular file's reads never wait; the descriptor goes back to
    // blocking all the same, as an ordinary reader expects.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (known && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A file already past the limit fails before a byte is read.
    if (static_cast<uint64_t>(st.st_size) > limit) {
      ::close(fd);
      return EFBIG;
    }
    out.reserve(static_cast<size_t>(st.st_size));
  }
  // The buffer grows by doubling but never past the limit, so an endless
  // file (a device, a pipe) fails at the limit holding no more than it.
  const bool regular = known && S_ISREG(st.st_mode);
  const int err = read_to_end(
      fd, 65536,
      [&out, limit, &watch, regular](std::string_view block) {
        if (block.size() > out.capacity() - out.size())
          out.reserve(std::min(std::max(out.capacity() * 2, out.size() + block.size()), limit));
        out.append(block);
        return !watch || !watch(out, regular);
      },
      limit);
  ::close(fd);
  if (err != 0) out = std::string();
  return err;
}

Outcome<std::string> read_file_bytes(const std::string& path, FileOpen open) {
  std::string data;
  if (const int err = read_file_into(path, data, kMaxTextResultBytes, open))
    return Outcome<std::string>::failure(os_error_text(err));
  return data;
}

OutcomeStatus read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  if (holds_nul(path)) return OutcomeStatus::failure(os_error_text(kNulInPath));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OutcomeStatus::failure(os_error_text(errno));
  // Large blocks: one system call per block is what the reading costs.
  const int err = read_to_end(fd, size_t{1} << 18, [&consume](std::string_view block) {
    consume(block);
    return true;
  });
  ::close(fd);
  if (err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

int open_without_waiting(const char* path, int flags) {
  using namespace std::chrono_literals;
  for (std::chrono::milliseconds pause = 1ms;; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    const int fd = ::open(path, flags | O_NONBLOCK);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    if (!sleep_unless_cancelled(pause)) {
      errno = ECANCELED;
      return -1;
    }
  }
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int close_checked(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

OutcomeStatus make_directories(const std::string& path) {
  if (holds_nul(path)) return OutcomeStatus::failure(os_error_text(kNulInPath));
  if (int err = make_directories_errno(path); err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

}  // namespace tovik
