// The scan of a JSON message not held, under the rules of the framed
// readers (JSON's white space only around the value, as parse_json reads a
// body): bytes that are not UTF-8 read as U+FFFD (the debug adapter's
// body), or make the text no message (the language server's). Each text of
// the table, and many made from it at random, is read held and scanned in
// pieces of every size, and must come out the same: a message or not, the
// same id, the same name. The agent server's rules (Unicode's white space
// around its line) are tested with its reader (tests/mcp/line_scan_test.cpp).
#include "support/json/json_head_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json_head_lines.h"
#include "support/json/json_out.h"
#include "support/text/utf8.h"

namespace tovik::test {
namespace {

constexpr JsonHeadRules kLossy{"id", "method", false, true};
constexpr JsonHeadRules kStrict{"id", "method", false, false};
constexpr JsonHeadRules kSeqAndCommand{"seq", "command", false, true};

std::string describe(const Json* id, const Json* name) {
  std::string out = "id=";
  out += id ? json_out_to_text(json_to_json_out(id->clone()), NonFiniteOut::OverflowingNumber) : "<absent>";
  out += " name=" + std::string(name && name->is_str() ? name->as_str() : "");
  return out;
}

// The text as its reader reads it held: parse_json of its bytes, or of
// them read as UTF-8 with U+FFFD where the rules read bytes so.
std::string held(std::string_view text, const JsonHeadRules& rules) {
  std::string decoded;
  if (!utf8::is_valid(text)) {
    if (!rules.lossy_utf8) return "none";
    text = decoded = utf8::decode_lossy(text);
  }
  JsonParseResult message = parse_json(text);
  if (!message) return "none";
  return describe(message.value().find(rules.id), message.value().find(rules.name));
}

std::string streamed(std::string_view text, size_t piece, const JsonHeadRules& rules) {
  JsonHeadScan scan(rules);
  for (size_t at = 0; at < text.size(); at += piece) scan.feed(text.substr(at, piece));
  scan.finish();
  if (!scan.is_message()) return "none";
  std::optional<Json> id, name;
  for (auto [kept, read] : {std::pair{&scan.id_text(), &id}, std::pair{&scan.name_text(), &name}}) {
    if (!*kept) continue;
    JsonParseResult value = parse_json(utf8::decode_lossy(**kept));
    if (!value) return "kept text unreadable: " + **kept;
    *read = value.take();
  }
  if (name && !name->is_str()) return "name kept that is no text: " + *scan.name_text();
  return describe(id ? &*id : nullptr, name ? &*name : nullptr);
}

void expect_same_reading(std::string_view text, const JsonHeadRules& rules) {
  const std::string expected = held(text, rules);
  for (const size_t piece : {text.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{7}})
    ASSERT_EQ(streamed(text, piece, rules), expected)
        << "text: " << text.substr(0, 200) << "\npieces of " << piece << (rules.lossy_utf8 ? ", lossy" : ", strict");
}

TEST(JsonHeadScan, ReadsEachTextAsItsReaderReadsItHeld) {
  for (const std::string& text : json_head_lines()) {
    expect_same_reading(text, kLossy);
    expect_same_reading(text, kStrict);
  }
  // Bytes that are not UTF-8 inside strings, a sequence cut at a piece's
  // end and completed by the next, and one the text ends in.
  for (const std::string text :
       {"{\"id\": \"a\xff\", \"method\": \"ping\"}", "{\"id\": \"\xe4\xb8\xad\xe6\x96\x87\", \"method\": \"\xf0\x9f\x98\x80\"}",
        "{\"id\": \"\xe4\xb8\", \"method\": \"ping\"}", "{\"id\": 1, \"method\": \"\xed\xa0\x80\"}", "{\"id\": 1}\xe4\xb8",
        "{\"id\": \"\xc0\xaf\"}", "{\"method\": \"\xf4\x90\x80\x80\"}"}) {
    expect_same_reading(text, kLossy);
    expect_same_reading(text, kStrict);
  }
  // A name of seven letters, the debug adapter's "command", and keys that
  // only begin like it or like "seq".
  for (const std::string text :
       {R"({"seq": 1, "command": "threads"})", R"({"command": "next", "arguments": {"seq": 2}, "seq": 3})",
        R"({"commands": "a", "seq": 2})", R"({"comman": "a", "se": 1})", R"({"\u0063ommand": "next", "seq": 3})",
        R"({"command": 5, "seq": [1]})", R"({"command\u0000": "a", "seqq": 1})", R"({"command": "a", "command": "b"})"}) {
    expect_same_reading(text, kSeqAndCommand);
  }
}

TEST(JsonHeadScan, ReadsTextsChangedAtRandomAsItsReaderReadsThemHeld) {
  for_json_head_lines_changed_at_random(30000, [](const std::string& text) {
    expect_same_reading(text, kLossy);
    expect_same_reading(text, kStrict);
    return !::testing::Test::HasFatalFailure();
  });
  for_json_numbers_made_at_random(5000, [](const std::string& number) {
    expect_same_reading("{\"method\": \"ping\", \"id\": " + number + "}", kLossy);
    expect_same_reading(number, kStrict);
    return !::testing::Test::HasFatalFailure();
  });
}

}  // namespace
}  // namespace tovik::test
