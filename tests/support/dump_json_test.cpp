/*
 * Compares JSON string quoting with exact expected text, first through a table of single inputs,
 * then through two appends to one shared buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/json/dump_json.h"

namespace tovik {
namespace {

TEST(DumpJson, QuotesEscapesAndPassesTheRest) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x08\x0b\x0c\x1f", R"("\u0001\u0008\u000b\u000c\u001f")"},
      {" ~\x7f/", "\" ~\x7f/\""},            // space, DEL and slash are left alone
      {"全角「　」⚠️", "\"全角「　」⚠️\""},  // non-ASCII text is copied unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(quote_dump_json_string(c.in), c.want) << c.in;
}

TEST(DumpJson, AppendsAfterExistingText) {
  std::string out = "[";
  append_dump_json_string(out, "x\"");
  append_dump_json_string(out, "");
  // The bracket stays, x" becomes "x\"" and the empty string adds "", with no separator between
  // them.
  EXPECT_EQ(out, R"(["x\"""")");
}

}  // namespace
}  // namespace tovik
