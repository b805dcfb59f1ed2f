/*
 * Reads, lists, hashes and copies files for the package code. The inner helpers pass plain error
 * numbers, 0 for success, and the functions above them turn these into message texts. For a copy,
 * copy_dir_recursive creates the destination, collects the directories to leave out, and hands
 * over to TreeCopier, which recurses into directories and gives everything else to copy_file. The
 * first failure ends the copy and leaves what was already copied in place, so cleaning up falls to
 * the caller.
 */
#include "packages/package_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "io/io.h"
#include "packages/locations.h"
#include "support/digest/digest.h"
#include "support/files/file_bytes.h"
#include "support/files/file_status.h"
#include "support/os_error.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Device and inode together identify a directory however its path is spelled, so links and
// relative paths compare equal.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the descriptor to its end 64 KiB at a time, handing each chunk to
// `take` (which gives an error number or 0); the first error number, else 0.
template <class Take>
int read_chunks(int fd, Take take) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost by trying again.
      if (errno == EINTR) continue;
      return errno;
    }
    if (int err = take(std::string_view(buf, static_cast<size_t>(n))); err != 0) return err;
  }
}

// Copies one regular file's bytes and permission bits, replacing dst.
int copy_file(const std::string& src, const std::string& dst) {
  // Non-blocking, so that a FIFO in the tree is refused rather than waited on.
  FdCloser in{open_without_waiting(src.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return errno;
  // The type comes from the open descriptor, so it describes the very file read below even if the
  // path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  const int flags = ::fcntl(in.fd, F_GETFL);
  // Non-blocking mode was wanted for the open alone; the reads expect ordinary blocking.
  if (flags >= 0) ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
  // O_NOFOLLOW makes a link at dst an error instead of writing through it. Mode 0600 keeps a new
  // file private until its final bits are set.
  FdCloser out{::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return errno;
  if (int err = read_chunks(in.fd, [&](std::string_view chunk) { return write_all(out.fd, chunk); }); err != 0)
    return err;
  // fchmod ignores the umask, and the mask drops setuid, setgid and sticky: 04755 becomes 0755.
  if (::fchmod(out.fd, st.st_mode & 0777) != 0) return errno;
  // The exchange leaves -1 behind, so the destructor does not close the descriptor again and an
  // error from closing is still reported.
  return close_checked(std::exchange(out.fd, -1));
}

// Call enter_root once before copy. skip_ stays fixed, while open_ works as a stack that follows
// the recursion.
class TreeCopier {
 public:
  explicit TreeCopier(std::vector<DirId> skip) : skip_(std::move(skip)) {}

  OutcomeStatus copy(const std::string& src, const std::string& dst) {
    if (OutcomeStatus made = make_directories(dst); !made)
      return OutcomeStatus::failure("建不了目录「" + dst + "」：" + made.error());
    std::vector<std::string> names;
    if (int err = directory_names(src, names); err != 0)
      return OutcomeStatus::failure("读不了目录「" + src + "」：" + os_error_text(err));
    for (const std::string& name : names) {
      const std::string from = join_path_text(src, name), to = join_path_text(dst, name);
      struct stat st;
      // stat follows links, so a linked directory is copied as a real one. A dangling link falls
      // through to copy_file, whose failed open ends the copy.
      if (::stat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const DirId id{st.st_dev, st.st_ino};
        // open_ holds only the ancestors, so a link back up the tree is passed over, while a
        // directory reached by two sibling links is copied twice.
        if (std::find(skip_.begin(), skip_.end(), id) != skip_.end() ||
            std::find(open_.begin(), open_.end(), id) != open_.end())
          continue;
        open_.push_back(id);
        OutcomeStatus below = copy(from, to);
        open_.pop_back();
        if (!below) return below;
        continue;
      }
      if (int err = copy_file(from, to); err != 0)
        return OutcomeStatus::failure("复制「" + utf8::decode_lossy(from) + "」失败：" + os_error_text(err));
    }
    return {};
  }

  // Without the root in open_, a link to it from inside would be copied one level deep before the
  // cycle was noticed. A failed stat is left for copy to report when it lists src.
  void enter_root(const std::string& src) {
    struct stat st;
    if (::stat(src.c_str(), &st) == 0) open_.push_back({st.st_dev, st.st_ino});
  }

 private:
  std::vector<DirId> skip_;
  std::vector<DirId> open_;  // the source directories being copied, outermost first
};

}  // namespace

Outcome<std::string> read_utf8_file(const std::string& path) {
  auto text = read_listed_text_file(path);
  if (!text) return Outcome<std::string>::failure(describe_read_error(text.error()));
  return std::move(text.value());
}

Outcome<std::vector<std::string>> list_dir_entry_names(const std::string& dir) {
  std::vector<std::string> names;
  if (int err = directory_names(dir, names); err != 0)
    return Outcome<std::vector<std::string>>::failure(os_error_text(err));
  // A name with invalid bytes comes back altered and may no longer open its entry; TreeCopier
  // works on the raw names.
  for (std::string& n : names) n = utf8::decode_lossy(n);
  return names;
}

Outcome<std::string> sha256_file_hex(const std::string& path) {
  Sha256 hash;
  if (OutcomeStatus read = read_file_blocks(path, [&hash](std::string_view block) { hash.update(block); }); !read)
    return Outcome<std::string>::failure("读不了「" + path + "」：" + read.error());
  const Sha256::Digest digest = hash.finish();
  return bytes_to_lower_hex(digest);
}

OutcomeStatus copy_dir_recursive(const std::string& src, const std::string& dst, std::span<const std::string> skip_dirs) {
  if (OutcomeStatus made = make_directories(dst); !made)
    return OutcomeStatus::failure("建不了目录「" + dst + "」：" + made.error());
  struct stat st;
  if (::stat(dst.c_str(), &st) != 0) return OutcomeStatus::failure("建不了目录「" + dst + "」：" + os_error_text(errno));
  // dst must exist by now to have an inode. Skipping it keeps a destination inside src from being
  // copied into itself.
  std::vector<DirId> skip{{st.st_dev, st.st_ino}};
  for (const std::string& dir : skip_dirs)
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) skip.push_back({st.st_dev, st.st_ino});
  TreeCopier copier(std::move(skip));
  copier.enter_root(src);
  return copier.copy(src, dst);
}

}  // namespace tovik
