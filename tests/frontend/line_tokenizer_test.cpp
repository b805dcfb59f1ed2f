/*
 * Feeds single source lines to the tokenizer and compares the tokens or the error it returns with
 * expected values. Table rows go through lex, which turns UTF-8 into code points and calls
 * tokenize_line, and then through lex_dump, which flattens the result to strings so that a row can
 * state kind, text and position at once. Tests that look at error fields, token values or the
 * pending-string slot call lex or tokenize_line directly. The rows share no state. The slot for an
 * unfinished triple-quoted string belongs to the caller and outlives a call only when a pointer to
 * it is passed in.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/lex/lexicon.h"
#include "frontend/lex/tokenizer.h"
#include "token_dump.h"

namespace tovik {
namespace {

using testing::dump_all;
using testing::to_u32;
using Dump = std::vector<std::string>;

Expected<std::vector<Token>, TokenizeError> lex(std::string_view line, std::optional<PendingString>* pending = nullptr) {
  std::optional<PendingString> slot;
  std::u32string chars = to_u32(line);
  // Without a pointer the local slot takes the pending string and is dropped on return, so a
  // caller that cares about an open triple quote must pass its own.
  return tokenize_line(chars, 0, 6, 7, pending ? *pending : slot);
}

// An error becomes a one-element dump beginning with "error", so an unexpected failure in a table
// shows its code and message in the mismatch instead of stopping the test.
Dump lex_dump(std::string_view line) {
  auto r = lex(line);
  if (!r) return {"error " + std::string(r.error().code()) + " " + r.error().message};
  return dump_all(r.value());
}

// In the expected strings a name, keyword, number or string ends at its last column, while an
// operator ends one past it: in "x1.y" the name is 1-2 and the dot, alone in column 3, is 3-4.
struct LexCase {
  const char* line;
  Dump tokens;
};

void check_cases(const std::vector<LexCase>& cases) {
  for (const LexCase& c : cases) EXPECT_EQ(lex_dump(c.line), c.tokens) << "line: " << c.line;
}

// A keyword counts only when it is the whole word. Followed directly by a Latin letter or an
// underscore it melts into a name, as 如果x does, while 如果甲 is refused with E0106 in Diagnostics.
TEST(LineTokenizer, NamesAndKeywords) {
  check_cases({
      {"如果x", {"NAME 如果x 7:1-3"}},
      {"函数_名", {"NAME 函数_名 7:1-4"}},
      {"令甲", {"NAME 令甲 7:1-2"}},
      {"类型", {"NAME 类型 7:1-2"}},
      {"匹配结果 不是甲", {"NAME 匹配结果 7:1-4", "NAME 不是甲 7:6-8"}},
      {"如果 否则如果 不在 令", {"KEYWORD 如果 7:1-2", "KEYWORD 否则如果 7:4-7", "KEYWORD 不在 7:9-10", "KEYWORD 令 7:12-12"}},
      {"abc_1 _x 變量", {"NAME abc_1 7:1-5", "NAME _x 7:7-8", "NAME 變量 7:10-11"}},
      {"x1.y", {"NAME x1 7:1-2", "OP . 7:3-4", "NAME y 7:4-4"}},
  });
}

TEST(LineTokenizer, EveryKeywordAndGlueCheck) {
  for (std::string_view kw : kKeywords) {
    EXPECT_TRUE(is_keyword(kw));
    auto r = lex(kw);
    ASSERT_TRUE(r) << kw;
    ASSERT_EQ(r.value().size(), 1u);
    EXPECT_EQ(r.value()[0].kind, TokenKind::Keyword) << kw;
    EXPECT_EQ(r.value()[0].text(), kw);
  }
  EXPECT_FALSE(is_keyword("如"));
  EXPECT_FALSE(is_keyword("if"));
  // The fixed span {1, 2} fits two-character keywords only; Diagnostics expects 1 to 4 for 否则如果甲.
  for (std::string_view kw : kGlueCheckedKeywords) {
    auto r = lex(std::string(kw) + "甲");
    ASSERT_FALSE(r) << kw;
    EXPECT_EQ(r.error().code(), "E0106");
    EXPECT_EQ(r.error().span, (std::pair<uint32_t, uint32_t>{1, 2})) << kw;
  }
  // The one-character keywords and 不是, 不在, 匹配, 枚举 start ordinary names.
  for (const char* name : {"不是甲", "不在乙", "匹配结果", "枚举值", "真值", "类型", "次数", "空间"}) {
    auto r = lex(name);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r.value()[0].kind, TokenKind::Name) << name;
  }
}

TEST(LineTokenizer, Numbers) {
  check_cases({
      {"9223372036854775807", {"NUMBER i9223372036854775807 7:1-19"}},
      {"9223372036854775808", {"NUMBER big9223372036854775808 7:1-19"}},
      {"007", {"NUMBER i7 7:1-3"}},
      {".5", {"NUMBER f0.5 7:1-2"}},
      {"1.", {"NUMBER f1 7:1-2"}},
      {"1e5", {"NUMBER f100000 7:1-3"}},
      {"2E-3 1e+2", {"NUMBER f0.002 7:1-4", "NUMBER f100 7:6-9"}},
      {"1e", {"NUMBER i1 7:1-1", "NAME e 7:2-2"}},
      {"1.5e+", {"NUMBER f1.5 7:1-3", "NAME e 7:4-4", "OP + 7:5-6"}},
      {"1_000", {"NUMBER i1 7:1-1", "NAME _000 7:2-5"}},
      {"1.2.3", {"NUMBER f1.2 7:1-3", "NUMBER f0.29999999999999999 7:4-5"}},
      {"0.1", {"NUMBER f0.10000000000000001 7:1-3"}},
  });
}

// Overflow gives infinity and underflow gives zero instead of an error. 5e-324 is the smallest
// positive double and 1.7976931348623157e308 the largest, so both edges of the range are pinned.
TEST(LineTokenizer, FloatsRoundToNearestIncludingOutOfRange) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"1e999", INFINITY},
      {"123456789e400", INFINITY},
      {"1e-999", 0.0},
      {"0.000001e-400", 0.0},
      {"5e-324", 5e-324},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"9007199254740993", 9007199254740993.0},  // an integer: stays exact
      {"9007199254740993.0", 9007199254740992.0},
  };
  for (const auto& c : cases) {
    auto r = lex(c.text);
    ASSERT_TRUE(r) << c.text;
    ASSERT_EQ(r.value().size(), 1u) << c.text;
    const TokenValue& v = r.value()[0].value;
    if (v.is_int()) {
      EXPECT_EQ(static_cast<double>(v.as_int()), c.value) << c.text;
    } else {
      ASSERT_TRUE(v.is_float()) << c.text;
      EXPECT_EQ(v.as_float(), c.value) << c.text;
    }
  }
}

// Closing quote characters can open a string too, as in 」x」. A triple quote ends at three more of
// its opening character: 「「「x」」」「「「 keeps the three 」 as text and spans 3 + 1 + 3 + 3 = 10
// columns.
TEST(LineTokenizer, Strings) {
  check_cases({
      {"「你好」", {"STRING 你好 7:1-4"}},
      {"\"你好\"", {"STRING 你好 7:1-4"}},
      {"'a' “b” ‘c’ 『d』", {"STRING a 7:1-3", "STRING b 7:5-7", "STRING c 7:9-11", "STRING d 7:13-15"}},
      {"」x」 ’y’", {"STRING x 7:1-3", "STRING y 7:5-7"}},
      {"\"\" x", {"STRING  7:1-2", "NAME x 7:4-4"}},
      {"'''a'b''' 1", {"STRING a'b 7:1-9", "NUMBER i1 7:11-11"}},
      {"「「「x」」」「「「", {"STRING x」」」 7:1-10"}},
      {R"('a\'b\n\t\\\0\d')", {R"(STRING a'b\n\t\\\0\\d 7:1-16)"}},
      {"'#-' # c", {"STRING #- 7:1-4"}},
  });
}

// The slot gets the text so far with a newline added, plus the place and character of the opening
// quote. The tokens before the quote are still returned.
TEST(LineTokenizer, TripleQuotedStringOpenAtEndOfLineIsPending) {
  std::optional<PendingString> pending;
  auto r = lex("x = '''a", &pending);
  ASSERT_TRUE(r);
  EXPECT_EQ(dump_all(r.value()), (Dump{"NAME x 7:1-1", "OP = 7:3-4"}));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text, "a\n");
  EXPECT_EQ(pending->line, 7u);
  EXPECT_EQ(pending->col, 5u);
  EXPECT_EQ(pending->quote, U'\'');

  // A line without an open string leaves the slot as it was.
  auto again = lex("y", &pending);
  ASSERT_TRUE(again);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text, "a\n");
}

// Doubled braces stand for literal ones and a lone } is text. Inside a part only brace depth
// decides where it ends; quotes hide nothing, so in `x{a{1}"}"}y` the part is a{1}" and the text
// goes on with "}y. Escapes inside a part stay raw.
TEST(LineTokenizer, InterpolatedStrings) {
  check_cases({
      {"`{{x}}`", {"FSTRING [t:{x}] 7:1-7"}},
      {"`a{b}c`", {"FSTRING [t:a|e:b|t:c] 7:1-7"}},
      {"`{b}`", {"FSTRING [e:b] 7:1-5"}},
      {"`{}`", {"FSTRING [e:] 7:1-4"}},
      {"``", {"FSTRING [] 7:1-2"}},
      {"`x{a{1}\"}\"}y`", {"FSTRING [t:x|e:a{1}\"|t:\"}y] 7:1-13"}},
      {"`a}b`", {"FSTRING [t:a}b] 7:1-5"}},
      {R"(`\`{\n}`)", {R"(FSTRING [t:\\`|e:\\n] 7:1-8)"}},
      {"`总计：{总数}元`", {"FSTRING [t:总计：|e:总数|t:元] 7:1-10"}},
  });
}

// Full-width signs turn into ASCII operators one at a time and never join, so ＝＝ is two = tokens.
// ASCII operators take the longest match: //= is one token.
TEST(LineTokenizer, PunctuationAndOperators) {
  check_cases({
      {"＝＝", {"OP = 7:1-2", "OP = 7:2-3"}},
      {"；", {"OP ; 7:1-2"}},
      {"（甲，乙）：", {"OP ( 7:1-2", "NAME 甲 7:2-2", "OP , 7:3-4", "NAME 乙 7:4-4", "OP ) 7:5-6", "OP : 7:6-7"}},
      {"＂＇＃", {"OP \" 7:1-2", "OP ' 7:2-3", "OP # 7:3-4"}},
      {"【《、》】￥｜", {"OP [ 7:1-2", "OP < 7:2-3", "OP , 7:3-4", "OP > 7:4-5", "OP ] 7:5-6", "OP $ 7:6-7",
                       "OP | 7:7-8"}},
      {"a//=b**=c", {"NAME a 7:1-1", "OP //= 7:2-5", "NAME b 7:5-5", "OP **= 7:6-9", "NAME c 7:9-9"}},
      {"->!=<=>=**//^", {"OP -> 7:1-3", "OP != 7:3-5", "OP <= 7:5-7", "OP >= 7:7-9", "OP ** 7:9-11",
                         "OP // 7:11-13", "OP ^ 7:13-14"}},
      {"\t甲\u3000= 1", {"NAME 甲 7:2-2", "OP = 7:4-5", "NUMBER i1 7:6-6"}},
  });
}

