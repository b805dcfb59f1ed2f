#include "lsp/code_actions.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using lsp_test::did_open;
using lsp_test::request;
using lsp_test::send;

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
  EXPECT_EQ(request(server, "textDocument/formatting", kDoc),
            R"([{"newText": "x = 1\n打印(x)\n", "range": {"end": {"character": 5, "line": 1}, )"
            R"("start": {"character": 0, "line": 0}}}])");

  for (const char* text : {"a = 1\n", "s = \"未完\n", ""}) {
    send(server, did_open("file:///w/d.tvk", text));
    EXPECT_EQ(request(server, "textDocument/formatting", kDoc), "[]") << text;
  }
  EXPECT_EQ(request(server, "textDocument/formatting", R"({"textDocument":{"uri":"file:///w/other.tvk"}})"), "[]");
}

TEST(CodeActions, QuickFixTouchingTheRangeThenTheFormatAction) {
  LspServer server;
  send(server, did_open("file:///w/d.tvk", "x=1\ns = print(1)\n"));
  const std::string fix =
      R"({"edit": {"changes": {"file:///w/d.tvk": [{"newText": "打印", "range": {"end": {"character": 9, "line": 1}, )"
      R"("start": {"character": 4, "line": 1}}}]}}, "isPreferred": true, "kind": "quickfix", "title": "改成「打印」"})";
  const std::string format =
      R"({"edit": {"changes": {"file:///w/d.tvk": [{"newText": "x = 1\ns = print(1)\n", "range": {"end": )"
      R"({"character": 0, "line": 2}, "start": {"character": 0, "line": 0}}}]}}, "kind": "source.format", )"
      R"("title": "格式化本文档"})";
  auto actions = [&](std::string_view range_and_context) {
    return request(server, "textDocument/codeAction",
                   std::string(R"({"textDocument":{"uri":"file:///w/d.tvk"})") + std::string(range_and_context) + "}");
  };
  const std::string on_line0 = R"(,"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":3}})";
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
  EXPECT_EQ(actions(R"(,"context":{"only":["source.format", 3]})"), "[" + format + "]");
  EXPECT_EQ(actions(R"(,"context":{"only":[]})"), "[" + fix + ", " + format + "]");
  EXPECT_EQ(actions(R"(,"context":{"only":["source", "quickfix.x"]})"), "[]");

  send(server, did_open("file:///w/d.tvk", "x = 1\n"));
  EXPECT_EQ(actions(""), "[]");
  EXPECT_EQ(request(server, "textDocument/codeAction", R"({"textDocument":{"uri":"file:///w/no.tvk"}})"), "[]");
}

}  // namespace
}  // namespace tovik
