#include "support/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <string>

#include "support/cancel.h"
#include "support/os_error.h"
#include "support/text_layout.h"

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

// The file a path names once every symbolic link on its last component is
// followed (the link itself may dangle): the path that replacing writes to.
// 0, or ELOOP for a chain longer than the system would follow.
int follow_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return 0;  // changed under us: the plain path will do
    target.resize(static_cast<size_t>(n));
    if (target.empty() || target[0] == '/') {
      path = target;
    } else {
      const size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
  return ELOOP;
}

// Names for the new files of replace_file_bytes, unique within the process;
// O_EXCL makes them unique against everyone else.
std::string temp_name_beside(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Short enough that the suffix keeps the name within the system's limit.
  const std::string base = path.substr(dir.size(), 200);
  return dir + "." + base + ".tovik-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt);
}

// Reads fd to its end into `consume`; the error number of a failed read,
// EFBIG once more than `limit` bytes came, ECANCELED when the run on this
// thread was cancelled (a large file takes seconds), else 0.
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
      consume(std::string_view(buf.data(), static_cast<size_t>(n)));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace

int read_file_into(const std::string& path, std::string& out, size_t limit, FileOpen open) {
  out.clear();
  if (holds_nul(path)) return kNulInPath;
  const bool regular_only = open == FileOpen::RegularOnly;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK | O_NOCTTY : 0));
  if (fd < 0) return errno;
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
  const int err = read_to_end(
      fd, 65536,
      [&out, limit](std::string_view block) {
        if (block.size() > out.capacity() - out.size())
          out.reserve(std::min(std::max(out.capacity() * 2, out.size() + block.size()), limit));
        out.append(block);
      },
      limit);
  ::close(fd);
  if (err != 0) out = std::string();
  return err;
}

Outcome<std::string> read_file_bytes(const std::string& path) {
  std::string data;
  if (const int err = read_file_into(path, data)) return Outcome<std::string>::failure(os_error_text(err));
  return data;
}

OutcomeStatus read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  if (holds_nul(path)) return OutcomeStatus::failure(os_error_text(kNulInPath));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OutcomeStatus::failure(os_error_text(errno));
  // Large blocks: one system call per block is what the reading costs.
  const int err = read_to_end(fd, size_t{1} << 18, consume);
  ::close(fd);
  if (err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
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

// The error number of writing in place, else 0.
static int write_in_place(const std::string& path, std::string_view bytes) {
  if (holds_nul(path)) return kNulInPath;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

OutcomeStatus write_file_bytes(const std::string& path, std::string_view bytes) {
  if (const int err = write_in_place(path, bytes)) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

// replace_file_bytes, answering 0 or the error number of the failed step.
static int replace_file_contents(const std::string& path, std::string_view bytes) {
  if (holds_nul(path)) return kNulInPath;
  std::string target = path;
  if (const int err = follow_links(target)) return err;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A file the process may not write keeps that protection: the in-place
  // write meets the refusal a plain write would. A file with more than one
  // name is written in place too: a new file renamed over one name would
  // leave the other names on the old content.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1 || ::access(target.c_str(), W_OK) != 0))
    return write_in_place(target, bytes);

  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = temp_name_beside(target, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    return err == EACCES || err == EPERM ? write_in_place(target, bytes) : err;
  }
  int err = 0;
  if (exists) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // Keep the owner where we may; a plain user cannot give files away.
      // Before fchmod, which chown would partly undo.
      [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  }
  if (err == 0) err = write_all(fd, bytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

OutcomeStatus replace_file_bytes(const std::string& path, std::string_view bytes) {
  if (const int err = replace_file_contents(path, bytes)) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

OutcomeStatus make_directories(const std::string& path) {
  if (holds_nul(path)) return OutcomeStatus::failure(os_error_text(kNulInPath));
  if (int err = make_directories_errno(path); err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

}  // namespace tovik
