// The language card: its fixed frame around four blocks generated from the
// documentation tables, and a header that carries the document's fingerprint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "langdoc/ai_card.h"
#include "langdoc/doc_tables.h"
#include "langdoc/lang_description.h"
#include "langdoc/stdlib_docs.h"
#include "runtime/method_table.h"

namespace tovik {
namespace {

// Splits the card at its newlines and drops them: "a\n\nb\n" gives "a", "" and "b". Text after the
// last newline would be lost, so the card is first required to end with one.
std::vector<std::string> card_lines() {
  std::string card = render_ai_card();
  EXPECT_TRUE(card.ends_with("\n"));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = card.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(card.substr(start, nl - start));
  return lines;
}

// The line after `heading`, and the index of that line.
size_t line_after(const std::vector<std::string>& lines, const std::string& heading) {
  // A heading has to be the whole line, and the first match counts.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == heading) return i + 1;
  ADD_FAILURE() << "no heading " << heading;
  return lines.size();
}

TEST(AiCard, HeaderCarriesTheVersionAndTheDocumentsFingerprint) {
  std::vector<std::string> lines = card_lines();
  // An assertion that stops the test, because the first line is read next.
  ASSERT_FALSE(lines.empty());
  // The fingerprint is computed here from a freshly built description, and both the card's header
  // and the JSON document are held to that one value.
  EXPECT_EQ(lines[0], "# 青简（tovik）语言卡 v0.2.2（" + lang_description_hash(build_lang_description()) + "）");
  std::string document = dump_lang_description_json();
  EXPECT_NE(document.find("\"content_hash\": \"" + lang_description_hash(build_lang_description()) + "\""), std::string::npos);
}

TEST(AiCard, BlocksComeFromTheTables) {
  std::vector<std::string> lines = card_lines();
  const size_t fixed = 58 - 4;  // the template's lines without the four generated blocks
  // The keywords share one line, which is the 1 here; the other three blocks have one line per
  // table row. The fixed part is 58 - 4 = 54 lines, so a row added to a table raises the expected
  // total by itself.
  ASSERT_EQ(lines.size(), fixed + 1 + builtin_doc_table().size() + stdlib_doc_table().size() + builtin_method_table.size());

  std::string keywords;
  for (const NameDoc& row : keyword_doc_table) {
    if (!keywords.empty()) keywords += ' ';
    keywords += row.name;
  }
  EXPECT_EQ(lines[line_after(lines, "## 关键字（全部）")], keywords);

  size_t at = line_after(lines, "## 内建函数");
  for (const NameDoc& row : builtin_doc_table())
    EXPECT_EQ(lines[at++], "- `" + std::string(row.name) + "`：" + std::string(row.doc));
  // The loop left `at` just past the last row, so a surplus or missing row shows up here as
  // something other than the blank line.
  EXPECT_EQ(lines[at], "");

  // Each module of the doc table once, in table order, with its functions.
  at = line_after(lines, "## 标准库（`导入 模块名`）");
  for (const StdlibDocModule& module : stdlib_doc_table()) {
    std::string names;
    for (const StdlibDocEntry& f : module.functions) {
      if (!names.empty()) names += "、";
      names += f.name;
    }
    EXPECT_EQ(lines[at++], "- `导入 " + std::string(module.module) + "`：" + names);
  }
  EXPECT_EQ(lines[at], "");

  at = line_after(lines, "## 对象方法");
  // Six types take the lines `at` to `at + 5`, of which the first and last are spelled out. Method
  // names stand in table order here, not sorted as in the methods dump.
  EXPECT_EQ(lines[at], "- 列表：追加、插入、移除、弹出、排序、反转、清空、索引、计数、包含、映射、过滤、排序按、归约");
  EXPECT_EQ(lines[at + 5], "- 小数：舍入、绝对值、转文本");
  EXPECT_EQ(lines[at + 6], "");
  EXPECT_EQ(lines[at + 7], "## 运算符");
  EXPECT_EQ(lines.back(), "- 程序化读错误：加 `--json-errors`，错误会以 JSON 输出（含码、行列、修法建议）。");
}

TEST(AiCard, LeavesOutTheInternalBuiltins) {
  std::string card = render_ai_card();
  // The whole card is searched, so an internal name may not turn up in the fixed text either.
  for (const char* hidden : {"$文本", "检查实参", "$造模块"}) EXPECT_EQ(card.find(hidden), std::string::npos) << hidden;
}

}  // namespace
}  // namespace tovik
