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

}  // namespace
}  // namespace tovik
