// Character classes of the tokenizer. They are fixed tables of this language,
// not the C library's classification: the locale never changes what a name
// or a blank is, and the classes are the same on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tovik {

namespace char_class {
inline constexpr uint8_t kNameStart = 1;  // A–Z, a–z, _
inline constexpr uint8_t kDigit = 2;      // 0–9
inline constexpr uint8_t kWhite = 4;      // ASCII members of the Unicode White_Space set
}  // namespace char_class

constexpr std::array<uint8_t, 128> make_ascii_classes() {
  std::array<uint8_t, 128> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= char_class::kNameStart;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= char_class::kNameStart;
  t['_'] |= char_class::kNameStart;
  for (int c = '0'; c <= '9'; ++c) t[c] |= char_class::kDigit;
  t[' '] |= char_class::kWhite;
  t['\t'] |= char_class::kWhite;
  for (int c = 0x0A; c <= 0x0D; ++c) t[c] |= char_class::kWhite;
  return t;
}

// Classes of the 128 ASCII characters.
inline constexpr std::array<uint8_t, 128> kAsciiClass = make_ascii_classes();

inline constexpr char32_t kIdeographicSpace = 0x3000;

// The three ranges of Chinese characters a name may hold: U+3400–U+4DBF,
// U+4E00–U+9FFF and U+F900–U+FAFF. Only names made of these alone can be
// keywords.
inline constexpr bool is_chinese_name_char(char32_t c) noexcept {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

inline bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }

inline bool is_name_start(char32_t c) noexcept {
  return c < 128 ? (kAsciiClass[c] & char_class::kNameStart) != 0 : is_chinese_name_char(c);
}

inline bool is_name_continue(char32_t c) noexcept {
  return c < 128 ? (kAsciiClass[c] & (char_class::kNameStart | char_class::kDigit)) != 0
                 : is_chinese_name_char(c);
}

// Space, tab and the ideographic space: what the tokenizer skips between
// tokens and what indentation is made of.
inline bool is_line_blank(char32_t c) noexcept { return c == ' ' || c == '\t' || c == kIdeographicSpace; }

// The Unicode White_Space property (25 code points). A line holding only
// these is blank.
bool is_unicode_white_space(char32_t c) noexcept;

// One row of the full-width punctuation table: the written character and the
// ASCII operator text it stands for.
struct FullWidthPunct {
  char32_t written;
  char ascii;
};

// The table, ordered by written code point.
std::span<const FullWidthPunct> full_width_punctuation() noexcept;

// The ASCII character a full-width or Chinese punctuation mark stands for.
std::optional<char> full_width_to_ascii(char32_t c) noexcept;

}  // namespace tovik
