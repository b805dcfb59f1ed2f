/*
 * Sends LSP messages to a server object and compares its formatting and code-action replies as
 * exact text. A test opens a document first and then asks about it, so a reply depends on the last
 * text sent for that URI; opening the URI again replaces the text, which lets one server run
 * through many cases. A formatting reply is either one edit over the whole text or an empty list.
 * Code actions put the quick fix before the format action, and the list shrinks with the range and
 * the kinds asked for.
 */
#include "lsp/code_actions.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using lsp_test::did_open;
using lsp_test::request;
using lsp_test::send;

// The params name the document but carry no text, so the URI must match the one given to did_open.
constexpr const char* kDoc = R"({"textDocument":{"uri":"file:///w/d.tvk"}})";

TEST(Formatting, ReplacesTheWholeTextOrAnswersNothing) {
  LspServer server;
  send(server, did_open("file:///w/d.tvk", "a=1"));
  EXPECT_EQ(request(server, "textDocument/formatting", kDoc),
            R"([{"newText": "a = 1\n", "range": {"end": {"character": 3, "line": 0}, "start": {"character": 0, "line": 0}}}])");
  send(server, did_open("file:///w/d.tvk", "s=\"😀\"\na=1\n"));
  EXPECT_EQ(request(server, "textDocument/formatting", kDoc),
            R"([{"newText": "s = \"😀\"\na = 1\n", "range": {"end": {"character": 0, "line": 2}, )"
            R"("start": {"character": 0, "line": 0}}}])");
  send(server, did_open("file:///w/d.tvk", "x = 1\n打印(x)"));  // the end counts the last line's units
  // 打印(x) is 5 UTF-16 units but 9 bytes in UTF-8, so a byte count would put the end at 9.
  EXPECT_EQ(request(server, "textDocument/formatting", kDoc),
            R"([{"newText": "x = 1\n打印(x)\n", "range": {"end": {"character": 5, "line": 1}, )"
            R"("start": {"character": 0, "line": 0}}}])");

  // Three ways to get no edit: the text is already formatted, its string is never closed, or it is
  // empty.
  for (const char* text : {"a = 1\n", "s = \"未完\n", ""}) {
    send(server, did_open("file:///w/d.tvk", text));
    EXPECT_EQ(request(server, "textDocument/formatting", kDoc), "[]") << text;
  }
  EXPECT_EQ(request(server, "textDocument/formatting", R"({"textDocument":{"uri":"file:///w/other.tvk"}})"), "[]");
}

// The server reads a document as the tokenizer does, one byte-order mark
// and no more: with two, the text is refused alike by the diagnostics, the
// formatting request and the format action, which once offered an edit that
// cut a character off every token of the first line.
TEST(Formatting, TwoByteOrderMarksGetNoEdit) {
  LspServer server;
  for (const char* text : {"\xEF\xBB\xBF\xEF\xBB\xBF打印(1,2,3)\n", "\xEF\xBB\xBF\xEF\xBB\xBF函数 f(a)：\n  x=1\n",
                           "\xEF\xBB\xBF\xEF\xBB\xBF\n"}) {
    const std::vector<std::string> published = send(server, did_open("file:///w/d.tvk", text));
    ASSERT_EQ(published.size(), 1u);
    // The error covers character 1 to 2, which is the second mark: each mark is three bytes but
    // one UTF-16 unit.
    EXPECT_NE(published[0].find(R"("range": {"start": {"line": 0, "character": 1}, "end": {"line": 0, "character": 2}})"
                                R"(, "severity": 1, "code": "E0105")"),
              std::string::npos)
        << published[0];
    EXPECT_EQ(request(server, "textDocument/formatting", kDoc), "[]") << text;
    // Asking for source.format alone rules out quick fixes, so the empty list shows that the
    // format action itself is withheld.
    EXPECT_EQ(request(server, "textDocument/codeAction",
                      R"({"textDocument":{"uri":"file:///w/d.tvk"},"context":{"only":["source.format"]}})"),
              "[]")
        << text;
  }
  // One mark is the text's own: kept, and the rest formatted.
  send(server, did_open("file:///w/d.tvk", "\xEF\xBB\xBF" "a=1\n"));
  // The mark sits in an ordinary literal because a raw string would keep its backslashes. In the
  // text just opened, the literal is split before the a, which the hex escape would otherwise take
  // as one more digit.
  EXPECT_EQ(request(server, "textDocument/formatting", kDoc),
            "[{\"newText\": \"\xEF\xBB\xBF" R"(a = 1\n", "range": {"end": {"character": 0, "line": 1}, )"
            R"("start": {"character": 0, "line": 0}}}])");
  // A second mark typed after it is refused by the tokens kept since.
  const std::vector<std::string> edited = send(
      server, R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/d.tvk",)"
              R"("version":2},"contentChanges":[{"range":{"start":{"line":0,"character":1},"end":{"line":0,)"
              R"("character":1}},"text":"\ufeff"}]}})");
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_NE(edited[0].find(R"("code": "E0105")"), std::string::npos) << edited[0];
  EXPECT_EQ(request(server, "textDocument/formatting", kDoc), "[]");
}

TEST(CodeActions, QuickFixTouchingTheRangeThenTheFormatAction) {
  LspServer server;
  send(server, did_open("file:///w/d.tvk", "x=1\ns = print(1)\n"));
  // In "s = print(1)" the word print starts at character 4 and has five letters, hence 4 to 9.
  // Replies are compared with their keys in alphabetical order at each level.
  const std::string fix =
      R"({"edit": {"changes": {"file:///w/d.tvk": [{"newText": "打印", "range": {"end": {"character": 9, "line": 1}, )"
      R"("start": {"character": 4, "line": 1}}}]}}, "isPreferred": true, "kind": "quickfix", "title": "改成「打印」"})";
  // The format action is offered beside the syntax error and leaves print as it is; only the quick
  // fix changes the word.
  const std::string format =
      R"({"edit": {"changes": {"file:///w/d.tvk": [{"newText": "x = 1\ns = print(1)\n", "range": {"end": )"
      R"({"character": 0, "line": 2}, "start": {"character": 0, "line": 0}}}]}}, "kind": "source.format", )"
      R"("title": "格式化本文档"})";
  // The argument is pasted straight after the textDocument member, so it is either empty or starts
  // with a comma.
  auto actions = [&](std::string_view range_and_context) {
    return request(server, "textDocument/codeAction",
                   std::string(R"({"textDocument":{"uri":"file:///w/d.tvk"})") + std::string(range_and_context) + "}");
  };
  const std::string on_line0 = R"(,"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}})";
  // Character 9 is the end of the fix's range, and touching it is enough; character 10 below is
  // already outside. The range in `across` likewise ends at character 4, where the fix starts.
  const std::string cursor_in_fix = R"(,"range":{"start":{"line":1,"character":9},"end":{"line":1,"character":9}})";
  const std::string across = R"(,"range":{"start":{"line":0,"character":2},"end":{"line":1,"character":4}})";
  const std::string cursor_after = R"(,"range":{"start":{"line":1,"character":10},"end":{"line":1,"character":10}})";

  EXPECT_EQ(actions(""), "[" + fix + ", " + format + "]");
  EXPECT_EQ(actions(cursor_in_fix), "[" + fix + ", " + format + "]");
  EXPECT_EQ(actions(across), "[" + fix + ", " + format + "]");
  EXPECT_EQ(actions(on_line0), "[" + format + "]");
  EXPECT_EQ(actions(cursor_after), "[" + format + "]");
  EXPECT_EQ(actions(R"(,"range":7)"), "[" + format + "]");  // four zeros: line 0
  EXPECT_EQ(actions(R"(,"context":{"only":["quickfix"]})"), "[" + fix + "]");
  // An entry that is not a string is skipped and the remaining kinds still count.
  EXPECT_EQ(actions(R"(,"context":{"only":["source.format", 3]})"), "[" + format + "]");
  EXPECT_EQ(actions(R"(,"context":{"only":[]})"), "[" + fix + ", " + format + "]");
  // Kinds match by equality here: "source" does not bring in source.format, nor does "quickfix.x"
  // bring in quickfix.
  EXPECT_EQ(actions(R"(,"context":{"only":["source", "quickfix.x"]})"), "[]");

  send(server, did_open("file:///w/d.tvk", "x = 1\n"));
  EXPECT_EQ(actions(""), "[]");
  EXPECT_EQ(request(server, "textDocument/codeAction", R"({"textDocument":{"uri":"file:///w/no.tvk"}})"), "[]");
}

}  // namespace
}  // namespace tovik
