#include "support/files/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "support/cancel.h"
#include "support/files/file_bytes.h"
#include "support/os_error.h"
#include "support/process/end_signals.h"
#include "support/process/script_output.h"

namespace tovik {

namespace {

// The system follows at most this many symbolic links for one path.
constexpr int kMaxLinks = 40;

// How many times a writer looks at what a path names while the name keeps
// passing to other files (other writers' renames) before it gives up
// replacing the file and keeps it in place.
constexpr int kLooks = 8;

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

// Whether the path leads, through its links, to one of this process's own
// descriptors that was opened for appending (standard output under a
// shell's `>>`): writing it through the path then appends as well, so what
// the file held before the run is not truncated away.
bool leads_to_appending_descriptor(const std::string& path) {
  std::string link = path;
  bool descriptor_link = false;
  if (follow_links(link, descriptor_link) != 0 || !descriptor_link) return false;
  const size_t slash = link.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string number = link.substr(slash + 1);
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

// Whether writing `size` bytes from offset `start` of a regular file would
// pass the process's file-size limit.
bool passes_file_size_limit(uint64_t start, uint64_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return size > limit.rlim_cur || start > limit.rlim_cur - size;
}

// The same for the regular file at path, written from its start (or its
// end when appending). Checked before a file written straight is
// truncated: a write that must fail leaves the old content.
bool passes_file_size_limit(const std::string& path, uint64_t size, bool appending) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return passes_file_size_limit(appending ? static_cast<uint64_t>(st.st_size) : 0, size);
}

// Whether the regular file open as `fd` has room to be rewritten with
// `size` bytes, asked before it is truncated: the blocks past its current
// end are reserved (and given back by the truncation that follows), so a
// full disk or quota refuses the write while the old content is still
// there. 0, ENOSPC or EDQUOT; a file system that cannot reserve is let be.
int check_room(int fd, uint64_t size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size <= static_cast<uint64_t>(st.st_size)) return 0;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(size - static_cast<uint64_t>(st.st_size))) ==
      0)
    return 0;
  return errno == ENOSPC || errno == EDQUOT ? errno : 0;
}

// The same for the regular file at path, opened for the question alone;
// anything else (a device, a pipe, a kernel file, a missing file) is let be.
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

// Names for temporary files, unique within the process; O_EXCL makes them
// unique against everyone else. The name says what the file is, should a
// killed process leave one behind.
constexpr std::string_view kPartialMark = ".tovik-partial-";

std::string temp_name_for(const std::string& base) {
  static std::atomic<unsigned> counter{0};
  std::string name(1, '.');
  name.append(base, 0, 200);  // short enough that the suffix keeps the name within the system's limit
  name += kPartialMark;
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter++);
  return name;
}

// Failures to make a file beside the target that leave writing it in place
// (a directory the process may not write to, a kernel file system).
bool temp_refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR || err == EINVAL ||
         err == ENAMETOOLONG;
}

// Copies the extended attributes it can (ACLs among them) from one file to
// another; what cannot be copied is left. A descriptor opened by its path
// alone (O_PATH) answers no attribute calls; its link in /proc does.
void copy_extended_attributes(int from, int to) {
  const bool by_path = (::fcntl(from, F_GETFL) & O_PATH) != 0;
  const std::string link = "/proc/self/fd/" + std::to_string(from);
  const auto list = [&](char* names, size_t size) {
    return by_path ? ::listxattr(link.c_str(), names, size) : ::flistxattr(from, names, size);
  };
  const auto get = [&](const char* name, void* value, size_t size) {
    return by_path ? ::getxattr(link.c_str(), name, value, size) : ::fgetxattr(from, name, value, size);
  };
  const ssize_t size = list(nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t got = list(names.data(), names.size());
  if (got <= 0) return;
  names.resize(static_cast<size_t>(got));
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::char_traits<char>::length(name) + 1;
    // Privileges granted to the old content never pass to the new one.
    if (std::strcmp(name, "security.capability") == 0) continue;
    const ssize_t length = get(name, nullptr, 0);
    if (length < 0) continue;
    value.assign(static_cast<size_t>(length), '\0');
    const ssize_t read = get(name, value.data(), value.size());
    if (read < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(read), 0);
  }
}

