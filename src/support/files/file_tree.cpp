#include "support/files/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "support/os_error.h"

namespace tovik {

namespace {

struct NodeId {
  dev_t dev;
  ino_t ino;
  bool operator==(const NodeId&) const = default;
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The split of a path into the directory that holds its last component and
// that component ("." for the current directory). Trailing slashes are
// dropped, so "a/b/" names b inside a.
std::pair<std::string, std::string> split_last(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return {".", path.substr(0, end)};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1, end - slash - 1)};
}

class TreeRemover {
 public:
  // Unlinks every non-directory of the directory open as fd and gives the
  // name of one subdirectory still to enter, if any. A subdirectory met
  // before that could not be emptied (`stuck_`) is passed over.
  std::optional<std::string> clear_files(int fd) {
    const int listing_fd = ::openat(fd, ".", kDirFlags);
    if (listing_fd < 0) {
      note(errno);
      return std::nullopt;
    }
    DIR* d = ::fdopendir(listing_fd);
    if (!d) {
      note(errno);
      ::close(listing_fd);
      return std::nullopt;
    }
    std::optional<std::string> subdir;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) note(errno);
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (!subdir && std::find(stuck_.begin(), stuck_.end(), NodeId{st.st_dev, st.st_ino}) == stuck_.end())
          subdir.emplace(name);
        continue;
      }
      if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) note(errno);
    }
    ::closedir(d);
    return subdir;
  }

  // Empties and removes the directory `name` inside parent_fd.
  void remove_directory(int parent_fd, const std::string& name) {
    int fd = ::openat(parent_fd, name.c_str(), kDirFlags);
    if (fd < 0) {
      note(errno);
      return;
    }
    std::vector<std::string> below;  // names from `name` down to the directory open as fd
    for (;;) {
      if (std::optional<std::string> sub = clear_files(fd)) {
        const int next = ::openat(fd, sub->c_str(), kDirFlags);
        if (next >= 0) {
          ::close(fd);
          fd = next;
          below.push_back(std::move(*sub));
        } else {
          note(errno);
          mark_stuck(fd, *sub);
        }
        continue;
      }
      if (below.empty()) break;
      // Everything left here is stuck: climb out and remove this directory.
      const int up = ::openat(fd, "..", kDirFlags);
      ::close(fd);
      if (up < 0) {
        note(errno);
        return;
      }
      fd = up;
      if (::unlinkat(fd, below.back().c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        note(errno);
        mark_stuck(fd, below.back());
      }
      below.pop_back();
    }
    ::close(fd);
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) note(errno);
  }

  int first_error() const noexcept { return first_error_; }

 private:
  void note(int err) noexcept {
    if (first_error_ == 0) first_error_ = err;
  }
  void mark_stuck(int fd, const std::string& name) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) stuck_.push_back({st.st_dev, st.st_ino});
  }

  std::vector<NodeId> stuck_;
  int first_error_ = 0;
};

}  // namespace

OutcomeStatus remove_tree(const std::string& path) {
  // The system would remove the tree of the path's part before the NUL.
  if (holds_nul(path)) return OutcomeStatus::failure(os_error_text(kNulInPath));
  if (path.empty()) return OutcomeStatus::failure(os_error_text(ENOENT));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return OutcomeStatus::failure(os_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OutcomeStatus::failure(os_error_text(errno));
    return {};
  }
  const auto [parent, name] = split_last(path);
  if (name.empty() || name == "." || name == "..") return OutcomeStatus::failure(os_error_text(EINVAL));
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return OutcomeStatus::failure(os_error_text(errno));
  TreeRemover remover;
  remover.remove_directory(parent_fd, name);
  ::close(parent_fd);
  if (remover.first_error() != 0) return OutcomeStatus::failure(os_error_text(remover.first_error()));
  return {};
}

}  // namespace tovik
