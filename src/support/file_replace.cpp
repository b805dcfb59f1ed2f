#include "support/file_replace.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "support/file_bytes.h"
#include "support/os_error.h"

namespace tovik {

namespace {

// The system follows at most this many symbolic links for one path.
constexpr int kMaxLinks = 40;

// File systems whose files are the kernel's own views: such a file is
// written in place, never replaced (nothing may be created beside it).
bool is_kernel_file_system(decltype(statfs::f_type) type) {
  switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
      return true;
    default:
      return false;
  }
}

// The target of the symbolic link open as `link_fd` (O_PATH|O_NOFOLLOW),
// whatever its length: the size a link reports is no bound (the
// descriptor links of /proc report 64). 0 or the error number.
int read_link(int link_fd, std::string& target) {
  target.assign(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(link_fd, "", target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return 0;
    }
    if (target.size() > (size_t{1} << 20)) return ENAMETOOLONG;
    target.assign(target.size() * 2, '\0');
  }
}

// Follows the symbolic links on the last component of path, as opening it
// would (the last link may dangle), leaving the path of the file they lead
// to. `descriptor_link` is set, and the walk stops, at a link that lives in
// a kernel file system (/proc/self/fd/1, the target of /dev/stdout): it
// names an open object, not a path to write beside. 0, or ELOOP past the
// system's limit.
int follow_links(std::string& path, bool& descriptor_link) {
  descriptor_link = false;
  for (int hops = 0;; ++hops) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;  // missing: the plain path will do
    struct stat st;
    struct statfs fs;
    if (::fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
      ::close(fd);
      return 0;
    }
    if (hops == kMaxLinks) {
      ::close(fd);
      return ELOOP;
    }
    if (::fstatfs(fd, &fs) == 0 && is_kernel_file_system(fs.f_type)) {
      ::close(fd);
      descriptor_link = true;
      return 0;
    }
    std::string target;
    const int err = read_link(fd, target);
    ::close(fd);
    if (err != 0) return 0;  // changed under us: the plain path will do
    if (!target.empty() && target[0] == '/') {
      path = std::move(target);
    } else {
      const size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
}

// Names for temporary files, unique within the process; O_EXCL makes them
// unique against everyone else. The name says what the file is, should a
// killed process leave one behind.
std::string temp_name_beside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Short enough that the suffix keeps the name within the system's limit.
  const std::string base = path.substr(dir.size(), 200);
  return dir + "." + base + ".tovik-partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Failures to make a file beside the target that leave writing it in place
// (a directory the process may not write to, a kernel file system).
bool temp_refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR || err == EINVAL ||
         err == ENAMETOOLONG;
}

// Copies the extended attributes it can (ACLs among them) from one file to
// another; what cannot be copied is left.
void copy_extended_attributes(int from, int to) {
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  names.resize(static_cast<size_t>(got));
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::char_traits<char>::length(name) + 1;
    const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.assign(static_cast<size_t>(length), '\0');
    const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
    if (read < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(read), 0);
  }
}

int close_checked(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

}  // namespace

WholeFileWriter::~WholeFileWriter() { abandon(); }

void WholeFileWriter::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  if (old_fd_ >= 0) ::close(old_fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  fd_ = old_fd_ = -1;
  temp_.clear();
}