int close_checked(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

// ---- the table of leases and names --------------------------------------
//
// One slot for each write under way with a lease or a temporary file. A
// signal handler reads it without a lock: `named` says that dir_fd and name
// hold a file on the disk, `lease_fd` a descriptor holding a lease. The
// writer changes the name under the slot's lock, and so does the deadline's
// clean-up from another thread; the handler never takes it (it may run on
// the writer's own thread, inside the lock).
struct PartialSlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> lock{false};
  std::atomic<bool> named{false};
  std::atomic<int> dir_fd{-1};
  char name[NAME_MAX + 1] = {};
  std::atomic<int> lease_fd{-1};
  // The cancel signal of the run the write belongs to (none outside a run).
  const CancelSignal* owner = nullptr;
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read from a signal handler");

PartialSlot partial_slots[kPartialSlots];

std::atomic<bool> anonymous_allowed{true};
std::atomic<bool> leases_asked{true};

// Whether another of this process's own descriptors has the file open as
// `fd` open for writing (a 打开 handle, standard output under `>`): the
// writers the process can see where the system grants no lease. False
// where /proc/self/fd cannot be read.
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
    if (end == entry->d_name || *end != '\0' || other == listing || other == fd) continue;
    const int flags = ::fcntl(static_cast<int>(other), F_GETFL);
    struct stat st;
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY ||
        ::fstat(static_cast<int>(other), &st) != 0)
      continue;
    if (st.st_dev == file.st_dev && st.st_ino == file.st_ino) {
      writes = true;
      break;
    }
  }
  ::closedir(dir);
  return writes;
}

// Copies `size` bytes from the start of `in` to `out` at its offset: in
// the kernel where it can, else through a buffer. 0 or the error number.
int copy_from_start(int in, int out, uint64_t size) {
  loff_t from = 0;
  while (size > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 30));
    const ssize_t n = ::copy_file_range(in, &from, out, nullptr, piece, 0);
    if (n > 0) {
      size -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return errno;
    break;  // not between these two files: through a buffer
  }
  char buf[65536];
  while (size > 0) {
    const ssize_t n = ::pread(in, buf, static_cast<size_t>(std::min<uint64_t>(size, sizeof buf)), from);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int err = write_all(out, std::string_view(buf, static_cast<size_t>(n)))) return err;
    from += n;
    size -= static_cast<uint64_t>(n);
  }
  return 0;
}

