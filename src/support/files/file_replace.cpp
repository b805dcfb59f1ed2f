#include "support/files/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "support/cancel.h"
#include "support/files/file_bytes.h"
#include "support/files/partial_files.h"
#include "support/files/write_target.h"
#include "support/os_error.h"
#include "support/process/script_output.h"

namespace tovik {

namespace {

// How many times a writer looks at what a path names while the name keeps
// passing to other files (other writers' renames) before it gives up
// replacing the file and keeps it in place.
constexpr int kLooks = 8;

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

// Failures to link an anonymous file that say there is no way to name it
// here (no /proc and no right to link a descriptor, a directory that is no
// longer writable): its content is written in place instead.
bool cannot_link(int err) { return err == ENOENT || err == EPERM || err == EACCES || err == EXDEV || err == ENOTDIR; }

}  // namespace

WholeFileWriter::~WholeFileWriter() { abandon(); }

void WholeFileWriter::abandon() noexcept {
  give_up_lease();
  unname_partial_file(slot_);
  if (slot_ >= 0) release_partial_slot(std::exchange(slot_, -1));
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
  if (old_unreadable_ || !take_partial_lease(slot_, old_fd_, writer_holds)) return false;
  leased_ = true;
  return true;
}

void WholeFileWriter::give_up_lease() noexcept {
  if (!leased_) return;
  give_up_partial_lease(slot_, old_fd_);
  leased_ = false;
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
  slot_ = claim_partial_slot();
  if (slot_ < 0) return -1;
  const mode_t permissions = existed_ || mode_ ? 0600 : 0666;
  fd_ = anonymous_partial_files() ? ::openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, permissions) : -1;
  if (fd_ >= 0) {
    anonymous_ = true;
    return 0;
  }
  if (anonymous_partial_files() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return temp_refused(errno) ? -1 : errno;
  if (const int err = create_named_partial_file(slot_, dir_fd_, base_, permissions, fd_)) {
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
  if (anonymous_ && !existed_) {
    const int err = link_partial_file(slot_, fd_, dir_fd_, base_.c_str());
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
    if (const int err = name_anonymous_partial_file(slot_, dir_fd_, base_, fd_)) {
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
      unname_partial_file(slot_);
      return copy_into_target();
    }
  }
  // -1 when a writer opened the old file meanwhile.
  const int err = rename_partial_file(slot_, base_.c_str(), leased_ ? old_fd_ : -1);
  give_up_lease();
  // Someone writes the old file, or it cannot be renamed over (a mount
  // point): it is still written.
  if (existed_ && (err == -1 || err == EBUSY || err == EXDEV)) {
    unname_partial_file(slot_);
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

}  // namespace tovik
