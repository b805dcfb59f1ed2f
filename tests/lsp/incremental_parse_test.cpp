// After every edit, the incrementally parsed document must publish and keep
// exactly what a server that opened the edited text afresh has: the same
// diagnostics, syntax tree, file symbols and quick fix.
#include "lsp/incremental_parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lsp/diagnostics.h"
#include "lsp/positions.h"
#include "lsp_test_util.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

using namespace lsp_test;

// Every construct whose parse reaches past its own line: blocks, 否则 and
// 捕获 clauses, the two numbered rewrites (用, 匹配), strings and comments
// over several lines, bracket continuation, 超 in a method.
constexpr std::string_view kBase =
    "# 开头的注释\n"
    "导入 数学\n"
    "函数 加(a, b)：\n"
    "    \"\"\"两数\n"
    "    相加\"\"\"\n"
    "    返回 a + b\n"
    "用 打开(\"甲.txt\") 为 f：\n"
    "    内容 = f.读()\n"
    "类 甲：\n"
    "    函数 初始化(自身, n)：\n"
    "        自身.n = n\n"
    "类 乙 继承 甲：\n"
    "    函数 初始化(自身, n)：\n"
    "        超().初始化(n * 10)\n"
    "#- 块注释\n"
    "   跨两行 -#\n"
    "如果 加(1, 2) > 2：\n"
    "    打印(未定义的名字)\n"
    "否则：\n"
    "    打印(\"小\")\n"
    "尝试：\n"
    "    x = 1 / 0\n"
    "捕获 除零错误 为 e：\n"
    "    打印(e)\n"
    "匹配 x：\n"
    "    情形 1：\n"
    "        打印(\"一\")\n"
    "    情形 其他：\n"
    "        打印(\"别的\")\n"
    "表 = [加(1, 2),\n"
    "      加(3, 4)]\n"
    "用 打开(\"乙.txt\") 为 g：\n"
    "    打印(g.读())\n"
    "打印(表, 数学.圆周率, 没有的)\n";

std::u32string base_chars() {
  std::u32string chars;
  for (size_t i = 0; i < kBase.size();) chars.push_back(utf8::decode(kBase, i));
  return chars;
}

class IncrementalParse : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = base_chars();
    ASSERT_EQ(send(server_, did_open(kUri, kBase, version_)).size(), 1u);
  }

  std::string utf8_text() const {
    std::string text;
    for (char32_t c : text_) utf8::append(text, c);
    return text;
  }

  // Replaces `count` characters at character `offset` with `insert`, as one
  // ranged change, and checks the result against a fresh server.
  void edit(size_t offset, size_t count, std::u32string_view insert) {
    const std::string before = utf8_text();
    const LspPosition from = offset_to_position(before, static_cast<int64_t>(offset));
    const LspPosition to = offset_to_position(before, static_cast<int64_t>(offset + count));
    text_.replace(offset, count, insert);
    std::string inserted;
    for (char32_t c : insert) utf8::append(inserted, c);
    ++version_;
    const std::string change =
        R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
        std::string(kUri) + R"(","version":)" + std::to_string(version_) +
        R"(},"contentChanges":[{"range":{"start":{"line":)" + std::to_string(from.line) +
        R"(,"character":)" + std::to_string(from.character) + R"(},"end":{"line":)" + std::to_string(to.line) +
        R"(,"character":)" + std::to_string(to.character) + R"(}},"text":)" + quote_json_string(inserted) + "}]}}";
    auto out = send(server_, change);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(server_.documents.at(kUri).text(), utf8_text());
    expect_same_as_fresh(out[0]);
  }

  // Replaces the first occurrence of `needle` (which must be there).
  void replace(std::u32string_view needle, std::u32string_view with) {
    const size_t at = text_.find(needle);
    ASSERT_NE(at, std::u32string::npos);
    edit(at, needle.size(), with);
  }

  void expect_same_as_fresh(const std::string& published) {
    const std::string text = utf8_text();
    SCOPED_TRACE(text);
    LspServer fresh;
    auto out = send(fresh, did_open(kUri, text, version_));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(published, out[0]);
    const Document& edited = server_.documents.at(kUri);
    const Document& opened = fresh.documents.at(kUri);
    ASSERT_EQ(edited.tree() == nullptr, opened.tree() == nullptr);
    if (edited.tree()) {
      EXPECT_TRUE(*edited.tree() == *opened.tree());
    }
    EXPECT_TRUE(*edited.symbols() == *opened.symbols());
    const std::vector<QuickFix>& fixes = edited.fixes();
    const std::vector<QuickFix>& fresh_fixes = opened.fixes();
    ASSERT_EQ(fixes.size(), fresh_fixes.size());
    for (size_t i = 0; i < fixes.size(); ++i) EXPECT_EQ(fixes[i].new_text, fresh_fixes[i].new_text);
  }

  LspServer server_;
  std::u32string text_;
  int version_ = 1;
};

