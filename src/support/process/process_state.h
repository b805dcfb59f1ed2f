// The process-wide state that the C library keeps without a guard of its
// own: the environment, the working directory, and the time-zone data that
// localtime_r loads from TZ. A command takes the first two with it when it
// starts, so its start reads them too.
//
// One mutex serialises all of it: reading or changing a variable, changing
// or reading the directory, converting a clock reading to local time, and
// the start of a command, which holds it only while it copies the
// environment and PATH and clones the command's keeper, which takes the
// working directory with it (call_keeper.h). So a thread that sets a
// variable never races one that reads the environment, converts a local
// time or starts a command, and a command starts with the environment and
// the directory of one moment. The keeper and the command read only those
// copies: nothing holds the lock while a command starts, runs or ends, and
// a local time or a variable is never held up by one. The lock is held for
// the copies and the system calls alone; nothing waits or sleeps while
// holding it. Code elsewhere must reach this state only through these
// functions.
//
// Failures are error numbers (errno values, 0 for success); os_error_text
// turns one into the message form the library shows.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/os_error.h"

namespace tovik {

// Holds the process-state lock for its lifetime.
[[nodiscard]] std::unique_lock<std::mutex> lock_process_state();

// The variable's value as raw bytes; none when it is unset or the name
// cannot be one (empty, or holding "=" or NUL).
std::optional<std::string> env_get(std::string_view name);

// Sets the variable for this process and every child started afterwards;
// EINVAL when the name is empty or holds "=" or NUL, or the value holds NUL.
int env_set(std::string_view name, std::string_view value);

// The working directory as an absolute path, or the error number.
int current_directory(std::string& out);

// Changes the working directory to `path` (which must be a directory,
// symbolic links followed) and reads it back, all under one hold of the lock.
struct DirectoryChange {
  enum class Outcome { Changed, NotDirectory, ChangeFailed, ReadBackFailed } outcome = Outcome::Changed;
  int error = 0;          // ChangeFailed, ReadBackFailed
  std::string directory;  // Changed: the new working directory
};
DirectoryChange change_directory(std::string_view path);

// localtime_r of `seconds` under the lock, in the time zone TZ names now;
// false when the C library cannot convert it (a year beyond its int).
bool local_time(std::time_t seconds, std::tm& out);

}  // namespace tovik
