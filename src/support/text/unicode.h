// Unicode character properties and case mapping.
//
// Everything here comes from tables generated from the Unicode character
// database by tools/gen_unicode_tables.py (version: unicode_version()). A
// property query or a one-character mapping is a table read for ASCII and a
// binary search over a few thousand ranges otherwise; nothing allocates
// except the functions that build texts.
//
// Case mapping is the full mapping: one character may become several
// (ß → SS, İ → i + U+0307). The only context rule applied is the final
// sigma of utf8_to_lower; language-specific rules (Turkish dotless i,
// Lithuanian accents) are not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// The Unicode version of the tables, e.g. "15.0.0".
std::string_view unicode_version() noexcept;

// Binary properties. Code points above U+10FFFF have none.
bool is_white_space(char32_t c) noexcept;    // White_Space (U+0085, U+3000, ... not U+200B)
bool is_alphabetic(char32_t c) noexcept;     // Alphabetic (CJK ideographs included)
bool is_numeric(char32_t c) noexcept;        // general category Nd, Nl or No (５, Ⅻ, ½)
bool is_decimal_digit(char32_t c) noexcept;  // general category Nd
bool is_alphanumeric(char32_t c) noexcept;   // alphabetic or numeric
bool is_uppercase(char32_t c) noexcept;      // Uppercase
bool is_lowercase(char32_t c) noexcept;      // Lowercase
bool is_cased(char32_t c) noexcept;          // Cased
bool is_case_ignorable(char32_t c) noexcept; // Case_Ignorable
// General category Cf, Zl or Zp: invisible characters that steer how text is
// shown (bidirectional controls such as U+202E, the byte-order mark U+FEFF,
// joiners) and the line and paragraph separators U+2028 and U+2029.
bool is_format_or_separator(char32_t c) noexcept;

// What a text from outside may not carry onto a terminal as it stands: the
// C0 controls, DEL and the C1 controls, which a terminal acts on, and the
// bidirectional controls, which reorder what is shown. The embeddings,
// overrides and isolates (U+202A..U+202E, U+2066..U+2069) turn whole runs of
// letters around; the marks U+200E, U+200F and U+061C are invisible strong
// characters that move the digits and punctuation beside them (U+200F
// before "1, 2" in a left-to-right line shows "2 ,1"). Every other
// character is ordinary text and prints as written: the joiners U+200C and
// U+200D (emoji sequences, Persian, Indic scripts), variation selectors and
// tag characters only change how glyphs join and never move anything.
constexpr bool is_display_control(char32_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Default_Ignorable_Code_Point: characters that show nothing where a text
// holds them, whether or not they act on their neighbours: U+200B, U+FEFF,
// the soft hyphen, the joiners and bidirectional controls, the variation
// selectors, the Hangul fillers, the tag characters, and the code points
// kept free for more such.
bool is_default_ignorable(char32_t c) noexcept;

// What a message shows as an escape where it names one character on its
// own (an illegal character of a JSON text): the display controls, and
// every character that shows nothing there, or only blank: the format
// characters and separators (is_format_or_separator), the other default
// ignorable ones, and the White_Space characters but the space. Named so,
// a byte-order mark or U+00A0 at the end of a line is seen; in running text
// (a description, a name in a list) the joiners and variation selectors
// still print as written, which is_display_control leaves them to do.
bool is_unseen_when_named(char32_t c) noexcept;

// The full mapping of one character: `size` (1 to 3) characters in `chars`.
// A character without a mapping maps to itself.
struct CaseMapping {
  char32_t chars[3];
  uint8_t size;
};

// One character on its own, without context: Σ always lower-cases to σ.
CaseMapping char_to_upper(char32_t c) noexcept;
CaseMapping char_to_lower(char32_t c) noexcept;

// Append the UTF-8 of the character's full mapping (no context rule).
void append_upper(std::string& out, char32_t c);
void append_lower(std::string& out, char32_t c);

// Full case mapping of a UTF-8 text. utf8_to_lower turns a capital sigma that
// ends a word into ς (preceded by a cased letter, case-ignorable characters
// skipped, and not followed by one), any other into σ. A pure-ASCII text is
// mapped without table look-ups. Malformed bytes are copied unchanged.
std::string utf8_to_upper(std::string_view s);
std::string utf8_to_lower(std::string_view s);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace tovik
