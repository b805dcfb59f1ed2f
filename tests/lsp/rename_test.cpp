#include "lsp/rename.h"

#include <gtest/gtest.h>

#include "lsp/document.h"
#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

std::string rename_params(int line, int character, std::string_view new_name) {
  std::string params = at_position(kUri, line, character);
  params.pop_back();
  return params + R"j(,"newName":")j" + std::string(new_name) + "\"}";
}

std::string edit(int line, int start, int end, std::string_view text) {
  return R"j({"newText": ")j" + std::string(text) + R"j(", "range": {"end": {"character": )j" + std::to_string(end) +
         R"j(, "line": )j" + std::to_string(line) + R"j(}, "start": {"character": )j" + std::to_string(start) +
         R"j(, "line": )j" + std::to_string(line) + "}}}";
}

const char* const kText =
    "x = 1\n"
    "导入 json 为 j\n"
    "函数 加(甲, 乙)：\n"
    "    局部 = x\n"
    "    返回 甲 + 乙\n"
    "#-😀-# 加(x, j.解析(\"1\"))\n"
    "打印 = 加(1, 2)\n";

TEST(Rename, PrepareRefusesAllButTopLevelNames) {
  LspServer server;
  send(server, did_open(kUri, kText));
  EXPECT_EQ(request(server, "textDocument/prepareRename", at_position(kUri, 0, 0)),
            R"j({"placeholder": "x", "range": {"end": {"character": 1, "line": 0}, "start": {"character": 0, "line": 0}}})j");
  EXPECT_EQ(request(server, "textDocument/prepareRename", at_position(kUri, 5, 7)),
            R"j({"placeholder": "加", "range": {"end": {"character": 8, "line": 5}, "start": {"character": 7, "line": 5}}})j");
  // A keyword, a parameter, a local, a builtin assigned at top level, a
  // module, a name defined nowhere, a blank.
  for (auto [line, character] : {std::pair{2, 0}, {2, 5}, {3, 5}, {6, 0}, {1, 4}, {5, 14}, {4, 1}})
    EXPECT_EQ(request(server, "textDocument/prepareRename", at_position(kUri, line, character)), "null")
        << line << ":" << character;
  send(server, did_open(kUri, "真 = 1\n值错误 = 2\n"));
  EXPECT_EQ(request(server, "textDocument/prepareRename", at_position(kUri, 1, 0)), "null");
}

TEST(Rename, EditsTheDefinitionAndEveryUseOnce) {
  LspServer server;
  send(server, did_open(kUri, kText));
  // The function: its definition line first, then each Name use.
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(5, 7, "  求和 ")),
            R"j({"changes": {"file:///w/d.tvk": [)j" + edit(2, 3, 4, "求和") + ", " + edit(5, 7, 8, "求和") + ", " +
                edit(6, 5, 6, "求和") + "]}}");
  // A variable: every Name of that spelling, whatever the scope.
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(0, 1, "总数")),
            R"j({"changes": {"file:///w/d.tvk": [)j" + edit(0, 0, 1, "总数") + ", " + edit(3, 9, 10, "总数") + ", " +
                edit(5, 9, 10, "总数") + "]}}");
  // An import alias: its uses, not the import statement.
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(5, 12, "jj")),
            R"j({"changes": {"file:///w/d.tvk": [)j" + edit(5, 12, 13, "jj") + "]}}");
  for (const char* bad : {"1x", "a-b", "a b", "   ", ""})
    EXPECT_EQ(request(server, "textDocument/rename", rename_params(0, 0, bad)), "null") << bad;

  // A text that no longer parses cannot be renamed in.
  send(server, did_open(kUri, "x = 1\nx = (\n"));
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(0, 0, "y")), "null");
}

TEST(Rename, PushEditSkipsSeenPositionsAndClampsLines) {
  RenameContext context{TextLines("ab 𠀀字"), "𠀀字", "新"};  // a name above U+FFFF counts two units
  JsonOut::Array edits;
  push_rename_edit(context, 1, 3, edits);
  push_rename_edit(context, 1, 3, edits);
  push_rename_edit(context, 9, 4, edits);  // beyond the text: the line counts as empty
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(json_out_to_text(edits[0]), R"j({"range": {"start": {"line": 0, "character": 3}, "end": {"line": 0, "character": 6}}, "newText": "新"})j");
  EXPECT_EQ(json_out_to_text(edits[1]), R"j({"range": {"start": {"line": 8, "character": 0}, "end": {"line": 8, "character": 3}}, "newText": "新"})j");
}

