#include "support/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(Utf8, LossyDecodingReplacesMaximalInvalidSubsequences) {
  struct Case {
    std::string in, want;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const Case& c : std::vector<Case>{
           {"abc", "abc"},
           {"中文", "中文"},
           {"a\xFF" "b", "a" + r + "b"},
           {"\xE4\xB8", r},                        // truncated at the end
           {"\xE4\xB8" "a", r + "a"},              // truncated before ASCII
           {"\xF0\x9F\x98" "\xE4\xB8\xAD", r + "中"},  // truncated four-byte sequence
           {"\xC0\xAF", r + r},                    // overlong lead and a stray continuation
           {"\xED\xA0\x80", r + r + r},            // a surrogate
           {"\xF4\x90\x80\x80", r + r + r + r},    // past U+10FFFF
           {"\x80\x80", r + r},
       }) {
    EXPECT_EQ(utf8::decode_lossy(c.in), c.want);
  }
}

// A place in the decoded text told in the bytes it came from: every
// character of the decoded text maps to where its bytes, or the run that
// became its U+FFFD, begin.
TEST(Utf8, LossyOffsetsCountTheInputsBytes) {
  const std::string bytes = "[\"\xFF\xFF\", x\xE4\xB8 中\xF0\x9F\x98";
  const std::string text = utf8::decode_lossy(bytes);
  const std::vector<std::pair<size_t, size_t>> places = {
      {0, 0}, {1, 1}, {2, 2}, {5, 3}, {8, 4}, {9, 5}, {10, 6}, {11, 7}, {12, 8}, {15, 10}, {16, 11}, {19, 14},
  };
  ASSERT_EQ(text.size(), 22u);
  for (const auto& [decoded, input] : places) EXPECT_EQ(utf8::lossy_input_offset(bytes, decoded), input) << decoded;
  EXPECT_EQ(utf8::lossy_input_offset(bytes, 3), 2u);  // inside a U+FFFD: where its run begins
  EXPECT_EQ(utf8::lossy_input_offset(bytes, 13), 8u);
  EXPECT_EQ(utf8::lossy_input_offset(bytes, text.size()), bytes.size());
}

// Counted eight bytes a step with the rest one by one: characters of every
// length lie across the steps' edges at every offset (texts that grow a
// character at a time, read from each of the first characters on), and the
// count is that of a walk by lead bytes.
TEST(Utf8, CharCountAtEveryOffsetAcrossWordEdges) {
  const std::string pieces[] = {"a", "\u00e9", "\u4e2d", "\U0001D11E", "\x7f", "\xc2\x80"};
  std::string text;
  std::vector<size_t> starts;  // where each character begins
  for (int round = 0; round < 40; ++round) {
    starts.push_back(text.size());
    text += pieces[(round * 7 + round / 3) % 6];
    for (size_t k = 0; k < starts.size() && k < 6; ++k)
      ASSERT_EQ(utf8::char_count(std::string_view(text).substr(starts[k])), starts.size() - k) << round << " " << k;
  }
  EXPECT_EQ(utf8::char_count(""), 0u);
}

}  // namespace
}  // namespace tovik
