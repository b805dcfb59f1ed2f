/*
 * Opens, changes, saves and closes documents through notifications, then checks the stored text
 * and the messages queued in reply. A change takes effect when its document is open, its version
 * is not stale and it has entries; the entries then apply in order, each to the text the one
 * before left, and the whole message leads to one publishDiagnostics. The steps of a test share
 * one server, so stored text and version carry over from step to step.
 */
#include "lsp/document_sync.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using lsp_test::at;
using lsp_test::did_open;
using lsp_test::parse;
using lsp_test::send;

constexpr const char* kUri = "file:///w/a.tvk";

// `version` is pasted in as raw JSON: "5" becomes an integer, a quoted string stays a string, and
// an empty argument leaves the key out. `changes` must be the complete JSON array.
std::string change(const std::string& version, const std::string& changes) {
  return R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/a.tvk")" +
         (version.empty() ? std::string() : ",\"version\":" + version) + R"(},"contentChanges":)" + changes + "}}";
}

// The numbers are neither ordered nor limited, so tests can send reversed ranges and ones beyond
// the text. The text is quoted as JSON, which lets it hold line breaks and quotes.
std::string ranged(int l1, int c1, int l2, int c2, const std::string& text) {
  return R"({"range":{"start":{"line":)" + std::to_string(l1) + R"(,"character":)" + std::to_string(c1) +
         R"(},"end":{"line":)" + std::to_string(l2) + R"(,"character":)" + std::to_string(c2) + R"(}},"text":)" +
         quote_json_string(text) + "}";
}

class DocumentSync : public testing::Test {
 protected:
  const std::string& text() { return server_.documents.at(kUri).text(); }
  // gtest builds a new fixture for each test, so every test starts with no open documents.
  LspServer server_;
};

TEST_F(DocumentSync, IncrementalChangesCountUtf16Units) {
  struct Case {
    const char* before;
    std::string changes;
    const char* after;
  } cases[] = {
      {"甲乙丙", "[" + ranged(0, 1, 0, 2, "x") + "]", "甲x丙"},
      {"\U0001F600ab", "[" + ranged(0, 2, 0, 3, "Z") + "]", "\U0001F600Zb"},  // the emoji counts 2
      {"\U0001F600ab", "[" + ranged(0, 1, 0, 1, "Z") + "]", "\U0001F600Zab"},  // inside the pair: after it
      {"abcd", "[" + ranged(0, 3, 0, 1, "-") + "]", "a-d"},                      // reversed
      {"ab\ncd", "[" + ranged(0, 1, 1, 1, "") + "]", "ad"},
      {"ab", "[" + ranged(0, 2, 0, 2, "c") + "," + ranged(0, 0, 0, 1, "") + "]", "bc"},  // in order
      {"ab", R"([{"text":"whole"}])", "whole"},
      {"ab", R"([5,{"text":3},{"range":{}},)" + ranged(0, 0, 0, 0, ">") + "]", ">ab"},  // bad entries skipped
      {"ab", R"([{"range":7,"text":"<"}])", "<ab"},  // a range that is no object: (0,0)-(0,0)
      {"ab", "[" + ranged(9, 9, 99, 99, "!") + "]", "ab!"},
  };
  for (const Case& c : cases) {
    send(server_, did_open(kUri, c.before, 1));
    // Sent without a version, so it cannot be dropped as stale against the 1 of the open.
    send(server_, change("", c.changes));
    EXPECT_EQ(text(), c.after) << c.before << " " << c.changes;
  }
}

