// Private temporary directories of the package manager.
//
// The system temporary directory is shared with every other user, so a
// name there must be neither predictable nor taken over: each directory is
// made by mkdtemp, which creates it exclusively with owner-only permissions
// (0700) under a name that ends in six random characters. The name still
// tells where it came from: the system temporary directory (TMPDIR when set
// and not empty, else /tmp), the caller's prefix, the process id, '-', the
// value of a process-wide counter, '-' and the random part, as in
// /tmp/tovik-pkg-4711-0-Xq3ZpA.
//
// The counter is the package manager's only process-wide state: one atomic
// 64-bit value that starts at 0 and grows by one per directory attempted.
#pragma once

#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

// TMPDIR when set and not empty, else "/tmp".
std::string system_temp_dir();

// Creates a fresh directory under parent named prefix + pid + "-" + counter
// + "-" + six random characters; the reason of a failure otherwise.
Outcome<std::string> create_private_directory(const std::string& parent, std::string_view prefix);

// create_private_directory in the system temporary directory.
inline Outcome<std::string> create_temp_directory(std::string_view prefix) {
  return create_private_directory(system_temp_dir(), prefix);
}

}  // namespace tovik
