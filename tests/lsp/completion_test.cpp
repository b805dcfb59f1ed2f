#include "lsp/completion.h"

#include <gtest/gtest.h>

#include "lsp/language_tables.h"
#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// 36 keywords, 30 builtins and 25 modules, 文本 being both a builtin and a
// module and offered once.
constexpr size_t kTableItems = 36 + 30 + 25 - 1;

// The labels offered at the end of the last line of the text.
Json complete(LspServer& server, std::string_view text, int line, int character) {
  send(server, did_open(kUri, text));
  return parse(request(server, "textDocument/completion", at_position(kUri, line, character)));
}

std::vector<std::string> labels(const Json& result) {
  std::vector<std::string> out;
  for (const Json& item : at(result, {"items"})->as_arr()) out.emplace_back(at(item, {"label"})->as_str());
  return out;
}

std::vector<std::string> module_functions(std::string_view module, std::string_view prefix = "") {
  std::vector<std::string> out;
  for (const StdlibDocEntry& entry : *find_stdlib_module_docs(module))
    if (entry.name.starts_with(prefix)) out.emplace_back(entry.name);
  return out;
}

TEST(Completion, MemberContexts) {
  LspServer server;
  // A module's functions after its name and a dot, filtered by the typed word.
  Json result = complete(server, "导入 json\njson.转", 1, 7);
  EXPECT_EQ(labels(result), module_functions("json", "转"));
  ASSERT_FALSE(labels(result).empty());
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(at(result, {"items"})->as_arr()[0])),
            R"j({"detail": "转文本(对象, 缩进)", "documentation": {"kind": "markdown", "value": )j"
            R"j("`转文本(对象, 缩进)`\n\n把值写成 JSON 文本；给了缩进就分行缩进"}, "kind": 3, "label": "转文本"})j");
  // Just before the dot of a complete member: every function of the module.
  EXPECT_EQ(labels(complete(server, "json.解析(1)", 0, 4)), module_functions("json"));

  // Any other name: the 49 method names, whatever the value is; a.b.c takes b.
  std::vector<std::string> methods = labels(complete(server, "x = 1\nx.", 1, 2));
  ASSERT_EQ(methods.size(), 49u);
  EXPECT_EQ(methods.front(), "追加");
  EXPECT_EQ(methods.back(), "转文本");
  EXPECT_EQ(labels(complete(server, "a.b.转", 0, 5)), (std::vector<std::string>{"转整数", "转小数", "转列表", "转文本"}));
  Json method = complete(server, "x.追", 0, 3);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(*at(method, {"items"}))),
            R"j([{"detail": "方法", "documentation": {"kind": "markdown", "value": "方法 `追加`"}, "kind": 2, "label": "追加"}])j");
  // Nothing before the dot: the general list.
  EXPECT_EQ(labels(complete(server, "f().", 0, 4)).size(), kTableItems);
}

TEST(Completion, GeneralListWithDocumentSymbols) {
  LspServer server;
  const std::string text = "打印值 = 1\n打印 = 2\n函数 打算(甲, 乙)：\n    打印值 = 3\n打";
  Json result = complete(server, text, 4, 1);
  EXPECT_EQ(labels(result), (std::vector<std::string>{"打印", "打开", "打印值", "打算"}));
  const auto& items = at(result, {"items"})->as_arr();
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(items[0])),
            R"j({"detail": "输出内容到屏幕", "documentation": {"kind": "markdown", "value": "输出内容到屏幕"}, )j"
            R"j("kind": 3, "label": "打印"})j");
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(items[2])),
            R"j({"detail": "变量", "documentation": {"kind": "markdown", "value": "`打印值变量`（本文件第 1 行）"}, )j"
            R"j("kind": 6, "label": "打印值"})j");
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(items[3])),
            R"j({"detail": "(甲, 乙)", "documentation": {"kind": "markdown", "value": "`打算(甲, 乙)`（本文件第 3 行）"}, )j"
            R"j("kind": 3, "label": "打算"})j");

  std::vector<std::string> all = labels(complete(server, "x = 1\n", 1, 0));
  ASSERT_EQ(all.size(), kTableItems + 1);
  EXPECT_EQ(all[0], "令");
  EXPECT_EQ(all[36], "打印");
  EXPECT_EQ(all.back(), "x");
  Json keyword = complete(server, "如", 0, 1);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(at(keyword, {"items"})->as_arr()[0])),
            R"j({"detail": "条件判断", "documentation": {"kind": "markdown", "value": "**关键字**：条件判断"}, )j"
            R"j("kind": 14, "label": "如果"})j");
  Json module = complete(server, "js", 0, 2);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(*at(module, {"items"}))),
            R"j([{"detail": "标准库模块", "documentation": {"kind": "markdown", "value": )j"
            R"j("标准库模块 `json`，用 `导入 json` 后使用"}, "kind": 9, "label": "json"}])j");
  // A text that does not parse has no symbols: the table items only.
  EXPECT_EQ(labels(complete(server, "x = 1\ny = (\n", 2, 0)).size(), kTableItems);
  EXPECT_EQ(request(server, "textDocument/completion", at_position("file:///w/no.tvk", 0, 0)),
            R"j({"isIncomplete": false, "items": []})j");
}

}  // namespace
}  // namespace tovik