// One didChange of many changes, each against the text the one before left,
// gives the text of sending them one by one; a whole-text change among them
// starts again from its text.
TEST_F(DocumentSync, ManyChangesInOneMessageApplyInTurn) {
  std::string start;
  for (int i = 0; i < 1000; ++i) start += "名字_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  // A replace-all from the bottom up and from the top down, lines joined
  // and split; then a whole text and a change of it.
  std::vector<std::string> changes;
  // Shortens 名字 to 名 on every third line. The line count stays the same, so the order of the lines
  // does not matter.
  for (int i = 999; i >= 0; i -= 3) changes.push_back(ranged(i, 0, i, 2, "名"));
  // Lines divisible by 21 were already shortened above, so there this change must see the earlier
  // one's result.
  for (int i = 0; i < 1000; i += 7) changes.push_back(ranged(i, 1, i, 1, "\U0001F600"));
  // Character 100 is past the end of these lines and counts as the line's end, so the range covers
  // just the line break. Each join moves the later lines up by one, and the next `i` counts in the
  // joined text.
  for (int i = 0; i < 600; i += 5) changes.push_back(ranged(i, 100, i + 1, 0, i % 2 ? "" : " "));
  // Each of these puts in two line breaks and so moves all later lines down by two.
  for (int i = 10; i < 400; i += 9) changes.push_back(ranged(i, 3, i, 4, "\n甲\n"));
  const size_t whole = changes.size();
  changes.push_back(R"({"text":"x = 1\ny = 2\n"})");
  changes.push_back(ranged(1, 0, 0, 1, "z"));

  LspServer one_by_one;
  send(server_, did_open(kUri, start));
  send(one_by_one, did_open(kUri, start));
  auto batch = [&](size_t from, size_t to) {
    std::string out = "[";
    for (size_t i = from; i < to; ++i) out += (i > from ? "," : "") + changes[i];
    return out + "]";
  };
  auto one_by_one_text = [&](size_t from, size_t to) {
    // Versions start at 2 and rise by one with each message, so none is dropped as stale.
    for (size_t i = from; i < to; ++i) send(one_by_one, change(std::to_string(i + 2), batch(i, i + 1)));
    return one_by_one.documents.at(kUri).text();
  };

  // The batch holds 334 + 143 + 120 + 44 = 641 changes and still queues a single notification.
  EXPECT_EQ(send(server_, change("2", batch(0, whole))).size(), 1u);
  EXPECT_EQ(text(), one_by_one_text(0, whole));
  // Guards against both servers agreeing merely because neither applied anything.
  EXPECT_NE(text(), start);
  send(server_, change("3", batch(whole, changes.size())));
  EXPECT_EQ(text(), one_by_one_text(whole, changes.size()));
  EXPECT_EQ(text(), "xzy = 2\n");  // the range given end first
  EXPECT_EQ(text(), one_by_one.documents.at(kUri).text());
}

TEST_F(DocumentSync, StaleVersionsAreDropped) {
  send(server_, did_open(kUri, "a", 5));
  auto whole = [](const char* t) { return std::string(R"([{"text":")") + t + "\"}]"; };
  // A version equal to the stored one is stale too; it has to be greater.
  EXPECT_TRUE(send(server_, change("5", whole("same"))).empty());
  EXPECT_EQ(text(), "a");
  EXPECT_EQ(send(server_, change("6", whole("six"))).size(), 1u);
  EXPECT_EQ(text(), "six");
  send(server_, change("", whole("none")));  // applied; the version is cleared
  EXPECT_EQ(text(), "none");
  EXPECT_FALSE(server_.documents.at(kUri).version());
  // With no stored version to compare with, 1 is accepted even though 6 was seen before.
  send(server_, change("1", whole("one")));
  EXPECT_EQ(text(), "one");
  send(server_, change(R"("x")", whole("string version")));  // not an integer: applied
  EXPECT_EQ(text(), "string version");
  // Had the earlier 1 survived the string version, this equal 1 would be dropped.
  send(server_, change("1", whole("after string")));
  EXPECT_EQ(text(), "after string");
}

