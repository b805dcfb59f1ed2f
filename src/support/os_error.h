// The wording of operating-system failures in messages: the C library's
// description of an error number, then " (os error N)". One source for every
// message that reports a failed system call.
#pragma once

#include <string>

namespace tovik {

// strerror's text followed by " (os error N)".
std::string os_error_text(int err);

}  // namespace tovik