int WholeFileWriter::open(const std::string& path, const WholeFileOptions& options) {
  abandon();
  error_ = 0;
  in_place_ = existed_ = false;
  mode_ = options.mode;
  if (holds_nul(path)) return error_ = kNulInPath;
  if (path.empty()) return error_ = ENOENT;

  // In place: the path opened as the system resolves it, the way a shell's
  // `>` writes it.
  const auto in_place_by_path = [this, &path]() {
    in_place_ = true;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode_ ? 0600 : 0666);
    return error_ = fd_ < 0 ? errno : 0;
  };
  // In place through the descriptor that proved the file writable.
  const auto in_place_by_fd = [this]() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(old_fd_, -1);
    in_place_ = true;
    if (const int flags = ::fcntl(fd_, F_GETFL); flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return error_ = ::ftruncate(fd_, 0) != 0 ? errno : 0;
  };

  // What the path names, resolved by the system exactly as opening it.
  const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  std::string target = path;
  bool descriptor_link = false;
  if (probe < 0) {
    if (errno != ENOENT) return error_ = errno;
    // A new file, or a dangling link: the file goes where the links lead.
    if (const int err = follow_links(target, descriptor_link)) return error_ = err;
    if (descriptor_link) return in_place_by_path();
  } else {
    struct stat st;
    struct statfs fs;
    const bool known = ::fstat(probe, &st) == 0 && ::fstatfs(probe, &fs) == 0;
    ::close(probe);
    if (!known || !S_ISREG(st.st_mode) || is_kernel_file_system(fs.f_type) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1)
      return in_place_by_path();
    // The process's own file: it must be writable for either way, and the
    // descriptor that shows it is the in-place fallback.
    old_fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (old_fd_ < 0) return error_ = errno;
    existed_ = true;
    struct stat old;
    if (::fstat(old_fd_, &old) != 0 || !S_ISREG(old.st_mode)) return in_place_by_fd();
    old_mode_ = old.st_mode;
    old_gid_ = old.st_gid;
    struct stat at_target;
    if (follow_links(target, descriptor_link) != 0 || descriptor_link ||
        ::lstat(target.c_str(), &at_target) != 0 || at_target.st_dev != old.st_dev || at_target.st_ino != old.st_ino)
      return in_place_by_fd();
  }

  temp_ = temp_name_beside(target);
  fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, existed_ || mode_ ? 0600 : 0666);
  while (fd_ < 0 && errno == EEXIST) {  // someone else's file of that name
    temp_ = temp_name_beside(target);
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, existed_ || mode_ ? 0600 : 0666);
  }
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    if (!temp_refused(err)) return error_ = err;
    return existed_ ? in_place_by_fd() : in_place_by_path();
  }
  target_ = std::move(target);
  if (existed_) {
    // The new file keeps the group (a directory's default or the process's
    // would replace it); where it cannot, the file is written in place.
    struct stat made;
    if (::fstat(fd_, &made) != 0 || (made.st_gid != old_gid_ && ::fchown(fd_, static_cast<uid_t>(-1), old_gid_) != 0))
      return in_place_by_fd();
  }
  return 0;
}

int WholeFileWriter::write(std::string_view bytes) {
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ == 0) error_ = write_all(fd_, bytes);
  return error_;
}

int WholeFileWriter::finish_in_place_from_temp() {
  int err = 0;
  if (::ftruncate(old_fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) err = errno;
  char buf[65536];
  while (err == 0) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    err = write_all(old_fd_, std::string_view(buf, static_cast<size_t>(n)));
  }
  if (err == 0 && mode_ && ::fchmod(old_fd_, *mode_) != 0) err = errno;
  const int old = std::exchange(old_fd_, -1);
  if (const int closed = close_checked(old); err == 0) err = closed;
  in_place_ = true;
  return err;
}

int WholeFileWriter::commit() {
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ != 0) {
    abandon();
    return error_;
  }
  int err = 0;
  if (in_place_) {
    struct stat st;
    if (mode_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::fchmod(fd_, *mode_) != 0)
      err = errno;
    if (const int closed = close_checked(std::exchange(fd_, -1)); err == 0) err = closed;
    return error_ = err;
  }

  if (mode_) {
    if (::fchmod(fd_, *mode_) != 0) err = errno;
  } else if (existed_ && ::fchmod(fd_, old_mode_ & 07777) != 0) {
    err = errno;
  }
  if (err == 0 && existed_) copy_extended_attributes(old_fd_, fd_);
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    err = errno;
    // A file that cannot be renamed over (a mount point) is still written.
    if (existed_ && (err == EBUSY || err == EXDEV)) err = finish_in_place_from_temp();
  } else if (err == 0) {
    temp_.clear();  // it is the file now; its content is on the disk
  }
  abandon();  // the temporary file when it is still there, the descriptors
  return error_ = err;
}

int replace_file_contents(const std::string& path, std::string_view bytes, const WholeFileOptions& options) {
  WholeFileWriter writer;
  if (const int err = writer.open(path, options)) return err;
  if (const int err = writer.write(bytes)) return err;
  return writer.commit();
}

OutcomeStatus replace_file_bytes(const std::string& path, std::string_view bytes, const WholeFileOptions& options) {
  if (const int err = replace_file_contents(path, bytes, options)) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

}  // namespace tovik
