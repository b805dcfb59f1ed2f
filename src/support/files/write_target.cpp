/*
 * Answers questions about a write's target by path or by descriptor, keeping no state between
 * calls. follow_links walks a path link by link, and leads_to_appending_descriptor starts from
 * where that walk stops. The path forms of the size-limit and room checks look the file up, pass
 * over what is not a regular file, and hand on to the forms taking numbers or a descriptor.
 */
#include "support/files/write_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/files/file_bytes.h"

namespace tovik {

namespace {

// The system follows at most this many symbolic links for one path.
constexpr int kMaxLinks = 40;

// The target of the symbolic link open as `link_fd` (O_PATH|O_NOFOLLOW),
// whatever its length: the size a link reports is no bound (the
// descriptor links of /proc report 64). 0 or the error number.
int read_link(int link_fd, std::string& target) {
  target.assign(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(link_fd, "", target.data(), target.size());
    if (n < 0) return errno;
    // readlinkat cuts a long target silently, so only a count below the buffer's size proves it
    // whole: 256 bytes in a buffer of 256 mean another try with 512.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return 0;
    }
    if (target.size() > (size_t{1} << 20)) return ENAMETOOLONG;
    target.assign(target.size() * 2, '\0');
  }
}

}  // namespace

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

int follow_links(std::string& path, bool& descriptor_link) {
  descriptor_link = false;
  for (int hops = 0;; ++hops) {
    // O_PATH with O_NOFOLLOW opens the link itself, so its type, file system and target all come
    // from one object even if the path changes meanwhile.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;  // missing: the plain path will do
    struct stat st;
    struct statfs fs;
    if (::fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
      ::close(fd);
      return 0;
    }
    // Tested only once the path has proved to be a link again: 40 links and then a file pass, a
    // 41st link fails.
    if (hops == kMaxLinks) {
      ::close(fd);
      return ELOOP;
    }
    // Asked before the target is read, since a descriptor link may read as "pipe:[5]", which is no
    // path.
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
      // A relative target counts from the link's own directory: "a/b" leading to "../c" becomes
      // "a/../c".
      const size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
  }
}

bool leads_to_appending_descriptor(const std::string& path) {
  std::string link = path;
  bool descriptor_link = false;
  if (follow_links(link, descriptor_link) != 0 || !descriptor_link) return false;
  const size_t slash = link.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string number = link.substr(slash + 1);
  // Nine digits at most fit an int, so std::stoi below cannot throw.
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // The directory of descriptor links must be this process's own, however
  // it was named (/dev/fd, /proc/self/fd, /proc/thread-self/fd).
  char* dir = ::realpath(link.substr(0, slash).c_str(), nullptr);
  if (dir == nullptr) return false;
  const std::string resolved = dir;
  ::free(dir);
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (resolved != own + "/fd" && !(resolved.starts_with(own + "/task/") && resolved.ends_with("/fd"))) return false;
  const int flags = ::fcntl(std::stoi(number), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

bool passes_file_size_limit(uint64_t start, uint64_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  // Subtracting avoids a sum that could wrap, and the first test keeps the difference from going
  // below zero. With a limit of 100, 40 bytes fit from offset 60 but not from 61.
  return size > limit.rlim_cur || start > limit.rlim_cur - size;
}

bool passes_file_size_limit(const std::string& path, uint64_t size, bool appending) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return passes_file_size_limit(appending ? static_cast<uint64_t>(st.st_size) : 0, size);
}

int check_room(int fd, uint64_t size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size <= static_cast<uint64_t>(st.st_size)) return 0;
  // Only the growth is reserved: going from 100 to 250 bytes asks for 150 at offset 100, and
  // FALLOC_FL_KEEP_SIZE leaves the length at 100.
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(size - static_cast<uint64_t>(st.st_size))) ==
      0)
    return 0;
  return errno == ENOSPC || errno == EDQUOT ? errno : 0;
}

int check_room_at(const std::string& path, uint64_t size) {
  struct stat st;
  struct statfs fs;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::statfs(path.c_str(), &fs) != 0 ||
      is_kernel_file_system(fs.f_type))
    return 0;
  const int fd = open_without_waiting(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;  // the write itself says why
  const int err = check_room(fd, size);
  ::close(fd);
  return err;
}

bool own_descriptor_writes(int fd) {
  struct stat file;
  if (::fstat(fd, &file) != 0) return false;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  const int listing = ::dirfd(dir);
  bool writes = false;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long other = std::strtol(entry->d_name, &end, 10);
    // Passes over "." and "..", the descriptor this listing itself uses, and fd.
    if (end == entry->d_name || *end != '\0' || other == listing || other == fd) continue;
    const int flags = ::fcntl(static_cast<int>(other), F_GETFL);
    struct stat st;
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY ||
        ::fstat(static_cast<int>(other), &st) != 0)
      continue;
    // Device and inode together identify the file, so a descriptor opened through another hard
    // link counts too.
    if (st.st_dev == file.st_dev && st.st_ino == file.st_ino) {
      writes = true;
      break;
    }
  }
  ::closedir(dir);
  return writes;
}

bool split_target(const std::string& target, std::string& dir, std::string& base) {
  const size_t slash = target.rfind('/');
  // "/a" gives "/" and "a", a bare "a" gives "." and "a"; "d/" leaves base empty and is refused.
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  base = slash == std::string::npos ? target : target.substr(slash + 1);
  return !base.empty() && base != "." && base != "..";
}

}  // namespace tovik
