/*
 * Opens a document in a fresh server, asks for the hover at chosen positions and compares the
 * Markdown that comes back. Expected module texts are built from the same documentation table the
 * tests look up by module name, so new or reworded entries need no change here as long as the
 * list's layout and its limit hold.
 */
#include "lsp/hover.h"

#include <gtest/gtest.h>

#include "lsp/language_tables.h"
#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// The Markdown of the hover, or the text null when the server has nothing to show, so that both
// outcomes compare as plain strings.
std::string hover_value(LspServer& server, int line, int character) {
  std::string result = request(server, "textDocument/hover", at_position(kUri, line, character));
  if (result == "null") return result;
  return std::string(at(parse(result), {"contents", "value"})->as_str());
}

TEST(Hover, DescribesTableWordsAndDocumentSymbols) {
  LspServer server;
  send(server, did_open(kUri, "如果 真：\n    打印(值错误)\n函数 f(a, b)：\n    返回 未知\ns = \"😀\" + json\n\n  \n"));
  EXPECT_EQ(hover_value(server, 0, 1), "**如果**（关键字）—— 条件判断");
  EXPECT_EQ(hover_value(server, 1, 5), "**打印**（内建函数）\n\n输出内容到屏幕");
  EXPECT_EQ(hover_value(server, 1, 8), "**值错误**（异常类型）");
  EXPECT_EQ(hover_value(server, 2, 3), "**f**（函数，本文件第 3 行）\n\n```\nf(a, b)\n```");
  EXPECT_EQ(hover_value(server, 3, 8), "null");   // used, defined nowhere
  EXPECT_EQ(hover_value(server, 6, 1), "null");   // a blank between blanks
  EXPECT_EQ(request(server, "textDocument/hover", at_position("file:///w/no.tvk", 0, 0)), "null");

  // The range covers the word in UTF-16 units, after the emoji.
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(
                *at(parse(request(server, "textDocument/hover", at_position(kUri, 4, 12))), {"range"}))),
            R"j({"end": {"character": 15, "line": 4}, "start": {"character": 11, "line": 4}})j");
  // Lists every entry, so json must stay within the limit the next test checks; past it the hover
  // ends in a count instead.
  std::string json_lines = "**json**（标准库模块）\n";
  for (const StdlibDocEntry& entry : *find_stdlib_module_docs("json"))
    json_lines += "\n- `" + entry.signature + "` — " + std::string(entry.doc);
  EXPECT_EQ(hover_value(server, 4, 12), json_lines);
}

TEST(Hover, AModuleListsTwelveFunctionsThenTheirCount) {
  const std::string_view module = "日期";
  const auto& entries = *find_stdlib_module_docs(module);
  // Stops here if the table is too short, because entries[12] is read below.
  ASSERT_GT(entries.size(), kHoverModuleFunctionLimit) << "a module with more than 12 functions";
  LspServer server;
  send(server, did_open(kUri, "日期\n"));
  std::string value = hover_value(server, 0, 0);
  EXPECT_TRUE(value.starts_with("**日期**（标准库模块）\n\n- `" + entries[0].signature + "` — ")) << value;
  EXPECT_TRUE(value.ends_with("\n- …… 共 " + std::to_string(entries.size()) + " 个函数")) << value;
  // One line end after the heading, one before each of the 12 functions and one before the closing
  // count: 14.
  EXPECT_EQ(std::count(value.begin(), value.end(), '\n'), 2 + 12);
  EXPECT_NE(value.find(entries[11].signature), std::string::npos);
  // The thirteenth entry is the first left out. With its backticks it cannot match inside a longer
  // signature.
  EXPECT_EQ(value.find("`" + entries[12].signature + "`"), std::string::npos);
}

}  // namespace
}  // namespace tovik
