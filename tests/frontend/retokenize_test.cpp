// Tokenizing again after an edit gives exactly what tokenizing the edited
// text whole gives: the same tokens, the same checkpoints, the same first
// error, and a splice that covers every token that changed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "frontend/lex/tokenizer.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

bool same_token(const Token& a, const Token& b) {
  return a.kind == b.kind && a.line == b.line && a.col == b.col && a.end_col == b.end_col &&
         a.source_line == b.source_line && a.value == b.value;
}

// Lines that leave each kind of thing open across a line end, with an
// indented block between lines at rest.
constexpr std::string_view kBase =
    "导入 数学\n"
    "函数 加(a, b)：\n"
    "    \"\"\"两数\n"
    "相加\"\"\"\n"
    "    返回 a + b\n"
    "#- 块注释\n"
    "跨两行 -# x = 1\n"
    "表 = [1,\n"
    "2]\r\n"
    "如果 表：\r"
    "    打印(`{表}`)\n"
    "\n"
    "# 注释\n"
    "打印(加(1, 2))\n";

class Retokenize : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = good_text_ = kBase;
    ASSERT_FALSE(tokenize_text(text_, tokenized_));
  }

  // Replaces bytes [at, at + count) (whole characters) and checks the
  // tokens, brought from the last text that tokenized, against tokenizing
  // the new text whole.
  void edit(size_t at, size_t count, std::string_view insert) {
    text_.replace(at, count, insert);
    const std::string& next = text_;
    SCOPED_TRACE(next);
    TokenizedText before_edit = tokenized_;
    auto splice = retokenize_text(good_text_, next, tokenized_);
    auto whole = tokenize_source(next);
    ASSERT_EQ(splice.ok(), whole.ok());
    if (!whole) {
      EXPECT_EQ(splice.error().kind, whole.error().kind);
      EXPECT_EQ(splice.error().line, whole.error().line);
      EXPECT_EQ(splice.error().col, whole.error().col);
      EXPECT_EQ(splice.error().message, whole.error().message);
      // Nothing changed: the next edit starts from the last good text.
      ASSERT_EQ(tokenized_.tokens.size(), before_edit.tokens.size());
      return;
    }
    const std::vector<Token>& expected = whole.value().tokens;
    ASSERT_EQ(tokenized_.tokens.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) ASSERT_TRUE(same_token(tokenized_.tokens[k], expected[k])) << k;
    TokenizedText fresh;
    ASSERT_FALSE(tokenize_text(next, fresh));
    ASSERT_EQ(tokenized_.checkpoints.size(), fresh.checkpoints.size());
    for (size_t k = 0; k < fresh.checkpoints.size(); ++k) {
      EXPECT_EQ(tokenized_.checkpoints[k].line, fresh.checkpoints[k].line);
      EXPECT_EQ(tokenized_.checkpoints[k].byte, fresh.checkpoints[k].byte);
      EXPECT_EQ(tokenized_.checkpoints[k].token, fresh.checkpoints[k].token);
    }
    // Outside the splice the tokens are the old ones, moved.
    const TokenSplice& s = splice.value();
    ASSERT_LE(s.first, s.old_end);
    ASSERT_EQ(before_edit.tokens.size() - s.old_end, expected.size() - s.new_end);
    for (size_t k = 0; k < s.first; ++k) ASSERT_TRUE(same_token(before_edit.tokens[k], expected[k]));
    for (size_t k = s.old_end; k < before_edit.tokens.size(); ++k) {
      Token moved = before_edit.tokens[k];
      moved.line = static_cast<uint32_t>(moved.line + s.line_shift);
      if (moved.source_line) moved.source_line = static_cast<uint32_t>(*moved.source_line + s.line_shift);
      ASSERT_TRUE(same_token(moved, expected[k - s.old_end + s.new_end])) << k;
    }
    good_text_ = text_;
  }

  std::string text_, good_text_;
  TokenizedText tokenized_;
};

TEST_F(Retokenize, ScriptedEdits) {
  struct Step {
    std::string_view needle, with;
  };
  const Step steps[] = {
      {"a + b", "a - b"},          // inside a block
      {"x = 1\n", "x = 1\ny = 2\n"},  // a line more after a block comment
      {"表 = [1,\n", "表 = [1, 3,\n"},  // inside brackets
      {"\"\"\"两数", "两数"},         // the string's opening goes: an error
      {"2]\r\n", "2]\n"},            // CRLF to LF
      {"如果 表：\r", "如果 表：\r\n"},  // a lone CR gains its LF
      {"\n\n", "\n"},                // a blank line away
      {"打印(加(1, 2))\n", ""},       // the last line away
      {"导入", "\xEF\xBB\xBF导入"},   // a byte order mark in front
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"},  // a second one: an error, as in the whole text
      {"\xEF\xBB\xBF\xEF\xBB\xBF", ""},
      {"导入", "\xEF\xBB\xBF\xEF\xBB\xBF导入"},  // two at once, where the whole text is tokenized again
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF", ""},
      {"    返回", "  返回"},          // an indentation error
  };
  for (const Step& step : steps) {
    const size_t at = text_.find(step.needle);
    ASSERT_NE(at, std::string::npos) << step.needle;
    edit(at, step.needle.size(), step.with);
    if (HasFailure()) return;
  }
  edit(0, text_.size(), "");
  edit(0, 0, kBase);
}

TEST_F(Retokenize, RandomEdits) {
  const std::string_view pieces[] = {"\n", "\r", "\r\n", " ", "    ", "：", "(", ")", "[", "]", "\"", "\"\"\"",
                                     "#", "#-", "-#", "x", "打印(x)", "`{", "}`", "如果 x：\n    ", "\t"};
  std::mt19937 random(1214);
  for (int round = 0; round < 1500; ++round) {
    // Byte offsets on character boundaries.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text_.size(); utf8::decode(text_, i)) starts.push_back(i);
    starts.push_back(text_.size());
    const size_t first = random() % starts.size();
    const size_t last = std::min(starts.size() - 1, first + random() % 4);
    const std::string_view insert = random() % 3 == 0 ? "" : pieces[random() % std::size(pieces)];
    edit(starts[first], starts[last] - starts[first], insert);
    if (HasFailure()) return;
    if (round % 150 == 149) edit(0, text_.size(), kBase);
  }
}

}  // namespace
}  // namespace tovik