// The opening #- and the closing -# cannot share a dash, so #-# stays open and swallows the rest
// of the line, while #--# is a complete comment.
TEST(LineTokenizer, Comments) {
  check_cases({
      {"x = 1 #- note -# + 2", {"NAME x 7:1-1", "OP = 7:3-4", "NUMBER i1 7:5-5", "OP + 7:18-19", "NUMBER i2 7:20-20"}},
      {"x = 1 #- note", {"NAME x 7:1-1", "OP = 7:3-4", "NUMBER i1 7:5-5"}},
      {"x # c", {"NAME x 7:1-1"}},
      {"x #-# y", {"NAME x 7:1-1"}},
      {"x #--# y", {"NAME x 7:1-1", "NAME y 7:8-8"}},
      {"x＃y", {"NAME x 7:1-1", "OP # 7:2-3", "NAME y 7:3-3"}},
  });
}

// The start index skips text but does not shift columns: with four blanks skipped, 返回 is still at
// 5-6.
TEST(LineTokenizer, StartIndexSkipsTheLineHead) {
  std::optional<PendingString> pending;
  std::u32string chars = to_u32("    返回 1");
  auto r = tokenize_line(chars, 4, 0, 1, pending);
  ASSERT_TRUE(r);
  EXPECT_EQ(dump_all(r.value()), (Dump{"KEYWORD 返回 1:5-6", "NUMBER i1 1:8-8"}));
  EXPECT_EQ(r.value()[0].source_line, 0u);
}

