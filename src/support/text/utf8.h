// The text room (support/text/): UTF-8 (this header) and the Unicode
// character properties and case mappings (unicode.h), the lines of a text
// (line_ends.h), layout by characters (text_layout.h), the texts of numbers
// both ways (int_text.h, float_text.h, float_parse.h), hexadecimal digits,
// characters written as escapes by code point (code_point_escapes.h) and
// the joining of texts. Its rules: a text inside the system is valid
// UTF-8, and lengths and widths count Unicode scalar values; everything
// here is a pure function of its arguments (no file, no environment, no
// locale, no state kept) and knows nothing of the language.
//
// UTF-8 decoding and encoding. Texts in the system are valid UTF-8 once they
// are inside: sources and arguments are checked at the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
// Its UTF-8, which decode_lossy puts in place of bytes that are not UTF-8.
inline constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

bool is_valid(std::string_view s) noexcept;

// Decodes the character at s[pos] and advances pos past it. On a malformed
// sequence gives U+FFFD and advances one byte.
char32_t decode(std::string_view s, size_t& pos) noexcept;

void append(std::string& out, char32_t c);
std::string encode(char32_t c);

// Decodes bytes as UTF-8, putting U+FFFD in place of every maximal invalid
// subsequence (a truncated sequence gives one U+FFFD, a stray byte one each).
// Text that comes from outside (standard input, a child's output) enters
// the system through here.
std::string decode_lossy(std::string_view bytes);

// What decode_lossy makes of the bytes from bytes[i] on: a character
// (`valid`, its `length` bytes kept) or a maximal invalid subsequence of
// `length` bytes (one U+FFFD). An invalid one that ends where the bytes end
// may be a sequence cut short there, which more bytes would complete.
struct LossyUnit {
  size_t length;
  bool valid;
};
LossyUnit lossy_unit(std::string_view bytes, size_t i) noexcept;

// Where, in the bytes, the character stands that decode_lossy(bytes) holds
// at byte `decoded_offset`: a place in the decoded text told as a place in
// the bytes it came from. An offset at or past the end gives bytes.size().
size_t lossy_input_offset(std::string_view bytes, size_t decoded_offset) noexcept;

// Number of characters of a valid text.
size_t char_count(std::string_view s) noexcept;

// Byte offset of the character with the given index (index ≤ char_count).
size_t offset_of_char(std::string_view s, size_t index) noexcept;

// Length in bytes of the sequence that starts with this lead byte (1 for a
// stray continuation byte).
inline size_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace tovik::utf8
