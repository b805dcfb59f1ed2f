// The wording of operating-system failures in messages: the C library's
// description of an error number, then " (os error N)". One source for every
// message that reports a failed system call.
#pragma once

#include <string>

namespace tovik {

// The pseudo error number of a path that holds a NUL byte: the system could
// not be asked about such a path (the byte would cut it short), so the call
// is never made and this number stands for its failure.
inline constexpr int kNulInPath = -1;

// strerror's text followed by " (os error N)"; for kNulInPath, "file name
// contained an unexpected NUL byte".
std::string os_error_text(int err);

}  // namespace tovik