struct DiagnosticCase {
  const char* line;
  const char* code;
  std::string message;
  uint32_t col;
  std::optional<std::pair<uint32_t, uint32_t>> span;
  std::optional<std::string> hint;
};

// An unclosed string is reported one past the line's end (8 characters, column 9), a dangling
// escape at its backslash, and an unclosed interpolation at the opening backtick. The glued
// keyword is the longest that fits: 否则如果甲 blames 否则如果, but 否则如 only 否则.
TEST(LineTokenizer, Diagnostics) {
  const std::string kCharHint = "如果这是全角字符，请改用半角；或在中文输入法下重敲一遍";
  const DiagnosticCase cases[] = {
      {"x = 'abc", "E0104", "字符串没有正常结束，是不是漏了结束引号？", 9, {}, {}},
      {"「未完", "E0104", "字符串没有正常结束，是不是漏了结束引号？", 4, {}, {}},
      {"'ab\\", "E0104", "字符串末尾的转义符没有内容", 4, {}, {}},
      {"'''ab\\", "E0104", "字符串末尾的转义符没有内容", 6, {}, {}},
      {"`ab\\", "E0104", "字符串末尾的转义符没有内容", 4, {}, {}},
      {"x = `a{b}", "E0104", "插值字符串没有正常结束，是不是漏了反引号？", 10, {}, {}},
      {"x = `a{b`", "E0104", "插值表达式没有闭合，是不是漏了「}」？", 5, {}, {}},
      {"x = `{a{b}`", "E0104", "插值表达式没有闭合，是不是漏了「}」？", 5, {}, {}},
      {"a;b", "E0105", "无法识别的字符「;」（U+003B）", 2, {}, kCharHint},
      {"完。", "E0105", "无法识别的字符「。」（U+3002）", 2, {}, kCharHint},
      {"!x", "E0105", "无法识别的字符「!」（U+0021）", 1, {}, kCharHint},
      {"a\u00A0b", "E0105", "无法识别的字符「\u00A0」（U+00A0）", 2, {}, kCharHint},
      {"x = 😀", "E0105", "无法识别的字符「😀」（U+1F600）", 5, {}, kCharHint},
      {"１", "E0105", "无法识别的字符「１」（U+FF11）", 1, {}, kCharHint},
      {"x 如果甲", "E0106", "「如果甲」被当成了一个名字，但它的开头是关键字「如果」", 3, std::pair{3u, 4u},
       "你是不是想写「如果 甲」？关键字和后面的内容之间要留空格"},
      {"否则如果甲", "E0106", "「否则如果甲」被当成了一个名字，但它的开头是关键字「否则如果」", 1, std::pair{1u, 4u},
       "你是不是想写「否则如果 甲」？关键字和后面的内容之间要留空格"},
      {"否则如", "E0106", "「否则如」被当成了一个名字，但它的开头是关键字「否则」", 1, std::pair{1u, 2u},
       "你是不是想写「否则 如」？关键字和后面的内容之间要留空格"},
      {"返回真", "E0106", "「返回真」被当成了一个名字，但它的开头是关键字「返回」", 1, std::pair{1u, 2u},
       "你是不是想写「返回 真」？关键字和后面的内容之间要留空格"},
  };
  for (const DiagnosticCase& c : cases) {
    auto r = lex(c.line);
    ASSERT_FALSE(r) << c.line;
    const TokenizeError& e = r.error();
    EXPECT_EQ(e.code(), c.code) << c.line;
    EXPECT_EQ(e.message, c.message) << c.line;
    EXPECT_EQ(e.col, c.col) << c.line;
    EXPECT_EQ(e.span, c.span) << c.line;
    EXPECT_EQ(e.hint, c.hint) << c.line;
    EXPECT_EQ(e.line, 7u) << c.line;
    EXPECT_EQ(e.source_line, 6u) << c.line;
  }
}

// An unknown escape such as \d keeps its backslash and yields two characters.
TEST(LineTokenizer, StringEscapes) {
  struct {
    const char* text;
    std::u32string chars;
  } cases[] = {
      {R"(\")", U"\""}, {R"(\')", U"'"},  {R"(\0)", std::u32string(1, U'\0')}, {R"(\\)", U"\\"},
      {R"(\n)", U"\n"}, {R"(\r)", U"\r"}, {R"(\t)", U"\t"},  {R"(\d)", U"\\d"},  {"\\「", U"\\「"},
  };
  for (const auto& c : cases) {
    std::u32string line = to_u32(c.text);
    auto r = read_string_escape(line, 0, 0, 1);
    ASSERT_TRUE(r) << c.text;
    // The string is built from chars and count because \0 yields a real NUL character, which a
    // terminator-based copy would lose.
    EXPECT_EQ(std::u32string(r.value().chars, r.value().count), c.chars) << c.text;
  }
  std::u32string alone = U"ab\\";
  auto r = read_string_escape(alone, 2, 4, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().col, 3u);
  EXPECT_EQ(r.error().line, 5u);
  EXPECT_EQ(r.error().source_line, 4u);
}

}  // namespace
}  // namespace tovik