TEST_F(DocumentSync, ChangesWithoutADocumentOrEntriesDoNothing) {
  // A change does not create the document it names.
  EXPECT_TRUE(send(server_, change("1", R"([{"text":"x"}])")).empty());
  EXPECT_TRUE(server_.documents.empty());
  send(server_, did_open(kUri, "a", 1));
  EXPECT_TRUE(send(server_, change("2", "[]")).empty());
  EXPECT_TRUE(send(server_, change("2", "{}")).empty());
  // Messages without entries do not move the version either, so it is still 1 and not 2.
  EXPECT_EQ(server_.documents.at(kUri).version()->as_int(), 1);
}

TEST_F(DocumentSync, OpenPublishesAndReplaces) {
  auto out = send(server_, did_open(kUri, "x = 1\n", 3));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], R"({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": )"
                    R"({"uri": "file:///w/a.tvk", "diagnostics": [], "version": 3}})");
  // Version 1 after 3 is accepted: the stale check applies to changes, not to opening.
  send(server_, did_open(kUri, "y = 2\n", 1));
  EXPECT_EQ(text(), "y = 2\n");
  EXPECT_EQ(server_.documents.at(kUri).version()->as_int(), 1);
  EXPECT_FALSE(server_.documents.at(kUri).tokens().empty());

  // No textDocument: nothing; one that is no object: an empty document under "".
  EXPECT_TRUE(send(server_, R"({"method":"textDocument/didOpen","params":{}})").empty());
  out = send(server_, R"({"method":"textDocument/didOpen","params":{"textDocument":4}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], R"({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": )"
                    R"({"uri": "", "diagnostics": [], "version": null}})");
  EXPECT_EQ(server_.documents.at("").text(), "");
}

TEST_F(DocumentSync, ATextThatDoesNotTokenizeIsStillOpened) {
  auto out = send(server_, did_open(kUri, "x = \"open\n", 1));
  ASSERT_EQ(out.size(), 1u);
  Json published = parse(out[0]);
  EXPECT_EQ(at(published, {"params", "diagnostics", "0", "code"})->as_str(), "E0104");
  // On a first open there are no earlier tokens to fall back on, so the list is empty.
  EXPECT_TRUE(server_.documents.at(kUri).tokens().empty());
  EXPECT_EQ(server_.documents.at(kUri).tree(), nullptr);

  // In `x = "open` the n is character 8, so inserting at 9 closes the string just before the line
  // break.
  out = send(server_, change("2", "[" + ranged(0, 9, 0, 9, "\"") + "]"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(text(), "x = \"open\"\n");
  EXPECT_EQ(at(parse(out[0]), {"params", "diagnostics"})->as_arr().size(), 0u);
  EXPECT_FALSE(server_.documents.at(kUri).tokens().empty());
}

TEST_F(DocumentSync, SaveReanalysesTheStoredText) {
  send(server_, did_open(kUri, "x = 1\n", 4));
  // The "((" sent along with the save would be a syntax error. The empty list and version 4 show
  // that the stored text is analysed instead.
  auto out = send(server_, R"({"method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///w/a.tvk"},"text":"(("}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(at(parse(out[0]), {"params", "version"})->as_int(), 4);
  EXPECT_EQ(at(parse(out[0]), {"params", "diagnostics"})->as_arr().size(), 0u);
  EXPECT_TRUE(send(server_, R"({"method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///other"}}})").empty());
}

TEST_F(DocumentSync, CloseForgetsTheDocumentAndClearsItsDiagnostics) {
  send(server_, did_open(kUri, "x = 1\n", 1));
  auto out = send(server_, R"({"method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///w/a.tvk"}}})");
  ASSERT_EQ(out.size(), 1u);
  // This message has no version key at all, unlike the null published for an open document without
  // a version.
  EXPECT_EQ(out[0], R"({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": )"
                    R"({"uri": "file:///w/a.tvk", "diagnostics": []}})");
  EXPECT_TRUE(server_.documents.empty());  // its tree, symbols and fixes with it
  // Never opened: the empty list all the same.
  out = send(server_, R"({"method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///never"}}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find(R"("uri": "file:///never", "diagnostics": [])"), std::string::npos);
}

}  // namespace
}  // namespace tovik
