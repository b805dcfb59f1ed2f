/*
 * Copies a text in one pass, turning its line ends into LF.
 */
#include "support/line_ends.h"

namespace tovik {

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r') {
      out += c;
      continue;
    }
    out += '\n';
    // Skips the pair's LF, so CR LF CR gives two LFs.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace tovik
