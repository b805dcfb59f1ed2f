// Padding by characters and the Unicode line splitter, which the text
// module and the file module's line reader share.
#include "support/text/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

// Width counts characters, so "你好" at width 4 takes two more. Of three missing, Center puts the
// smaller half on the left, while CenterByWidth puts 2 left at width 5 but 1 left at widths 4 and
// 6. AfterSign looks for a sign at the very start, so "x-1" is filled in front.
TEST(TextLayout, PaddingPlacesTheFill) {
  struct Case {
    const char* text;
    uint64_t width;
    const char* fill;
    Align align;
    const char* out;
  };
  const Case cases[] = {
      {"ab", 5, "*", Align::Left, "ab***"},          {"ab", 5, "*", Align::Right, "***ab"},
      {"ab", 5, "*", Align::Center, "*ab**"},        {"ab", 5, "*", Align::CenterByWidth, "**ab*"},
      {"abc", 6, "*", Align::CenterByWidth, "*abc**"}, {"a", 4, "*", Align::CenterByWidth, "*a**"},
      {"-7", 5, "0", Align::AfterSign, "-0007"},     {"+", 3, "0", Align::AfterSign, "+00"},
      {"", 3, "0", Align::AfterSign, "000"},         {"x-1", 4, "0", Align::AfterSign, "0x-1"},
      {"你好", 4, "中", Align::Right, "中中你好"},   {"你好", 2, "*", Align::Left, "你好"},
      {"abc", 0, "*", Align::Center, "abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pad_to_width(c.text, c.width, c.fill, c.align).value_or("none"), c.out) << c.text << " " << c.width;
}

TEST(TextLayout, PaddingIsBounded) {
  // value_or is not needed here: a refusal is an empty optional.
  EXPECT_FALSE(pad_to_width("a", kMaxTextResultBytes + 1, " ", Align::Left));
  // The bound is in bytes: the width less one gives kMaxTextResultBytes / 3 + 1 fills of three
  // bytes, just past the limit.
  EXPECT_FALSE(pad_to_width("a", kMaxTextResultBytes / 3 + 2, "中", Align::Left));
  // Three times this many bytes would wrap in 64 bits, so the check must not multiply first.
  EXPECT_FALSE(pad_to_width("a", UINT64_MAX, "中", Align::Center));
  // A text already that wide needs no room, however wide the width.
  EXPECT_EQ(pad_to_width("abc", 3, "中", Align::Center).value_or("none"), "abc");
}

TEST(TextLayout, Lines) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  // A terminator ends a line and opens none after it; "\r\n" counts once.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc", {"a", "b", "c"}},
      {"a\r", {"a"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\x0b" "b\x0c" "c\x1c" "d\x1d" "e\x1e" "f", {"a", "b", "c", "d", "e", "f"}},
      {"a\x1f" "b", {"a\x1f" "b"}},
      {"甲\u0085乙\u2028丙\u2029", {"甲", "乙", "丙"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_lines_unicode(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace tovik
