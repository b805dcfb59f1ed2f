// Character-counted layout of UTF-8 texts: padding a text to a width and
// cutting a text into lines. The text module, its template formatter and
// the file module's line reader share these, so that every width and every
// line break means the same thing everywhere.
//
// Lengths and widths count Unicode scalar values: a Chinese character, an
// ASCII letter and a combining mark each count one; bytes and terminal
// columns play no part. A padded text is never longer than
// kMaxTextResultBytes: asking for more answers none, and callers turn that
// into their own error instead of exhausting memory. Callers that build one
// text from many pieces keep the whole under the same bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The largest text that a width or count from a script may build (2 GiB).
inline constexpr size_t kMaxTextResultBytes = size_t{1} << 31;

// Where the fill characters go when a text is padded.
enum class Align : uint8_t {
  Left,          // the text, then all the fill
  Right,         // all the fill, then the text
  Center,        // half the fill (rounded down) before, the rest after
  CenterByWidth, // as Center, but an odd fill character goes before the text
                 // when the width is odd (abc in 6: one before; ab in 5: two)
  AfterSign,     // a leading + or - first, then the fill, then the rest
};

// The text padded with `fill` (one character's bytes) up to `width`
// characters; a text already that wide comes back unchanged, never cut.
// None when the result would be longer than kMaxTextResultBytes.
std::optional<std::string> pad_to_width(std::string_view text, uint64_t width, std::string_view fill, Align align);
// The same in two steps, for a caller that builds a larger text and checks
// its bound before anything is built: the padded length in bytes, then the
// padded text appended to `out`.
unsigned __int128 padded_size(std::string_view text, uint64_t width, std::string_view fill);
void append_padded(std::string& out, std::string_view text, uint64_t width, std::string_view fill, Align align);

// The lines of a text without their breaks, which are LF, VT, FF, CR,
// U+001C, U+001D, U+001E, U+0085, U+2028 and U+2029 (not U+001F), CR LF
// counting as one. A final break ends the last line
// and starts no new one, so "a\n" is one line and "" none; "\n" is one
// empty line.
std::vector<std::string_view> split_lines_unicode(std::string_view text);

// Hands each of those lines to `line`, in order, with nothing held on the
// way: a caller that counts them first makes its list at its exact length.
// The text is UTF-8, so the breaks are found among its bytes (U+0085 is
// C2 85, U+2028 and U+2029 are E2 80 A8 and E2 80 A9).
template <class Line>
void for_each_line_unicode(std::string_view text, Line&& line) {
  const size_t n = text.size();
  size_t start = 0;
  for (size_t pos = 0; pos < n;) {
    const auto c = static_cast<unsigned char>(text[pos]);
    size_t width = 0;  // the bytes of the break that starts here, if one does
    if (c < 0x20) {
      width = (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) ? 1 : 0;
    } else if (c == 0xC2) {
      width = pos + 1 < n && static_cast<unsigned char>(text[pos + 1]) == 0x85 ? 2 : 0;
    } else if (c == 0xE2) {
      width = pos + 2 < n && static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
                      (static_cast<unsigned char>(text[pos + 2]) & 0xFE) == 0xA8
                  ? 3
                  : 0;
    }
    if (width == 0) {
      ++pos;
      continue;
    }
    line(text.substr(start, pos - start));
    pos += width;
    if (c == '\r' && pos < n && text[pos] == '\n') ++pos;
    start = pos;
  }
  if (start < n) line(text.substr(start));
}

}  // namespace tovik
