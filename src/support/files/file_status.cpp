/*
 * Wraps POSIX path calls in one pattern: a path holding a NUL is turned away first, and where a
 * number is returned, errno is read before another call can overwrite it.
 */
#include "support/files/file_status.h"

#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/os_error.h"

namespace tovik {

namespace {

// errno means something only after a failure, so success answers 0, not a number left by an
// earlier call.
int errno_of(int rc) { return rc == 0 ? 0 : errno; }

}  // namespace

int file_status(const std::string& path, struct stat& st) {
  if (holds_nul(path)) return kNulInPath;
  return errno_of(::stat(path.c_str(), &st));
}

FileKind file_kind(const std::string& path) {
  struct stat st;
  if (file_status(path, st) != 0) return FileKind::Missing;
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

std::string normalize_source_path(std::string_view path) {
  std::string given(path);
  if (holds_nul(given)) return given;
  // Given a null buffer, realpath allocates the result, which is ours to free.
  char* resolved = ::realpath(given.c_str(), nullptr);
  if (resolved == nullptr) return given;
  std::string canonical(resolved);
  std::free(resolved);
  return canonical;
}

int directory_names(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (holds_nul(path)) return kNulInPath;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  int err = 0;
  for (;;) {
    // readdir gives null both at the end and on a failure, and only a failure sets errno: a stale
    // value would pass for an error.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // After a read error the names gathered so far stay in the list.
  return err;
}

int make_directory(const std::string& path) {
  if (holds_nul(path)) return kNulInPath;
  return errno_of(::mkdir(path.c_str(), 0777));
}

int remove_entry(const std::string& path) {
  if (holds_nul(path)) return kNulInPath;
  return errno_of(::unlink(path.c_str()));
}

int remove_empty_directory(const std::string& path) {
  if (holds_nul(path)) return kNulInPath;
  return errno_of(::rmdir(path.c_str()));
}

int rename_entry(const std::string& from, const std::string& to) {
  // Cut at a NUL, either path would name another entry: "a\0b" would move "a".
  if (holds_nul(from) || holds_nul(to)) return kNulInPath;
  return errno_of(::rename(from.c_str(), to.c_str()));
}

}  // namespace tovik
