#include "support/text/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text/utf8.h"

namespace tovik {
namespace {

struct CaseCase {
  const char* in;
  const char* out;
};

TEST(UnicodeCase, UpperFullMapping) {
  const CaseCase cases[] = {
      {"Straße", "STRASSE"},
      {"hello, World 42!", "HELLO, WORLD 42!"},
      {"中文abc漢字", "中文ABC漢字"},
      {"ﬁﬃ", "FIFFI"},                  // ligatures expand
      {"ŉ", "ʼN"},                        // U+0149 → U+02BC N
      {"ΐ", "\u0399\u0308\u0301"},        // three characters
      {"ᾳ", "ΑΙ"},                        // iota subscript becomes a capital iota
      {"ς σ", "Σ Σ"},
      {"ǆ ǅ", "Ǆ Ǆ"},                     // lower and title form of one digraph
      {"āĺıĸ", "ĀĹIĸ"},                   // alternating runs; ĸ has no capital
      {"\U00010428", "\U00010400"},      // four-byte Deseret letter
      {"ａｂｃ", "ＡＢＣ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_upper(c.in), c.out) << c.in;
}

TEST(UnicodeCase, LowerFullMappingAndFinalSigma) {
  const CaseCase cases[] = {
      {"ΟΔΟΣ", "οδος"},
      {"Σ", "σ"},                          // nothing cased before: not final
      {"ΣΑ", "σα"},
      {"ΣΣ", "σς"},
      {"ΑΣ ΑΣ.", "ας ας."},
      {"ΑΣ'Α", "ασ'α"},                    // apostrophe is case-ignorable: a letter follows
      {"Α'Σ", "α'ς"},                      // and is skipped looking back, too
      {"ΑΣ\u0301", "ας\u0301"},            // a combining accent after it is skipped
      {"1Σ", "1σ"},                        // a digit is not cased
      {"中Σ", "中σ"},
      {"İ", "i\u0307"},
      {"ÀÉÎ", "àéî"},
      {"ǄǅĀĹ", "ǆǆāĺ"},
      {"\U00010400", "\U00010428"},
      {"ⒶⅫ", "ⓐⅻ"},
      {"中文ABC", "中文abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_lower(c.in), c.out) << c.in;
}

TEST(UnicodeCase, AsciiRoundTrips) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  std::string upper = all, lower = all;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  EXPECT_EQ(utf8_to_upper(all), upper);
  EXPECT_EQ(utf8_to_lower(all), lower);
  EXPECT_EQ(utf8_to_upper(utf8_to_lower(upper)), upper);
  EXPECT_EQ(utf8_to_lower(utf8_to_upper(lower)), lower);
  // The same characters inside a non-ASCII text take the slow path.
  EXPECT_EQ(utf8_to_upper(all + "é"), upper + "É");
  EXPECT_EQ(utf8_to_lower(all + "É"), lower + "é");
}

TEST(UnicodeCase, MalformedBytesPassThrough) {
  EXPECT_EQ(utf8_to_upper("a\xFF" "b"), "A\xFF" "B");
  EXPECT_EQ(utf8_to_lower("Σ\xE4\xB8"), "σ\xE4\xB8");  // truncated sequence: not cased
  EXPECT_EQ(utf8_to_lower("A\x80Σ"), "a\x80σ");
  EXPECT_EQ(utf8_to_upper("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST(UnicodeCase, PerCharacterMappingHasNoContext) {
  CaseMapping m = char_to_lower(0x03A3);
  ASSERT_EQ(m.size, 1);
  EXPECT_EQ(m.chars[0], U'σ');
  m = char_to_upper(U'ß');
  ASSERT_EQ(m.size, 2);
  EXPECT_EQ(m.chars[0], U'S');
  EXPECT_EQ(m.chars[1], U'S');
  m = char_to_upper(U'中');
  ASSERT_EQ(m.size, 1);
  EXPECT_EQ(m.chars[0], U'中');
  m = char_to_upper(0x110000);  // beyond Unicode: itself
  ASSERT_EQ(m.size, 1);
  EXPECT_EQ(m.chars[0], char32_t{0x110000});

  std::string out;
  append_upper(out, U'ß');
  append_lower(out, U'İ');
  append_lower(out, U'Σ');
  EXPECT_EQ(out, "SSi\u0307σ");
}

struct PropertyCase {
  char32_t c;
  bool white_space, alphabetic, numeric, digit, upper, lower;
};

TEST(UnicodeProperties, Table) {
  const PropertyCase cases[] = {
      // c        ws     alpha  num    digit  upper  lower
      {U' ', true, false, false, false, false, false},
      {U'\t', true, false, false, false, false, false},
      {0x1C, false, false, false, false, false, false},
      {0x85, true, false, false, false, false, false},
      {0xA0, true, false, false, false, false, false},
      {0x1680, true, false, false, false, false, false},
      {0x2028, true, false, false, false, false, false},
      {0x3000, true, false, false, false, false, false},
      {0x200B, false, false, false, false, false, false},  // zero-width space
      {0xFEFF, false, false, false, false, false, false},
      {U'A', false, true, false, false, true, false},
      {U'z', false, true, false, false, false, true},
      {U'7', false, false, true, true, false, false},
      {U'_', false, false, false, false, false, false},
      {U'中', false, true, false, false, false, false},
      {U'三', false, true, false, false, false, false},    // a numeral, but a letter
      {0x20000, false, true, false, false, false, false},  // CJK extension B
      {U'５', false, false, true, true, false, false},
      {U'½', false, false, true, false, false, false},
      {U'²', false, false, true, false, false, false},
      {U'Ⅻ', false, true, true, false, true, false},
      {0x1D7CE, false, false, true, true, false, false},  // mathematical bold 0
      {U'ª', false, true, false, false, false, true},
      {U'Ⓐ', false, true, false, false, true, false},
      {U'ǅ', false, true, false, false, false, false},   // title case: neither
      {U'é', false, true, false, false, false, true},
      {0x0301, false, false, false, false, false, false},
      {0xD800, false, false, false, false, false, false},
      {0x10FFFF, false, false, false, false, false, false},
      {0x110000, false, false, false, false, false, false},
  };
  for (const auto& p : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(p.c));
    EXPECT_EQ(is_white_space(p.c), p.white_space);
    EXPECT_EQ(is_alphabetic(p.c), p.alphabetic);
    EXPECT_EQ(is_numeric(p.c), p.numeric);
    EXPECT_EQ(is_decimal_digit(p.c), p.digit);
    EXPECT_EQ(is_alphanumeric(p.c), p.alphabetic || p.numeric);
    EXPECT_EQ(is_uppercase(p.c), p.upper);
    EXPECT_EQ(is_lowercase(p.c), p.lower);
  }
}

TEST(UnicodeProperties, CasedAndCaseIgnorable) {
  EXPECT_TRUE(is_cased(U'Σ'));
  EXPECT_FALSE(is_case_ignorable(U'Σ'));
  EXPECT_TRUE(is_cased(U'ǅ'));
  EXPECT_FALSE(is_cased(U'中'));
  EXPECT_TRUE(is_case_ignorable(U'\''));
  EXPECT_TRUE(is_case_ignorable(U'.'));
  EXPECT_TRUE(is_case_ignorable(0x0301));
  EXPECT_TRUE(is_case_ignorable(0x00AD));  // soft hyphen
  EXPECT_FALSE(is_case_ignorable(U' '));
  EXPECT_EQ(unicode_version(), "15.0.0");
}

// Format characters (Cf) and the line and paragraph separators, at the
// edges of their ranges and just outside them.
TEST(UnicodeProperties, FormatCharactersAndSeparators) {
  for (char32_t c : {0x00AD, 0x0600, 0x0605, 0x200B, 0x200F, 0x2028, 0x2029, 0x202E, 0x2066, 0x206F, 0xFEFF, 0xE0001,
                     0xE007F})
    EXPECT_TRUE(is_format_or_separator(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {0x0000, 0x0020, 0x00AC, 0x0606, 0x200A, 0x2010, 0x2027, 0x202F, 0x2065, 0x2070, 0xFEFE,
                     0xE0000, 0xE0080, 0x10FFFF, 0x4E2D, 0x0061})
    EXPECT_FALSE(is_format_or_separator(c)) << std::hex << static_cast<uint32_t>(c);
}

// What a terminal acts on or reorders by: controls and the bidirectional
// controls and marks, at the edges of their ranges; the joiners, variation
// selectors, tag characters and other format characters of ordinary text
// are not.
TEST(UnicodeProperties, DisplayControls) {
  for (char32_t c : {0x0000, 0x001B, 0x001F, 0x007F, 0x0080, 0x0085, 0x009F, 0x061C, 0x200E, 0x200F, 0x202A, 0x202E,
                     0x2066, 0x2069})
    EXPECT_TRUE(is_display_control(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {0x0020, 0x007E, 0x00A0, 0x00AD, 0x061B, 0x061D, 0x200B, 0x200C, 0x200D, 0x2028, 0x2029, 0x202F,
                     0x2060, 0x2065, 0x206A, 0xFE0F, 0xFEFF, 0xE0001, 0xE0067, 0xE0100, 0x1F469})
    EXPECT_FALSE(is_display_control(c)) << std::hex << static_cast<uint32_t>(c);
}

// Default_Ignorable_Code_Point at the edges of its ranges, beside them, and
// the format characters that are not in it (the Arabic number signs, the
// separators).
TEST(UnicodeProperties, DefaultIgnorable) {
  for (char32_t c : {0x00AD, 0x034F, 0x061C, 0x115F, 0x1160, 0x17B4, 0x180B, 0x180F, 0x200B, 0x200F, 0x202A, 0x202E,
                     0x2060, 0x206F, 0x3164, 0xFE00, 0xFE0F, 0xFEFF, 0xFFA0, 0xFFF0, 0xFFF8, 0x1BCA0, 0x1D17A, 0xE0000,
                     0xE0FFF})
    EXPECT_TRUE(is_default_ignorable(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {0x0020, 0x00A0, 0x00AC, 0x034E, 0x0600, 0x115E, 0x1161, 0x180A, 0x200A, 0x2010, 0x2028, 0x2029,
                     0x205F, 0x2070, 0x3000, 0xFE10, 0xFFF9, 0xE1000, 0x1F600})
    EXPECT_FALSE(is_default_ignorable(c)) << std::hex << static_cast<uint32_t>(c);
}

// What a message escapes where it names one character: the display
// controls, the format characters and separators, the other default
// ignorable characters and the blanks beyond ASCII; no visible character.
TEST(UnicodeProperties, UnseenWhenNamed) {
  for (char32_t c : {0x0000, 0x001B, 0x007F, 0x0085, 0x00A0, 0x00AD, 0x034F, 0x0600, 0x180E, 0x2003, 0x200B, 0x200D,
                     0x2028, 0x202E, 0x3000, 0x3164, 0xFE0F, 0xFEFF, 0xFFF9, 0xE0001, 0xE0100})
    EXPECT_TRUE(is_unseen_when_named(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {0x0020, 0x0021, 0x007E, 0x00A1, 0x2010, 0x4E2D, 0xFFFD, 0x1F600, 0x1F469})
    EXPECT_FALSE(is_unseen_when_named(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(UnicodeTrim, WhiteSpaceAtBothEnds) {
  const CaseCase cases[] = {
      {"\u3000 \t中 文\u00A0\r\n", "中 文"},
      {"\u2028\u0085x\u205F\u3000", "x"},
      {" \t\u3000 ", ""},
      {"", ""},
      {"abc", "abc"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {" \xE4 ", "\xE4"},                  // a stray byte stops the trim, stays
      {" \x80", "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovik
