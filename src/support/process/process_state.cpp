/*
 * Runs the C library's environment, directory and local-time calls under one mutex. Names and
 * paths are checked and copied into terminated strings before the lock is taken, and results are
 * copied out before it is released. The mutex is not recursive, so a thread that holds
 * lock_process_state() must not call the other public functions.
 */
#include "support/process/process_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tovik {

namespace {

std::mutex& process_state_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller holds the lock. The buffer doubles on ERANGE: a 600-byte path fails at 256 and 512
// and fits at 1024. On failure `out` is left as it was.
int getcwd_unlocked(std::string& out) {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      out.assign(buf.data());
      return 0;
    }
    if (errno != ERANGE) return errno;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::unique_lock<std::mutex> lock_process_state() { return std::unique_lock<std::mutex>(process_state_mutex()); }

std::optional<std::string> env_get(std::string_view name) {
  if (name.empty() || holds_nul(name) || name.find('=') != std::string_view::npos) return std::nullopt;
  const std::string key(name);
  const auto lock = lock_process_state();
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied while the lock is held, since a later setenv may overwrite or free what `value` points
  // at.
  return std::string(value);
}

int env_set(std::string_view name, std::string_view value) {
  if (name.empty() || holds_nul(name) || name.find('=') != std::string_view::npos || holds_nul(value)) return EINVAL;
  const std::string key(name), text(value);
  const auto lock = lock_process_state();
  return ::setenv(key.c_str(), text.c_str(), 1) == 0 ? 0 : errno;
}

int current_directory(std::string& out) {
  const auto lock = lock_process_state();
  return getcwd_unlocked(out);
}

DirectoryChange change_directory(std::string_view path) {
  using Outcome = DirectoryChange::Outcome;
  DirectoryChange change;
  auto fail = [&change](Outcome outcome, int error) {
    change.outcome = outcome;
    change.error = error;
    return change;
  };
  // c_str() would end at the NUL, so "a\0b" would change to "a".
  if (holds_nul(path)) return fail(Outcome::NotDirectory, 0);
  const std::string p(path);
  const auto lock = lock_process_state();
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(Outcome::NotDirectory, 0);
  if (::chdir(p.c_str()) != 0) return fail(Outcome::ChangeFailed, errno);
  // The change has already taken effect here and is not undone, so ReadBackFailed leaves the
  // process in the new directory.
  if (const int err = getcwd_unlocked(change.directory)) return fail(Outcome::ReadBackFailed, err);
  return change;
}

bool local_time(std::time_t seconds, std::tm& out) {
  const auto lock = lock_process_state();
  // localtime_r alone reads TZ only once per process; tzset picks up a
  // variable changed since.
  ::tzset();
  return ::localtime_r(&seconds, &out) != nullptr;
}

}  // namespace tovik
