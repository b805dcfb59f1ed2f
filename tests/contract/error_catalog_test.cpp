// The error rows as their users read them: titles and explanations by code,
// the rows outside the catalogue, and kinds as texts.
#include "contract/error_catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik {
namespace {

// Checks the error table through its lookups: by code to a title, row or section, and by kind to a
// row. A row may exist and still lie outside the catalogue, so a title lookup can come back empty
// where a row lookup succeeds. The expected texts and counts are literals, so a change to the
// table has to be matched here.
TEST(ErrorCatalog, TitleLookupCoversTheCatalogueOnly) {
  EXPECT_EQ(error_title_for_code("E0203"), "这里少了冒号「：」");
  EXPECT_EQ(error_title_for_code("E2999"), "（内部）中断");
  // The match is exact: lower case or a trailing space finds nothing.
  for (const char* missing : {"E2010", "E2100", "E0000", "", "e0203", "E0203 "})
    EXPECT_EQ(error_title_for_code(missing), std::nullopt) << missing;
  EXPECT_EQ(error_row(ErrorKind::Exception).why().size(), 1u);
  EXPECT_EQ(error_row(ErrorKind::RuntimeError).why().size(), 4u);
  // ASSERT stops the test on null, since the next line dereferences the row.
  ASSERT_NE(find_error_row("E2010"), nullptr);
  EXPECT_FALSE(find_error_row("E2010")->in_catalogue());
  EXPECT_EQ(find_error_row("E9999"), nullptr);
}

TEST(ErrorCatalog, RowsOutsideTheCatalogueStillHaveClassesAndTitles) {
  EXPECT_EQ(kErrorRows[0].code, "E0000");
  EXPECT_EQ(kErrorRows[0].class_name, "TovikError");
  int internal = 0, unnamed = 0, outside = 0;
  for (const ErrorRow& row : kErrorRows) {
    // Each flag adds 0 or 1, so the sums count rows.
    internal += row.internal_signal();
    unnamed += row.class_name.empty();
    outside += !row.in_catalogue();
    if (row.class_name.empty()) {
      EXPECT_TRUE(row.code == "E2010" || row.code == "E2100") << row.code;
    }
  }
  EXPECT_EQ(kErrorRowCount, 36u);
  EXPECT_EQ(internal, 3);
  EXPECT_EQ(unnamed, 2);
  EXPECT_EQ(outside, 3);
}

TEST(ErrorCatalog, EveryKindIsTheRowOfItsCode) {
  const std::pair<ErrorKind, const char*> cases[] = {
      {ErrorKind::Exception, "E2009"},      {ErrorKind::TypeError, "E2002"},    {ErrorKind::ValueError, "E2005"},
      {ErrorKind::NameNotFound, "E0301"},   {ErrorKind::EndOfInput, "E2010"},   {ErrorKind::ParseMissingColon, "E0203"},
      {ErrorKind::LexKeywordGlue, "E0106"}, {ErrorKind::RuntimeError, "E2000"}, {ErrorKind::InternalBreak, "E2999"},
  };
  // Goes both ways, kind to code and code back to the same kind, so two rows sharing a code would
  // show up.
  for (auto [kind, code] : cases) {
    EXPECT_EQ(error_code(kind), code);
    EXPECT_EQ(find_error_row(code)->id, kind) << code;
  }
  // A frontend code's errors take the title as their kind text.
  EXPECT_EQ(error_row(ErrorKind::ParseMissingColon).kind_text(), "这里少了冒号「：」");
  EXPECT_EQ(error_row(ErrorKind::ValueError).kind_text(), "值错误");
}

TEST(ErrorCatalog, ExceptionClassesAreTheNineCatchableKinds) {
  // Names are joined in table order, so reordering the rows fails as well as adding one.
  std::string names;
  for (const ErrorRow& row : kErrorRows)
    if (row.exception_class()) names += std::string(row.kind) + " ";
  EXPECT_EQ(names, "运行期错误 除零错误 类型错误 索引错误 键错误 值错误 文件错误 断言错误 异常 ");
}

TEST(ErrorCatalog, SectionsFollowTheCodePrefix) {
  EXPECT_EQ(error_section_of("E0104")->name, "词法");
  EXPECT_EQ(error_section_of("E2999")->name, "内部信号");
  // Sharing the leading E2 with E2999 is not enough: this code has no section and yields null.
  EXPECT_EQ(error_section_of("E2100"), nullptr);
}

}  // namespace
}  // namespace tovik
