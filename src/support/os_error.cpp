#include "support/os_error.h"

#include <cstring>

namespace tovik {

std::string os_error_text(int err) {
  if (err == kNulInPath) return std::string(kNulInPathText);
  if (err == kNotRegularFile) return std::string(kNotRegularFileText);
  if (err == kNoSelfProgram) return std::string(kNoSelfProgramText);
  if (err == kStandardStreamReserved) return std::string(kStandardStreamReservedText);
  char buf[256];
  // The GNU strerror_r returns the text, which need not be in buf.
  std::string text = ::strerror_r(err, buf, sizeof buf);
  text += " (os error ";
  text += std::to_string(err);
  text += ')';
  return text;
}

}  // namespace tovik