// Many uses on one line: every one is edited, at its UTF-16 column (each
// emoji before a use counts two units), without counting the line from its
// start for each edit.
TEST(Rename, ManyUsesOnOneLine) {
  constexpr int kUses = 20000;
  std::string text = "x = 1\ny = [";
  for (int i = 0; i < kUses; ++i) text += "\"😀\", x, ";
  text += "]\n";
  LspServer server;
  send(server, did_open(kUri, text));
  const Json result = parse(request(server, "textDocument/rename", rename_params(0, 0, "总")));
  const Json* edits = at(result, {"changes", kUri});
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->as_arr().size(), kUses + 1u);
  for (int k : {0, 1, 63, 64, kUses - 1}) {
    const int64_t start = 5 + 9 * k + 6;  // "y = [", k times "😀", x, (9 units), then "😀", (6)
    EXPECT_EQ(at(edits->as_arr()[k + 1], {"range", "start", "character"})->as_int(), start) << k;
    EXPECT_EQ(at(edits->as_arr()[k + 1], {"range", "end", "character"})->as_int(), start + 1) << k;
  }
}


// A use inside a backtick text nested in another's part is edited where it
// stands, and a name bound nowhere there is warned of where it stands.
TEST(Rename, UsesInNestedBacktickTextsAreEditedWhereTheyStand) {
  LspServer server;
  send(server, did_open(kUri, "总数 = 2\n份数 = 1\n打印(`结果：{ `{总数}/{份数}` 如果 份数 否则 \"无\" }`)\n"));
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(0, 0, "合计")),
            R"j({"changes": {"file:///w/d.tvk": [)j" + edit(0, 0, 2, "合计") + ", " + edit(2, 11, 13, "合计") + "]}}");
  const std::vector<std::string> published = send(server, did_open(kUri, "x = `😀{`{未知名}`}`\n"));
  ASSERT_EQ(published.size(), 1u);
  const Json warning = parse(published[0]);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(*at(warning, {"params", "diagnostics", "0", "range"}))),
            R"j({"end": {"character": 13, "line": 0}, "start": {"character": 10, "line": 0}})j");
}

// The frontend's columns start after a byte-order mark; every feature counts
// the mark as the one character before them on line 0, as the editor does.
TEST(Rename, ByteOrderMarkIsTheFirstCharacterOfLineZeroForEveryFeature) {
  LspServer server;
  send(server, did_open(kUri, "\xEF\xBB\xBFx = 1\n打印(x)\n"));
  EXPECT_EQ(request(server, "textDocument/prepareRename", at_position(kUri, 0, 1)),
            R"j({"placeholder": "x", "range": {"end": {"character": 2, "line": 0}, "start": {"character": 1, "line": 0}}})j");
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(0, 1, "名字")),
            R"j({"changes": {"file:///w/d.tvk": [)j" + edit(0, 1, 2, "名字") + ", " + edit(1, 3, 4, "名字") + "]}}");
  // A function's name is looked for on its definition line, after the mark.
  send(server, did_open(kUri, "\xEF\xBB\xBF函数 f(a)：\n    返回 a\nf(1)\n"));
  EXPECT_EQ(request(server, "textDocument/rename", rename_params(2, 0, "名字")),
            R"j({"changes": {"file:///w/d.tvk": [)j" + edit(0, 4, 5, "名字") + ", " + edit(2, 0, 1, "名字") + "]}}");
  send(server, did_open(kUri, "\xEF\xBB\xBFx = 1\n打印(x)\n"));
  EXPECT_EQ(request(server, "textDocument/definition", at_position(kUri, 1, 3)),
            R"j({"range": {"end": {"character": 2, "line": 0}, "start": {"character": 1, "line": 0}}, "uri": "file:///w/d.tvk"})j");
  EXPECT_EQ(request(server, "textDocument/documentSymbol", R"({"textDocument":{"uri":"file:///w/d.tvk"}})"),
            R"j([{"detail": "变量", "kind": 13, "name": "x", "range": {"end": {"character": 2, "line": 0}, "start": {"character": 1, "line": 0}}, "selectionRange": {"end": {"character": 2, "line": 0}, "start": {"character": 1, "line": 0}}}])j");
  // x at (0, 1), then = and 1 are no tokens the editor colours; 打印 and x on line 1.
  const std::string tokens = request(server, "textDocument/semanticTokens/full", R"({"textDocument":{"uri":"file:///w/d.tvk"}})");
  EXPECT_TRUE(tokens.starts_with(R"j({"data": [0, 1, 1, )j")) << tokens;

  // A warning and a syntax error on line 0 sit one unit further than
  // without the mark.
  auto first_range = [&](const std::string& text) {
    auto out = send(server, did_open(kUri, text));
    EXPECT_EQ(out.size(), 1u);
    const Json published = parse(out.empty() ? "{}" : out[0]);
    const Json* range = at(published, {"params", "diagnostics", "0", "range"});
    EXPECT_TRUE(range) << text;
    LspRange found;
    if (range) found = {read_lsp_position(range->find("start")), read_lsp_position(range->find("end"))};
    return found;
  };
  for (std::string text : {"打印(y)\n", "x = )\n"}) {
    const LspRange plain = first_range(text), marked = first_range("\xEF\xBB\xBF" + text);
    EXPECT_EQ(marked.start.line, 0) << text;
    EXPECT_EQ(marked.start.character, plain.start.character + 1) << text;
    EXPECT_EQ(marked.end.character, plain.end.character + 1) << text;
  }
}

}  // namespace
}  // namespace tovik
