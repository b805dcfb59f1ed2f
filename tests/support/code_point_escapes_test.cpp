#include "support/text/code_point_escapes.h"

#include <gtest/gtest.h>

#include "support/text/utf8.h"

namespace tovik {
namespace {

// Every form the writers use, on one text that crosses each boundary: NUL,
// the ends of the one-byte and two-byte \x ranges, the last BMP code point
// and the first above it. 'a' is not picked, and a byte that is not UTF-8
// (U+FFFD, which no writer picks) stays as it stands.
TEST(CodePointEscapes, EachFormSpellsTheBoundariesItsWriterNeeds) {
  const std::string text = std::string("\0", 1) + "\x7F" "\xC2\x80" "\xC3\xBF" "\xC4\x80" "\xEF\xBF\xBF"
                           "\xF0\x90\x80\x80" "a" "\xFF";
  const auto picked = [](char32_t c) { return c != 'a' && c != utf8::kReplacement; };
  struct Case {
    const char* name;
    CodePointEscapeForm form;
    std::string shown;
  };
  for (const Case& c : {
           Case{"named character", {.byte_escapes_below = 0x80},
                "\\x00\\x7F\\u0080\\u00FF\\u0100\\uFFFF\\U00010000a\xFF"},
           Case{"package text", {.byte_escapes_below = 0x100, .nul_as_zero = true},
                "\\0\\x7F\\x80\\xFF\\u0100\\uFFFF\\U00010000a\xFF"},
           Case{"index line", {.byte_escapes_below = 0, .upper_case_digits = false},
                "\\u0000\\u007f\\u0080\\u00ff\\u0100\\uffff\\U00010000a\xFF"},
       }) {
    EXPECT_EQ(escaped_text(text, picked, c.form), c.shown) << c.name;
  }
  std::string appended = "前";
  append_escaped_text(appended, "\xE2\x80\xAE", picked, {});
  EXPECT_EQ(appended, "前\\u202E");
}

}  // namespace
}  // namespace tovik
