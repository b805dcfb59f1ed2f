#include "lsp/diagnostics.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using lsp_test::at;
using lsp_test::did_open;
using lsp_test::parse;
using lsp_test::send;

constexpr const char* kUri = "file:///w/d.tvk";

// The params of the one notification an open queues.
Json open_and_publish(LspServer& server, std::string_view text, int version = 1) {
  auto out = send(server, did_open(kUri, text, version));
  EXPECT_EQ(out.size(), 1u);
  Json message = parse(out.empty() ? "{}" : out[0]);
  EXPECT_EQ(at(message, {"method"})->as_str(), "textDocument/publishDiagnostics");
  return message;
}

const Json& params_of(const Json& message) { return *at(message, {"params"}); }

TEST(Diagnostics, ACleanTextPublishesAnEmptyList) {
  LspServer server;
  Json message = open_and_publish(server, "函数 加(a, b)：\n    返回 a + b\n打印(加(1, 2))\n", 7);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(params_of(message))),
            R"({"diagnostics": [], "uri": "file:///w/d.tvk", "version": 7})");
  ASSERT_TRUE(server.syntax_trees.at(kUri).has_value());
  EXPECT_EQ(server.file_symbols.at(kUri).size(), 1u);
  EXPECT_TRUE(server.quick_fixes.at(kUri).empty());
}

TEST(Diagnostics, ASyntaxErrorIsOneErrorWithCatalogueTitleHintAndFix) {
  LspServer server;
  Json message = open_and_publish(server, "s = \"\U0001F600\" + print(1)\n");
  const Json& diagnostics = *at(params_of(message), {"diagnostics"});
  ASSERT_EQ(diagnostics.as_arr().size(), 1u);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(diagnostics.as_arr()[0])),
            R"j({"code": "E0201", "message": "[E0201] 这里出现了意外的内容：「print」是 Python 的内建函数，青简里叫「打印」\n\n)j"
            R"j(提示：把 print(…) 改成 打印(…)", "range": {"end": {"character": 16, "line": 0}, "start": )j"
            R"j({"character": 11, "line": 0}}, "severity": 1, "source": "tovik"})j");
  // The written key order is fixed too.
  auto out = send(server, did_open(kUri, "s = print(1)\n"));
  EXPECT_NE(out[0].find(R"("diagnostics": [{"range": )"), std::string::npos);
  EXPECT_NE(out[0].find(R"(}}, "severity": 1, "code": "E0201", "source": "tovik", "message": ")"), std::string::npos);

  const std::vector<QuickFix>& fixes = server.quick_fixes.at(kUri);
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].new_text, "打印");
  ASSERT_TRUE(fixes[0].range);
  EXPECT_EQ(fixes[0].range->start.character, 4);
  EXPECT_EQ(fixes[0].range->end.character, 9);
  EXPECT_FALSE(server.syntax_trees.at(kUri).has_value());
  EXPECT_TRUE(server.file_symbols.at(kUri).empty());
}

TEST(Diagnostics, ErrorsWithoutHintOrSpan) {
  LspServer server;
  // Mixed tabs and blanks: no hint, no span; the range is the one column.
  Json message = open_and_publish(server, "\t x = 1\n");
  const Json& error = *at(params_of(message), {"diagnostics", "0"});
  EXPECT_EQ(at(error, {"message"})->as_str(), "[E0102] 缩进混用了 Tab 和空格：同一行缩进里混用了 Tab 和空格，请统一");
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(*at(error, {"range"}))),
            R"({"end": {"character": 2, "line": 0}, "start": {"character": 1, "line": 0}})");
  EXPECT_TRUE(server.quick_fixes.at(kUri).empty());
  EXPECT_TRUE(at(params_of(message), {"version"})->is_int());
}

TEST(Diagnostics, TokensSurviveATextThatDoesNotTokenize) {
  LspServer server;
  open_and_publish(server, "x = 1\n");
  const std::vector<Token> before = server.documents.at(kUri).tokens;
  ASSERT_FALSE(before.empty());
  send(server, R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/d.tvk","version":2},)"
               R"("contentChanges":[{"text":"x = \"open\n"}]}})");
  EXPECT_EQ(server.documents.at(kUri).tokens.size(), before.size());
  EXPECT_FALSE(server.syntax_trees.at(kUri).has_value());
  EXPECT_TRUE(server.file_symbols.at(kUri).empty());
}

TEST(Diagnostics, VersionlessDocumentsPublishNull) {
  LspServer server;
  auto out = send(server, R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"u","text":"x = 1\n"}}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find(R"("diagnostics": [], "version": null})"), std::string::npos);
}

}  // namespace
}  // namespace tovik