class SlotLock {
 public:
  explicit SlotLock(PartialSlot& slot) noexcept : slot_(slot) {
    while (slot_.lock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SlotLock() { slot_.lock.store(false, std::memory_order_release); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  PartialSlot& slot_;
};

int claim_slot() noexcept {
  for (size_t i = 0; i < kPartialSlots; ++i) {
    PartialSlot& slot = partial_slots[i];
    bool free = false;
    if (!slot.taken.compare_exchange_strong(free, true)) continue;
    SlotLock lock(slot);
    slot.owner = current_cancel_signal();
    return static_cast<int>(i);
  }
  return -1;
}

void release_slot(int index) noexcept {
  PartialSlot& slot = partial_slots[index];
  {
    SlotLock lock(slot);
    slot.owner = nullptr;
    slot.dir_fd.store(-1);
    slot.lease_fd.store(-1);
  }
  slot.taken.store(false);
}

// The break of a lease announced (SIGIO, the default signal of a lease):
// every lease is given up at once, so the opener that broke one waits for
// no write. Which one broke is not told (the signal is not queued, and the
// system falls back to a plain SIGIO when a queued one cannot be sent);
// another write that loses its lease this way is finished in place.
void on_lease_break(int) {
  const int saved_errno = errno;
  for (PartialSlot& slot : partial_slots) {
    if (const int fd = slot.lease_fd.load(); fd >= 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  errno = saved_errno;
}

// Installed before the first lease and kept: SIGIO ends a process by
// default, and it goes to the process, so any thread may take it.
void install_lease_break_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_lease_break;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGIO, &action, nullptr);
  });
}

// Links the anonymous file open as fd to name in dir_fd: 0 or the error
// number. Without the right to link a descriptor itself, through its link
// in /proc.
int link_anonymous(int fd, int dir_fd, const char* name) {
  if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Failures to link an anonymous file that say there is no way to name it
// here (no /proc and no right to link a descriptor, a directory that is no
// longer writable): its content is written in place instead.
bool cannot_link(int err) { return err == ENOENT || err == EPERM || err == EACCES || err == EXDEV || err == ENOTDIR; }

// The target's directory and its name in it; false for a path that names
// no entry of a directory ("dir/", "..").
bool split_target(const std::string& target, std::string& dir, std::string& base) {
  const size_t slash = target.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  base = slash == std::string::npos ? target : target.substr(slash + 1);
  return !base.empty() && base != "." && base != "..";
}

}  // namespace

void remove_partial_files() noexcept {
  const int saved_errno = errno;
  for (PartialSlot& slot : partial_slots) {
    if (slot.named.load(std::memory_order_acquire)) ::unlinkat(slot.dir_fd.load(), slot.name, 0);
  }
  errno = saved_errno;
}

void remove_partial_files_of(const CancelSignal* run) noexcept {
  if (run == nullptr) return;
  // Every slot under its lock: a write that names a file after this looks
  // at its run's signal under the same lock and finds it raised.
  for (PartialSlot& slot : partial_slots) {
    SlotLock lock(slot);
    if (slot.owner != run || !slot.named.load()) continue;
    ::unlinkat(slot.dir_fd.load(), slot.name, 0);
    slot.named.store(false);
  }
}

bool is_partial_file_name(std::string_view name) {
  const size_t mark = name.rfind(kPartialMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark == 0) return false;
  const std::string_view rest = name.substr(mark + kPartialMark.size());
  const size_t dash = rest.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

void set_anonymous_temporary_files(bool allowed) { anonymous_allowed.store(allowed); }

void set_leases_asked(bool asked) { leases_asked.store(asked); }

WholeFileWriter::~WholeFileWriter() { abandon(); }

void WholeFileWriter::abandon() noexcept {
  give_up_lease();
  unname_temporary();
  if (slot_ >= 0) release_slot(std::exchange(slot_, -1));
  for (int* fd : {&fd_, &old_fd_, &dir_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  anonymous_ = false;
  old_unreadable_ = false;
}

// Asks for a read lease on the old file: true when it is held. A refusal
// because a descriptor has the file open for writing sets writer_holds;
// any other (no leases here, none asked for, a file the process may not
// read) leaves it false.
bool WholeFileWriter::take_lease(bool& writer_holds) noexcept {
  writer_holds = false;
  if (!leases_asked.load() || old_unreadable_) return false;
  install_lease_break_handler();
  PartialSlot& slot = partial_slots[slot_];
  // On record before it exists: a break that comes at once finds it.
  slot.lease_fd.store(old_fd_);
  if (::fcntl(old_fd_, F_SETLEASE, F_RDLCK) != 0) {
    writer_holds = errno == EAGAIN;
    slot.lease_fd.store(-1);
    return false;
  }
  leased_ = true;
  return true;
}

void WholeFileWriter::give_up_lease() noexcept {
  if (!leased_) return;
  partial_slots[slot_].lease_fd.store(-1);
  ::fcntl(old_fd_, F_SETLEASE, F_UNLCK);
  leased_ = false;
}

// Whether no writer opened the old file since the lease was taken: a break
// under way (even one whose signal has not been handled yet) shows as a
// lease of another kind.
bool WholeFileWriter::lease_stands() const noexcept { return ::fcntl(old_fd_, F_GETLEASE) == F_RDLCK; }

// Gives the temporary file a name beside the target: a new named file for
// the whole write, or the anonymous one for its rename. 0 or the error
// number; ECANCELED for a run already given up.
int WholeFileWriter::name_temporary(bool for_rename) {
  static const bool cleanup_registered = add_end_signal_cleanup(remove_partial_files);
  (void)cleanup_registered;
  PartialSlot& slot = partial_slots[slot_];
  const mode_t permissions = existed_ || mode_ ? 0600 : 0666;
  for (;;) {
    const std::string name = temp_name_for(base_);
    SlotLock lock(slot);
    if (cancel_requested()) return ECANCELED;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.dir_fd.store(dir_fd_);
    // On record before it exists: a signal that comes meanwhile removes it.
    slot.named.store(true, std::memory_order_release);
    int err = 0;
    if (for_rename) {
      err = link_anonymous(fd_, dir_fd_, slot.name);
    } else {
      fd_ = ::openat(dir_fd_, slot.name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
      if (fd_ < 0) err = errno;
    }
    if (err == 0) return 0;
    slot.named.store(false);
    if (err != EEXIST) return err;  // else someone else's file of that name
  }
}

void WholeFileWriter::unname_temporary() noexcept {
  if (slot_ < 0) return;
  PartialSlot& slot = partial_slots[slot_];
  SlotLock lock(slot);
  if (!slot.named.load()) return;
  ::unlinkat(dir_fd_, slot.name, 0);
  slot.named.store(false);
}

// Written straight: the path opened as the system resolves it, the way a
// shell's `>` writes it (or `>>`, for a descriptor opened to append).
int WholeFileWriter::straight(const std::string& path, bool appending, const WholeFileOptions& options) {
  abandon();
  road_ = Road::Straight;
  if (options.size && !appending) {
    if (const int err = check_room_at(path, *options.size)) return error_ = err;
  }
  const int how = appending ? O_APPEND : O_TRUNC;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC | O_NOCTTY, mode_ ? 0600 : 0666);
  if (fd_ < 0) return error_ = errno;
  return error_ = clear_way_for_write(fd_);
}

// An existing regular file that keeps its inode. With the length unknown,
// the content is gathered beside it first, so that a write that fails
// leaves the old content; with the length known (checked against the
// limit and the room before the truncation), or where nothing can be made
// beside it, the file is written straight.
int WholeFileWriter::keeping_the_file(const std::string& path, const WholeFileOptions& options) {
  abandon();
  existed_ = true;
  if (!options.size) {
    std::string resolved = path;
    bool descriptor_link = false;
    if (follow_links(resolved, descriptor_link) == 0 && !descriptor_link && begin_temporary(resolved) == 0) {
      road_ = Road::Staged;
      target_ = path;
      return error_ = 0;
    }
  }
  return straight(path, false, options);
}

// Makes the temporary file beside `resolved` (a path whose last part is no
// link): opens its directory, claims a slot and creates the file,
// anonymous where the file system allows. 0; -1 where no temporary file
// can be made there (the file is then written in place); else the error
// number.
int WholeFileWriter::begin_temporary(const std::string& resolved) {
  std::string dir;
  if (!split_target(resolved, dir, base_)) return -1;
  dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return temp_refused(errno) ? -1 : errno;
  slot_ = claim_slot();
  if (slot_ < 0) return -1;
  const mode_t permissions = existed_ || mode_ ? 0600 : 0666;
  fd_ = anonymous_allowed.load() ? ::openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, permissions) : -1;
  if (fd_ >= 0) {
    anonymous_ = true;
    return 0;
  }
  if (anonymous_allowed.load() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return temp_refused(errno) ? -1 : errno;
  if (const int err = name_temporary(false)) {
    fd_ = -1;
    return temp_refused(err) ? -1 : err;
  }
  return 0;
}

int WholeFileWriter::open(const std::string& path, const WholeFileOptions& options) {
  abandon();
  error_ = 0;
  road_ = Road::Straight;
  existed_ = false;
  mode_ = options.mode;
  target_ = path;
  if (holds_nul(path)) return error_ = kNulInPath;
  if (path.empty()) return error_ = ENOENT;
  // What the script printed comes before the file is touched (or the
  // write is refused), whichever road it then takes.
  if (const int err = clear_way_for_write_at(path.c_str())) return error_ = err;
  const bool appending = leads_to_appending_descriptor(path);
  if (options.size && passes_file_size_limit(path, *options.size, appending)) return error_ = EFBIG;
  if (appending) return straight(path, true, options);

  // What the path names, resolved by the system exactly as opening it. The
  // name may pass to another file between two looks (another writer's
  // rename): then it is looked at again, a few times.
  for (int look = 1;; ++look) {
    const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    bool descriptor_link = false;
    if (probe < 0) {
      if (errno != ENOENT) return error_ = errno;
      // A new file, or a dangling link: the file goes where the links lead.
      if (const int err = follow_links(target_, descriptor_link)) return error_ = err;
      if (descriptor_link) return straight(path, false, options);
      break;
    }
    struct stat st;
    struct statfs fs;
    const bool known = ::fstat(probe, &st) == 0 && ::fstatfs(probe, &fs) == 0;
    ::close(probe);
    if (!known || !S_ISREG(st.st_mode) || is_kernel_file_system(fs.f_type)) return straight(path, false, options);
    // Either way it must be a file the process may write. Asked without
    // opening it for writing: a descriptor open for writing is what tells
    // a commit (this process's or another's) that someone writes the file.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return error_ = errno;
    if (st.st_nlink == 0 && look < kLooks) continue;  // no longer the file with the name
    if (st.st_uid != ::geteuid() || st.st_nlink != 1) return keeping_the_file(path, options);
    // The process's own file, held open for reading (a reader never stands
    // in the way of a lease), or by its path alone where it may not read it.
    old_fd_ = open_without_waiting(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (old_fd_ < 0 && errno == EACCES) {
      old_fd_ = ::open(path.c_str(), O_PATH | O_CLOEXEC);
      old_unreadable_ = old_fd_ >= 0;
    }
    if (old_fd_ < 0 && errno == ENOENT && look < kLooks) continue;
    if (old_fd_ < 0) return error_ = errno;
    existed_ = true;
    struct stat old;
    if (::fstat(old_fd_, &old) != 0 || !S_ISREG(old.st_mode)) return keeping_the_file(path, options);
    old_mode_ = old.st_mode;
    old_gid_ = old.st_gid;
    struct stat at_target;
    if (follow_links(target_, descriptor_link) == 0 && !descriptor_link && ::lstat(target_.c_str(), &at_target) == 0 &&
        at_target.st_dev == old.st_dev && at_target.st_ino == old.st_ino)
      break;
    if (look == kLooks) return keeping_the_file(path, options);
    ::close(std::exchange(old_fd_, -1));
    old_unreadable_ = existed_ = false;
    target_ = path;
  }

  road_ = Road::Replace;
  if (const int made = begin_temporary(target_); made != 0) {
    if (made > 0) return error_ = made;
    return existed_ ? keeping_the_file(path, options) : straight(path, false, options);
  }
  if (existed_) {
    // The new file keeps the group (a directory's default or the process's
    // would replace it); where it cannot, the old file is kept.
    struct stat made;
    if (::fstat(fd_, &made) != 0 || (made.st_gid != old_gid_ && ::fchown(fd_, static_cast<uid_t>(-1), old_gid_) != 0))
      return keeping_the_file(path, options);
  }
  return 0;
}

int WholeFileWriter::write(std::string_view bytes) {
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ == 0) error_ = write_all(fd_, bytes);
  return error_;
}

// Copies what the temporary file holds into `out`, from the start of both,
// once the file-size limit and the room on the disk are known to let it
// fit: 0 or the error number (those two before `out` is truncated).
int WholeFileWriter::copy_temp_into(int out) {
  struct stat written, st;
  if (::fstat(fd_, &written) != 0 || ::fstat(out, &st) != 0) return errno;
  const uint64_t size = static_cast<uint64_t>(written.st_size);
  const bool regular = S_ISREG(st.st_mode);
  if (regular && passes_file_size_limit(0, size)) return EFBIG;
  if (const int err = check_room(out, size)) return err;
  if (const int err = clear_way_for_write(out)) return err;
  if (regular && ::ftruncate(out, 0) != 0) return errno;
  int err = copy_from_start(fd_, out, size);
  if (err == 0 && mode_ && regular && st.st_uid == ::geteuid() && ::fchmod(out, *mode_) != 0) err = errno;
  return err;
}

// Swaps the descriptor of the finished temporary file for one that only
// reads it, before the file takes the name: a descriptor open for writing
// on the file with the name is what tells another writer's commit that
// someone writes it (and sends that commit in place, under its readers),
// while this write is done with it. Where the file cannot be opened again
// (no /proc), it stays open for writing until the commit ends.
void WholeFileWriter::read_only_temporary() noexcept {
  // Named without allocating: memory may have run out, and nothing may be
  // thrown from here.
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  const int reading = ::open(self, O_RDONLY | O_CLOEXEC);
  if (reading < 0) return;
  ::close(fd_);
  fd_ = reading;
}

// The finished content written into the file itself, which keeps its
// inode: opened by its path now that the content is complete. 0 or the
// error number; ECANCELED, with the old content, for a run given up.
int WholeFileWriter::copy_into_target() {
  give_up_lease();
  road_ = Road::Staged;
  if (cancel_requested()) return ECANCELED;
  const int out = open_without_waiting(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (out < 0) return errno;
  if (const int flags = ::fcntl(out, F_GETFL); flags >= 0) ::fcntl(out, F_SETFL, flags & ~O_NONBLOCK);
  const int copied = copy_temp_into(out);
  const int closed = close_checked(out);
  return copied != 0 ? copied : closed;
}

// The finished temporary file takes the target's name: linked there when
// the file is new and anonymous, else renamed over it (through a name of
// its own first when it is anonymous). An old file that someone holds open
// for writing, or opens in the instant of the rename, is theirs, so it is
// the one written. 0 or the error number.
int WholeFileWriter::put_in_place() {
  PartialSlot& slot = partial_slots[slot_];
  if (anonymous_ && !existed_) {
    int err = 0;
    {
      SlotLock lock(slot);
      if (cancel_requested()) return ECANCELED;
      err = link_anonymous(fd_, dir_fd_, base_.c_str());
    }
    if (err == 0) return 0;
    if (cannot_link(err)) {
      // No way to name it: the new file is written as a shell would.
      const int out = ::openat(dir_fd_, base_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                               mode_ ? 0600 : 0666);
      if (out < 0) return errno;
      road_ = Road::Staged;
      const int copied = copy_temp_into(out);
      const int closed = close_checked(out);
      return copied != 0 ? copied : closed;
    }
    if (err != EEXIST) return err;
    // A file of that name came meanwhile: replaced, as it would have been.
  }
  if (anonymous_) {
    if (const int err = name_temporary(true)) {
      if (existed_ && cannot_link(err)) return copy_into_target();
      return err;
    }
  }
  if (existed_) {
    // Who has the old file open, now that the new content is complete: a
    // writer keeps it (as does a second name given it meanwhile). Where
    // another writer has given the name a new file meanwhile, that file's
    // holders are the ones that count.
    struct stat old;
    if (::fstat(old_fd_, &old) == 0 && old.st_nlink == 0 && !old_unreadable_) {
      int now = ::openat(dir_fd_, base_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      struct stat st;
      if (now >= 0 && ::fstat(now, &st) == 0 && S_ISREG(st.st_mode)) std::swap(now, old_fd_);
      if (now >= 0) ::close(now);
    }
    bool writer_holds = false;
    if ((::fstat(old_fd_, &old) == 0 && old.st_nlink > 1) ||
        (!take_lease(writer_holds) && (writer_holds || own_descriptor_writes(old_fd_)))) {
      unname_temporary();
      return copy_into_target();
    }
  }
  int err = 0;
  {
    SlotLock lock(slot);
    if (cancel_requested() || !slot.named.load()) {
      err = ECANCELED;
    } else if (leased_ && !lease_stands()) {
      err = -1;  // a writer opened the old file meanwhile
    } else if (::renameat(dir_fd_, slot.name, dir_fd_, base_.c_str()) == 0) {
      slot.named.store(false);  // it is the file now; its content is on the disk
    } else {
      err = errno;
    }
  }
  give_up_lease();
  // Someone writes the old file, or it cannot be renamed over (a mount
  // point): it is still written.
  if (existed_ && (err == -1 || err == EBUSY || err == EXDEV)) {
    unname_temporary();
    return copy_into_target();
  }
  return err;
}

int WholeFileWriter::commit() {
  if (error_ == 0 && fd_ < 0) error_ = EBADF;
  if (error_ != 0) {
    abandon();
    return error_;
  }
  int err = 0;
  if (road_ == Road::Straight) {
    struct stat st;
    if (mode_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::fchmod(fd_, *mode_) != 0)
      err = errno;
    if (const int closed = close_checked(std::exchange(fd_, -1)); err == 0) err = closed;
  } else if (road_ == Road::Staged) {
    err = copy_into_target();
  } else {
    if (mode_ || existed_) {
      if (::fchmod(fd_, mode_ ? *mode_ : old_mode_ & 07777) != 0) err = errno;
    }
    if (err == 0 && existed_) {
      copy_extended_attributes(old_fd_, fd_);
      // What the system clears of the old bits when this process truncates
      // a file is what a write in place would have cleared.
      struct stat written;
      if (!mode_ && (old_mode_ & (S_ISUID | S_ISGID)) != 0 &&
          (::fstat(fd_, &written) != 0 || ::ftruncate(fd_, written.st_size) != 0))
        err = errno;
    }
    if (err == 0 && ::fsync(fd_) != 0) err = errno;
    if (err == 0) read_only_temporary();
    if (err == 0) err = put_in_place();
  }
  abandon();  // the temporary file when it still has a name, the lease, the descriptors
  return error_ = err;
}

int replace_file_contents(const std::string& path, std::string_view bytes, const WholeFileOptions& options) {
  WholeFileOptions sized = options;
  sized.size = bytes.size();
  WholeFileWriter writer;
  if (const int err = writer.open(path, sized)) return err;
  if (const int err = writer.write(bytes)) return err;
  return writer.commit();
}

OutcomeStatus replace_file_bytes(const std::string& path, std::string_view bytes, const WholeFileOptions& options) {
  if (const int err = replace_file_contents(path, bytes, options)) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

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
