/*
 * Unpacks archive entries below a target directory, and gathers the files of a directory tree for
 * packing. Extraction checks the entries as a set, opens the target once, then takes the entries
 * in order: each path is walked one component at a time from that descriptor, and a file is opened
 * relative to the last directory reached. The walk returns a failure value instead of a message
 * because its two callers word it differently. Packing is one recursive walk behind both public
 * forms, which appends to a shared output vector and keeps a stack of the directories it is
 * currently inside.
 */
#include "support/archive/zip_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "support/files/file_bytes.h"
#include "support/files/file_status.h"
#include "support/files/path_text.h"
#include "support/os_error.h"
#include "support/process/script_output.h"
#include "support/text/int_text.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  // A value of -1 means that nothing is owned, which is also the state a moved-from object is left
  // in.
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      // The descriptor held so far is closed before the new one is taken over. Without the
      // self-check, a self-move would close the descriptor it should keep.
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now; the error number of a failed close (EINTR is not one), else 0.
  int close() noexcept { return close_checked(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Compares whole components, so "a/../b" is refused while "a..b" passes.
bool escapes_target(std::string_view name) {
  if (!name.empty() && name.front() == '/') return true;
  size_t start = 0;
  // The bound is inclusive so that the piece after the last '/' is looked at too. For "a/.." the
  // second round starts at 2, takes ".." and returns true; otherwise the last round sets start to
  // size + 1, which ends the loop.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

// Why one step of the walk below the target failed.
struct StepFailure {
  bool through_link = false;  // a component is a symbolic link
  int err = 0;                // otherwise the error number
};

// Walks from the target into the directories of `parts`, creating missing
// ones, without following symbolic links. `walked` receives the path of the
// component where the walk stopped (for the message).
std::optional<StepFailure> enter_directories(int target_fd, const std::vector<std::string_view>& parts,
                                             const std::string& target, Fd& dir, std::string& walked) {
  // A duplicate, because dir is closed and replaced at every step while target_fd must stay open
  // for the entries that follow. With no parts, dir is the target itself.
  dir = Fd(::fcntl(target_fd, F_DUPFD_CLOEXEC, 0));
  if (!dir.valid()) return StepFailure{false, errno};
  walked = target;
  for (std::string_view part : parts) {
    const std::string component(part);
    walked += '/';
    walked += component;
    struct stat st;
    if (::fstatat(dir.get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return StepFailure{true, 0};
    } else if (errno == ENOENT) {
      // EEXIST is tolerated because the directory may have appeared since the check; the open
      // below decides whether what is there can be entered.
      if (::mkdirat(dir.get(), component.c_str(), 0777) != 0 && errno != EEXIST) return StepFailure{false, errno};
    } else {
      return StepFailure{false, errno};
    }
    // An existing regular file gets past the check above and fails here, since O_DIRECTORY accepts
    // directories only.
    Fd next(::openat(dir.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      // A link put there since the check above is refused all the same.
      if (errno == ELOOP) return StepFailure{true, 0};
      return StepFailure{false, errno};
    }
    // Closes the parent. The next component is resolved against the descriptor now held, so
    // renaming or replacing a path already walked does not redirect it.
    dir = std::move(next);
  }
  return std::nullopt;
}

// Makes a NUL visible: a name of 'a', NUL, 'b' is shown as the four characters a\0b.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

OutcomeStatus link_refusal(const ZipEntry& entry, const std::string& link_path) {
  return OutcomeStatus::failure("条目「" + entry.name + "」要经过目标目录里的符号链接「" + link_path + "」，拒绝解压");
}

// Failures have a fixed precedence: a link among the parents, then an entry that does not extract,
// then a parent that could not be entered, then the file itself.
OutcomeStatus write_entry_file(int target_fd, const std::string& target, const ZipEntry& entry,
                               std::string_view archive, size_t max_entry_size) {
  const std::string out_path = target + "/" + entry.name;
  std::vector<std::string_view> parts = path_components(entry.name);
  if (parts.empty()) {
    // The name names the target itself (such as "" or "."): there is no file to write.
    Outcome<std::string> content = extract_zip_entry(archive, entry, max_entry_size);
    if (!content) return OutcomeStatus::failure(content.error());
    return OutcomeStatus::failure("写「" + out_path + "」失败：" + os_error_text(EISDIR));
  }
  const std::string file_name(parts.back());
  parts.pop_back();

  Fd dir;
  std::string walked;
  // A parent that cannot be created is reported by the write below.
  std::optional<StepFailure> parent = enter_directories(target_fd, parts, target, dir, walked);
  if (parent && parent->through_link) return link_refusal(entry, walked);

  // The whole content is extracted and its CRC checked before the file is opened, so a damaged
  // entry does not truncate an existing file.
  Outcome<std::string> content = extract_zip_entry(archive, entry, max_entry_size);
  if (!content) return OutcomeStatus::failure(content.error());
  if (parent) return OutcomeStatus::failure("写「" + out_path + "」失败：" + os_error_text(parent->err));

  struct stat st;
  if (::fstatat(dir.get(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return link_refusal(entry, walked + "/" + file_name);
    // A file the standard streams are open on gets what was printed before
    // it is truncated.
    if (const int err = clear_way_for_write(st))
      return OutcomeStatus::failure("写「" + out_path + "」失败：" + os_error_text(err));
  }
  // O_NOFOLLOW covers a link that appears after the check above; the open then fails with ELOOP
  // and is reported as a link.
  Fd file(::openat(dir.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) {
    if (errno == ELOOP) return link_refusal(entry, walked + "/" + file_name);
    return OutcomeStatus::failure("写「" + out_path + "」失败：" + os_error_text(errno));
  }
  int err = write_all(file.get(), content.value());
  // The close runs even after a failed write, but its error counts only if the write succeeded, so
  // the first cause is the one reported.
  if (int closed = file.close(); err == 0) err = closed;
  if (err != 0) return OutcomeStatus::failure("写「" + out_path + "」失败：" + os_error_text(err));
  return {};
}

}  // namespace

OutcomeStatus check_zip_extraction(std::string_view archive, const std::vector<ZipEntry>& entries, uint64_t max_total) {
  if (OutcomeStatus apart = check_zip_entries_apart(archive, entries); !apart) return apart;
  uint64_t declared = 0;
  for (const ZipEntry& entry : entries) {
    // Directory entries are left out because extraction never unpacks their data. The sizes are
    // 32-bit, so the 64-bit sum cannot wrap below 2^32 entries.
    if (!entry.name.ends_with('/')) declared += entry.uncompressed_size;
  }
  // A total equal to the limit passes: with the default of 4 GiB, four files of 1 GiB are accepted
  // and a further byte is refused.
  if (declared > max_total)
    return OutcomeStatus::failure("压缩包里的文件解压后共 " + byte_size_text(declared) + "，超过了一次解压 " +
                                  byte_size_text(max_total) + " 的上限，拒绝解压");
  return {};
}

OutcomeStatus extract_zip_to_directory(std::string_view archive, const std::vector<ZipEntry>& entries,
                                       const std::string& target, size_t max_entry_size, uint64_t max_total) {
  if (OutcomeStatus bounded = check_zip_extraction(archive, entries, max_total); !bounded) return bounded;
  if (OutcomeStatus made = make_directories(target); !made)
    return OutcomeStatus::failure("创建目录「" + target + "」失败：" + made.error());
  Fd target_fd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target_fd.valid()) return OutcomeStatus::failure("创建目录「" + target + "」失败：" + os_error_text(errno));

  for (const ZipEntry& entry : entries) {
    // Must come before any system call, which takes a C string and would end the name at the NUL,
    // creating a different file from the one named.
    if (entry.name.find('\0') != std::string::npos)
      return OutcomeStatus::failure("条目「" + shown_name(entry.name) + "」的名字里有空字符，拒绝解压");
    if (escapes_target(entry.name))
      return OutcomeStatus::failure("条目「" + entry.name + "」会写到目标目录之外，拒绝解压");
    if (!entry.name.empty() && entry.name.back() == '/') {
      Fd dir;
      std::string walked;
      if (std::optional<StepFailure> f = enter_directories(target_fd.get(), path_components(entry.name), target, dir, walked)) {
        if (f->through_link) return link_refusal(entry, walked);
        return OutcomeStatus::failure("创建目录失败：" + os_error_text(f->err));
      }
      continue;
    }
    if (OutcomeStatus written = write_entry_file(target_fd.get(), target, entry, archive, max_entry_size); !written)
      return written;
  }
  return {};
}

namespace {

// Device and inode together identify a directory whatever path or link led to it, which comparing
// paths would not.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// Walks one directory; a failure to list one is reported only when strict.
OutcomeStatus collect_below(const std::string& dir, const std::string& prefix, const DirectoryFilter& filter,
                            bool strict, std::vector<DirId>& open_dirs, std::vector<PackFile>& out) {
  std::vector<std::string> names;
  if (const int err = directory_names(dir, names); err != 0 && strict)
    return OutcomeStatus::failure("读不了目录「" + utf8::decode_lossy(dir) + "」：" + os_error_text(err));
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned: byte order
  for (const std::string& raw : names) {
    std::string path = dir.ends_with('/') ? dir + raw : dir + "/" + raw;
    const std::string shown = utf8::decode_lossy(raw);
    struct stat st;
    // stat follows links, so a linked directory is entered. Anything else, including a name whose
    // stat fails such as a dangling link, goes on to the file test.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (filter.enter_directory && !filter.enter_directory(shown)) continue;
      const DirId id{st.st_dev, st.st_ino};
      // Only directories above this one are on the stack, so two sibling links to the same
      // directory are both walked, while a link back to a parent is skipped.
      if (std::find(open_dirs.begin(), open_dirs.end(), id) != open_dirs.end()) continue;  // a link cycle
      open_dirs.push_back(id);
      OutcomeStatus below = collect_below(path, prefix + "/" + shown, filter, strict, open_dirs, out);
      // Popped before the result is looked at, so the stack matches the current depth on either
      // way out.
      open_dirs.pop_back();
      if (!below) return below;
      continue;
    }
    if (filter.keep_file && !filter.keep_file(shown)) continue;
    out.push_back({std::move(path), prefix + "/" + shown});
  }
  return {};
}

OutcomeStatus collect_from(const std::string& dir, const std::string& prefix, const DirectoryFilter& filter,
                           bool strict, std::vector<PackFile>& out) {
  std::vector<DirId> open_dirs;
  struct stat st;
  // The starting directory goes on the stack as well; otherwise a link back to it would have its
  // files recorded a second time.
  if (::stat(dir.c_str(), &st) == 0) open_dirs.push_back({st.st_dev, st.st_ino});
  return collect_below(dir, prefix, filter, strict, open_dirs, out);
}

}  // namespace

// Nothing is lost by dropping the status, since the walk returns a failure only when strict.
void collect_directory_files(const std::string& dir, const std::string& prefix, std::vector<PackFile>& out) {
  (void)collect_from(dir, prefix, DirectoryFilter{}, false, out);
}

OutcomeStatus collect_directory_files(const std::string& dir, const std::string& prefix, const DirectoryFilter& filter,
                                      std::vector<PackFile>& out) {
  return collect_from(dir, prefix, filter, true, out);
}

}  // namespace tovik
