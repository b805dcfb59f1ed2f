// The wording of operating-system failures in messages: the C library's
// description of an error number, then " (os error N)". One source for every
// message that reports a failed system call.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Whether a text holds a NUL byte: as a C string the system would read it
// cut short there, so such a path, name or value is never handed over.
inline bool holds_nul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

// The pseudo error number of a path that holds a NUL byte: the system could
// not be asked about such a path, so the call is never made and this number
// stands for its failure; kNulInPathText is its wording.
inline constexpr int kNulInPath = -1;
inline constexpr std::string_view kNulInPathText = "file name contained an unexpected NUL byte";

// strerror's text followed by " (os error N)"; for kNulInPath, kNulInPathText.
std::string os_error_text(int err);

}  // namespace tovik