TEST_F(IncrementalParse, ScriptedEditsMatchAFreshParse) {
  struct Step {
    std::u32string_view needle, with;
  };
  const Step steps[] = {
      {U"打印(\"小\")", U"打印(\"大\")"},                      // inside a block
      {U"b)：\n", U"b)：\n    c = 1\n"},                        // a line more: later lines move
      {U"    c = 1\n", U""},                                   // and less
      {U"如果 加(1, 2) > 2：", U"如果 加(1, 2) > 2"},           // a syntax error
      {U"如果 加(1, 2) > 2", U"如果 加(1, 2) > 2："},           // mended
      {U"用 打开(\"甲.txt\") 为 f：\n    内容 = f.读()\n", U""},  // the later 用 is numbered anew
      {U"导入 数学\n", U"导入 数学\n用 打开(\"丙\") 为 h：\n    打印(h)\n"},
      {U"匹配 x：", U"匹配 x：\n    情形 0：\n        打印(0)\n匹配 x："},  // a second 匹配 before the first
      {U"打印(e)\n", U"打印(e)\n最终：\n    打印(\"完\")\n"},  // a clause added to the statement before
      {U"最终：\n    打印(\"完\")\n", U""},
      {U"打印(表, ", U"超()\n打印(表, "},                     // 超 outside a method
      {U"超()\n", U""},
      {U"没有的)", U"没有的, \"未完)"},                         // does not tokenize
      {U", \"未完)", U")"},
      {U"   跨两行 -#\n", U"   跨两行 -#\n\"\"\"\n"},           // a string runs to the end
      {U"\"\"\"\n如果", U"如果"},
      {U"    返回 a + b", U"  返回 a + b"},                     // an indentation error
      {U"  返回 a + b", U"    返回 a + b"},
      {U"否则：\n    打印(\"大\")\n", U""},
      {U"打印(未定义的名字)", U"打印(未定义的名字, 又一个)\n    又一个 = 1"},
      {U"表 = [加(1, 2),\n", U"表 = [加(1, 2), 加(5, 6),\n"},
      {U"\n", U"\r\n"},
  };
  for (const Step& step : steps) {
    replace(step.needle, step.with);
    if (HasFailure()) return;
  }
  // Everything away, and back in one piece.
  edit(0, text_.size(), U"");
  edit(0, 0, base_chars());
}

// A 遍历 over several names hides its item under a name that spells its
// line, so moving such a loop must rename it: deleting line 0, and putting
// lines back in front of the first loop while the second moves onto the
// line the first had (the stale name then matched the first loop's new one).
TEST_F(IncrementalParse, HiddenLoopNamesFollowTheirLines) {
  edit(0, text_.size(), U"令 x = 1\n遍历 a, b 在 x：\n    打印(a)\n遍历 c, d 在 x：\n    打印(c)\n");
  replace(U"令 x = 1\n", U"");
  edit(0, 0, U"令 x = 1\n");
  replace(U"令 x = 1\n遍历 a", U"令 x = 1\n\n\n遍历 a");
  const std::vector<FileSymbol>& symbols = *server_.documents.at(kUri).symbols();
  std::vector<std::string> hidden;
  for (const FileSymbol& symbol : symbols)
    if (symbol.name.starts_with("__")) hidden.push_back(symbol.name);
  EXPECT_EQ(hidden, (std::vector<std::string>{"__遍历项_4_1__", "__遍历项_6_1__"}));
}

TEST_F(IncrementalParse, RandomEditsMatchAFreshParse) {
  // Whole lines in and out keep most texts parsing, so that trees and
  // symbols are compared as often as errors; single characters break them.
  const std::u32string_view lines[] = {
      U"\n", U"x = 1\n", U"打印(y)\n", U"    z = 2\n", U"用 a 为 b：\n    打印(b)\n",
      U"匹配 x：\n    情形 1：\n        打印(1)\n", U"函数 g(p)：\n    返回 p\n", U"否则：\n    打印(0)\n",
      U"超()\n", U"表 = [1,\n  2]\n", U"\"\"\"\n", U"遍历 a, b 在 x：\n    打印(a)\n",
  };
  const std::u32string_view pieces[] = {
      U" ", U"：", U"(", U")", U"\"", U"#", U"#-", U"-#", U"x", U"打印(x)", U"令 ", U"超()", U"[1,\n 2]",
  };
  std::mt19937 random(20261214);
  for (int round = 0; round < 600; ++round) {
    std::vector<size_t> line_starts{0};
    for (size_t i = 0; i < text_.size(); ++i)
      if (text_[i] == U'\n') line_starts.push_back(i + 1);
    const size_t line = random() % line_starts.size();
    const size_t at = line_starts[line];
    switch (random() % 3) {
      case 0:
        edit(at, 0, lines[random() % std::size(lines)]);
        break;
      case 1: {
        const size_t end = line + 1 < line_starts.size() ? line_starts[line + 1] : text_.size();
        edit(at, end - at, U"");
        break;
      }
      default: {
        const size_t offset = random() % (text_.size() + 1);
        const size_t count = std::min<size_t>(random() % 3, text_.size() - offset);
        edit(offset, count, random() % 3 == 0 ? U"" : pieces[random() % std::size(pieces)]);
        break;
      }
    }
    if (HasFailure()) return;
    // Now and then back to the whole base text.
    if (round % 60 == 59) edit(0, text_.size(), base_chars());
  }
}

}  // namespace
}  // namespace tovik
