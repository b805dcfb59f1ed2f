/*
 * Runs percent_decode over a table: whole escapes become raw bytes, and a percent sign without two
 * hex digits stays as it is.
 */
#include "support/net/percent_escape.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(PercentDecode, EscapesBecomeBytesAndStrayPercentsStay) {
  struct Case {
    // A view carries its length, so an expected NUL byte counts.
    std::string_view text, decoded;
  };
  for (const Case& c : {
           Case{"/d/%E7%b4%A2.json", "/d/\xE7\xB4\xA2.json"},
           Case{"a%20b", "a b"},
           Case{"%zz%4", "%zz%4"},
           Case{"%%41", "%A"},
           Case{"%2541", "%41"},  // decoded once only
           Case{"%00", std::string_view("\0", 1)},
           Case{"", ""},
       }) {
    EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
  }
}

}  // namespace
}  // namespace tovik
