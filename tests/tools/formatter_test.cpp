/*
 * Pins the formatter at three levels: the spacing of one code line through respace_code_line,
 * whole texts through format_source_text, and the comparison of a text with its result through
 * format_result_difference. Whole-text tables go through check_format_cases, which compares the
 * exact output and then hands the same input to the shared invariants, so a row also proves that
 * formatting twice changes nothing and that the tokens survive. Other tests cover input the
 * tokenizer refuses, where an error with its position must come back instead of a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "format_invariants.h"
#include "tools/format_check.h"
#include "tools/formatter.h"

namespace tovik {
namespace {

// The width comes last with a default of 4, so a row names it only when it tests another
// indentation unit.
struct FormatCase {
  const char* name;
  std::string input;
  std::string expected;
  uint64_t width = 4;
};

// The ASSERT leaves only this helper: a row that cannot be formatted skips the rest of its table,
// while a wrong output is recorded and the loop goes on.
void check_format_cases(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    auto out = format_source_text(c.input, c.width);
    ASSERT_TRUE(out.ok()) << c.name << ": " << test::describe_format_error(out.error());
    EXPECT_EQ(out.value(), c.expected) << c.name;
    // Works from the input, not from the expected text, so the invariants are judged on what the
    // formatter really produced even when the row above did not match.
    test::expect_format_invariants(c.input, c.width, c.name);
  }
}

// The same character is spaced by what stands before it. After = or * or the keyword 返回 a minus is
// a sign and stays with its operand (x=-1 gives x = -1), after a value such as 真 it is an operator
// with blanks on both sides. A bracket likewise closes up to 打印 and 函数 but keeps its blank after
// 如果. Numbers keep their spelling, as in 1.50e3 + 007.
TEST(Respace, HouseStyle) {
  const std::pair<const char*, const char*> cases[] = {
      {"x=-1", "x = -1"},
      {"f( a,b )", "f(a, b)"},
      {"f(*参数,**选项)", "f(*参数, **选项)"},
      {"表[1 : 2]", "表[1:2]"},
      {"{键:值}", "{键: 值}"},
      {"a**2", "a ** 2"},
      {"返回 -x", "返回 -x"},
      {"返回-x", "返回 -x"},
      {"x*-1", "x * -1"},
      {"f(a=1)", "f(a = 1)"},
      {"函数 (x)：x*2", "函数(x)：x * 2"},
      {"函数(x):x*2", "函数(x):x * 2"},
      {"如果 x>0 ：", "如果 x > 0："},
      {"如果 (a)", "如果 (a)"},
      {"真 - 1", "真 - 1"},
      {"x[-1]", "x[-1]"},
      {"[1, 2] [0]", "[1, 2][0]"},
      {"打印 (」a」 , `插{x}`)", "打印(」a」, `插{x}`)"},
      {"a . b . c ( )", "a.b.c()"},
      {"{键：值}", "{键：值}"},
      {"x  +=  -1", "x += -1"},
      {"f(** 选项)", "f(**选项)"},
      {"函数 f(x) -> 整数 :", "函数 f(x) -> 整数:"},
      {"1.50e3+007", "1.50e3 + 007"},
      {"  ", ""},
      {"", ""},
  };
  for (const auto& [code, expected] : cases) {
    auto out = respace_code_line(code);
    ASSERT_TRUE(out.ok()) << code;
    EXPECT_EQ(out.value(), expected) << code;
  }
}

// Where a rule would write two tokens together that the tokenizer would
// then read as others (a longer operator, a number taking a '.'), the blank
// stays: the text that tokenizes but does not parse is formatted as
// faithfully as any other.
TEST(Respace, NeverJoinsTokensIntoOthers) {
  const std::pair<const char*, const char*> cases[] = {
      {"* = 1", "* = 1"},          // an unpacking * before =, not *=
      {"f(* *a)", "f(* * a)"},     // not **
      {"f(** =b)", "f(** = b)"},   // not **=
      {"x = - > 1", "x = - > 1"},  // a sign before >, not ->
      {"x = - = 1", "x = - = 1"},  // not -=
      {"1 . 5", "1 . 5"},          // not the number 1. nor .5
      {"甲. 30", "甲. 30"},        // not .30
      {"甲 . x", "甲.x"},          // nothing to merge: the rule holds
      {"1.5 .real", "1.5.real"},   // a number that has its '.' takes no other
      {"x = -1", "x = -1"},
  };
  // The expected text alone would not show that a join is harmful, so the token sequence is
  // compared as well: 1 . 5 written as 1.5 would turn three tokens into one number. The line end
  // makes the fragment a whole source text.
  for (const auto& [code, expected] : cases) {
    auto out = respace_code_line(code);
    ASSERT_TRUE(out.ok()) << code;
    EXPECT_EQ(out.value(), expected) << code;
    test::expect_format_invariants(std::string(code) + "\n", 4, code);
  }
}

// The error carries the tokenizer's own code and a position within the line passed in, so line is
// 1 here and the semicolon is at column 7.
TEST(Respace, ErrorsAreTheTokenizers) {
  auto out = respace_code_line("x = 1 ; 2");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), "E0105");
  EXPECT_EQ(out.error().line, 1u);
  EXPECT_EQ(out.error().col, 7u);
}

// Blank lines are kept one for one between code lines but dropped at the end, and a missing final
// line end is added. A text without code gets no line end: a mark followed by two blank lines
// comes out as the mark alone.
TEST(Format, LineEndsMarksAndBlankLines) {
  check_format_cases({
      {"empty", "", ""},
      {"blank lines only", "\n  \n\t\n", ""},
      {"mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"mark and blank lines", "\xEF\xBB\xBF\n\n", "\xEF\xBB\xBF"},
      {"mark kept", "\xEF\xBB\xBFx=1\n", "\xEF\xBB\xBFx = 1\n"},
      {"no final line end", "x=1", "x = 1\n"},
      {"trailing blank lines", "x=1\n\n  \n\n", "x = 1\n"},
      {"CR LF and CR", "x=1\r\ny=2\rz=3\r\n", "x = 1\ny = 2\nz = 3\n"},
      {"inner blank lines stay one for one", "x=1\n\n\n\ny=2\n", "x = 1\n\n\n\ny = 2\n"},
      {"trailing whitespace", "x = 1   \t\n", "x = 1\n"},
  });
}

// The new indentation is block depth times the width, whatever the old one was: in the first row
// y=2 stands at 4 blanks, is two blocks deep and moves to 8. Width 0 is treated as 1, since a body
// without any indentation would no longer be a block.
TEST(Format, IndentationFollowsBlockDepth) {
  check_format_cases({
      {"two blanks to four", "如果 真：\n  x=1\n  如果 假：\n    y=2\nz=3\n",
       "如果 真：\n    x = 1\n    如果 假：\n        y = 2\nz = 3\n"},
      {"tabs", "如果 真：\n\tx=1\n", "如果 真：\n    x = 1\n"},
      {"width two", "如果 真：\n    x=1\n", "如果 真：\n  x = 1\n", 2},
      {"width zero is one blank", "如果 真：\n    x=1\n", "如果 真：\n x = 1\n", 0},
      {"dedent by several levels", "如果 真：\n  如果 真：\n    x=1\ny=2\n", "如果 真：\n    如果 真：\n        x = 1\ny = 2\n"},
  });
}

// A comment has no block depth of its own, so it is placed by comparing its width with those of
// code lines: at 5 blanks, with code at 2, it joins that code and moves to 4. From the comment
// mark on, only trailing blanks are cut, which is why the + 2 after an in-line block comment stays
// as it is.
TEST(Format, CommentsFollowTheCodeAtTheirWidth) {
  check_format_cases({
      {"same width as the body", "如果 真：\n  x=1\n  # 注释\n", "如果 真：\n    x = 1\n    # 注释\n"},
      {"nearest smaller width", "如果 真：\n  x=1\n     # 注释\n", "如果 真：\n    x = 1\n    # 注释\n"},
      {"no smaller width", "  # 注释\nx=1\n", "# 注释\nx = 1\n"},
      {"comment text untouched", "#   a=1   \n", "#   a=1\n"},
      {"continuation widths do not place comments", "x = f(1,\n    2)\n如果 x：\n    # 注释\n    y=1\n",
       "x = f(1,\n    2)\n如果 x：\n    # 注释\n    y = 1\n"},
      {"comment after code gets two blanks", "x=1      # 说明  \n", "x = 1  # 说明\n"},
      {"hash inside a string is no comment", "x = 'a # b'#c\n", "x = 'a # b'  #c\n"},
      {"in-line block comment stays with the comment", "x = 1 #- 注 -# + 2\n", "x = 1  #- 注 -# + 2\n"},
  });
}

// Inside open brackets the leading blanks of a code line are kept, yet the spacing after them is
// still normalised: nine blanks and 2 ,3) become nine blanks and 2, 3). A comment line there is
// not exempt and moves with the block, from 2 blanks to 4.
TEST(Format, ContinuationLinesKeepTheirIndentation) {
  check_format_cases({
      {"call over lines", "x = f(1,\n         2 ,3)\ny=4\n", "x = f(1,\n         2, 3)\ny = 4\n"},
      {"comment and blank line inside brackets",
       "如果 真：\n  x = [1,\n  # 注释\n\n       2]\n  y=1\n", "如果 真：\n    x = [1,\n    # 注释\n\n       2]\n    y = 1\n"},
      {"comment after a continuation line", "x = (1,   # 一\n  2)\n", "x = (1,  # 一\n  2)\n"},
      {"line starting with a closing bracket", "x = [\n  1,\n ]\n", "x = [\n  1,\n ]\n"},
      // Only ASCII openers keep lines open: after a full-width （ the next
      // line is a code line. A full-width ） still closes, so no line stays a
      // continuation past the real close.
      {"full-width openers are not counted", "如果 真：\n  打印（1,\n         2）\n  x=1\n",
       "如果 真：\n    打印（1,\n    2）\n    x = 1\n"},
      {"full-width closer of an ASCII opener", "如果 真：\n  打印(1,\n    2）\n  x=1\n", "如果 真：\n    打印(1,\n    2）\n    x = 1\n"},
      {"ASCII closer of a full-width opener", "如果 真：\n  打印（1,\n    2)\n  x=1\n", "如果 真：\n    打印（1,\n    2)\n    x = 1\n"},
  });
}

// Trailing blanks inside a string belong to its value and must survive, while those inside a block
// comment are cut. On a line that opens a multi-line string only the indentation changes, so x  =
// keeps its double blanks there. In the escaped-quote row the backslash uses up one of the three
// quotes, the two left do not close the string, and it runs on to the next line.
TEST(Format, StringsAndBlockCommentsStayAsWritten) {
  check_format_cases({
      {"inner lines of a string", "x = \"\"\"第一行   \n   第二行\t\n\"\"\"\n",
       "x = \"\"\"第一行   \n   第二行\t\n\"\"\"\n"},
      {"the line opening a string is re-indented", "如果 真：\n  x  =  \"\"\"a\n  b\"\"\"\n  打印(x)\n",
       "如果 真：\n    x  =  \"\"\"a\n  b\"\"\"\n    打印(x)\n"},
      {"a one-line triple-quoted string at a line start", "如果 真：\n  \"\"\"说明\"\"\"\n  x=1\n",
       "如果 真：\n    \"\"\"说明\"\"\"\n    x = 1\n"},
      {"closing line loses only what follows the string", "x = \"\"\"a\nb  \"\"\"   \n", "x = \"\"\"a\nb  \"\"\"\n"},
      {"an escaped quote does not close a string", "x = \"\"\"a\\\"\"\"\n  b \"\"\"\ny=1\n",
       "x = \"\"\"a\\\"\"\"\n  b \"\"\"\ny = 1\n"},
      {"full-width triple quotes close with the opener", "x = 「「「a」\n  b「「「\n", "x = 「「「a」\n  b「「「\n"},
      {"right-hand quotes open strings", "打印(」a # b」)\n", "打印(」a # b」)\n"},
      {"block comment lines", "#- 一  \n   二\t\n-#\nx=1\n", "#- 一\n   二\n-#\nx = 1\n"},
      {"one-line block comment", "  #- 注 -#\nx=1\n", "  #- 注 -#\nx = 1\n"},
      {"#-# is a plain comment", "如果 真：\n  #-#\n  x=1\n", "如果 真：\n    #-#\n    x = 1\n"},
      {"code after a closed block comment is re-indented", "如果 真：\n  #- 注 -# x=1\n  y=2\n",
       "如果 真：\n    #- 注 -# x=1\n    y = 2\n"},
      {"a string opening inside brackets", "f(1,\n  \"\"\"a\nb\"\"\")\n", "f(1,\n  \"\"\"a\nb\"\"\")\n"},
  });
}

// Going from 2 to 4 blanks moves the statements but not the lines inside their strings, so block
// indentation and string content must be told apart line by line.
TEST(Format, IndentWidthChangeKeepsMultiLineStringsParsable) {
  const std::string source =
      "函数 f()：\n"
      "  文本 = \"\"\"\n"
      "    缩进的内容\n"
      "  \"\"\"\n"
      "  \"\"\"又一段\n"
      "说明\"\"\"\n"
      "  返回 文本\n";
  auto out = format_source_text(source, 4);
  ASSERT_TRUE(out.ok());
  // The first closing quotes stay at two blanks although 文本 moved to four, because the blanks
  // before them are part of the string. The second string starts a statement, so its opening line
  // moves and 说明 stays at the margin.
  EXPECT_EQ(out.value(),
            "函数 f()：\n"
            "    文本 = \"\"\"\n"
            "    缩进的内容\n"
            "  \"\"\"\n"
            "    \"\"\"又一段\n"
            "说明\"\"\"\n"
            "    返回 文本\n");
  test::expect_format_invariants(source, 4, "multi-line strings in a function");
}

TEST(Format, TokenizerErrorsKeepTheirPosition) {
  auto out = format_source_text("x = 1\ny = 2\n如果 真：\n    z = 1 ; 2\n", 4);
  ASSERT_FALSE(out.ok());
  ASSERT_TRUE(out.error().lexical);
  EXPECT_EQ(out.error().lexical->code(), "E0105");
  EXPECT_EQ(out.error().lexical->line, 4u);
  EXPECT_EQ(out.error().lexical->col, 11u);

  auto unclosed = format_source_text("x = \"\"\"a\nb\n", 4);
  ASSERT_FALSE(unclosed.ok());
  ASSERT_TRUE(unclosed.error().lexical);
  EXPECT_EQ(unclosed.error().lexical->code(), "E0104");
  EXPECT_EQ(unclosed.error().lexical->line, 1u);
}

// The tokenizer reads past one byte-order mark and refuses a second; the
// formatter once read past both, placed the tokens of the text without the
// second mark on the lines with it, and so cut one character off every
// token of the first line.
TEST(Format, ATextTheTokenizerRefusesIsRefused) {
  // Kept as a string of its own and joined with +, because a hex escape in a literal takes in any
  // hex digits that follow it.
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string input;
    uint32_t line;
  } cases[] = {
      {"two marks before a call", mark + mark + "打印(1,2,3)\n", 1},
      {"two marks before a definition", mark + mark + "函数 f(a)：\n    返回 a\n", 1},
      {"two marks before an assignment", mark + mark + "x=1\n", 1},
      {"two marks and nothing else", mark + mark + "\n", 1},
      {"a mark on a later line", mark + "x = 1\n" + mark + "\n", 2},
  };
  for (const auto& c : cases) {
    auto out = format_source_text(c.input, 4);
    ASSERT_FALSE(out.ok()) << c.name << " gave " << out.value();
    // Requires the refusal to come from the tokenizer. An internal error would also make the
    // result fail, but would carry no position in the script.
    ASSERT_TRUE(out.error().lexical) << c.name << ": " << out.error().internal;
    EXPECT_EQ(out.error().lexical->code(), "E0105") << c.name;
    EXPECT_EQ(out.error().lexical->line, c.line) << c.name;
  }
}

// The check every result passes, fed the results a faulty rewrite made:
// each is refused with what it lost, and a faithful one passes.
TEST(FormatCheck, AResultThatLostOrChangedTokensIsRefused) {
  // The first pair of tokens that differ is the one named. For 打印(1  2  3 the tokens agree up to
  // 1, then the source has a comma where the result has 2. When both tokens are strings and only
  // their values differ, the message says 一段文本 for each.
  const struct {
    const char* source;
    const char* result;
    const char* said;
  } cases[] = {
      {"打印(1,2,3)\n", "打印(1  2  3\n", "原文第 1 行的「,」在结果里成了「2」"},
      {"函数 f(a)：\n    返回 a\n", "函  f(a)\n    返回 a\n", "原文第 1 行的「函数」在结果里成了「函」"},
      {"x=1\n", " x =\n", "原文第 1 行的「x」在结果里成了缩进"},
      {"x = 1\n", "x = 1\ny\n", "原文的文件结尾在结果里成了「y」"},
      {"如果 真：\n    x = 1\ny = 2\n", "如果 真：\n    x = 1\n    y = 2\n", "原文第 3 行的缩进结束在结果里成了「y」"},
      {"x = \"a b\"\n", "x = \"ab\"\n", "原文第 1 行的一段文本在结果里成了一段文本"},
      {"x = (1,\n  2)\n", "x = (1,\n  2\n", "原文第 2 行的「)」在结果里成了文件结尾"},
      {"x = \"a\"\n", "x = \"a\n", "结果不能通过词法分析了（第 1 行，E0104）"},
  };
  for (const auto& c : cases) {
    // The source goes first and the result second; exchanged, the message would name the tokens
    // the wrong way round. Only part of the message is matched.
    std::optional<std::string> said = format_result_difference(c.source, c.result);
    ASSERT_TRUE(said) << c.source;
    EXPECT_NE(said->find(c.said), std::string::npos) << *said;
  }
  // No value means the result is accepted: these two texts differ in blanks only.
  EXPECT_EQ(format_result_difference("打印(1,2,3)\n", "打印(1, 2, 3)\n"), std::nullopt);
}

// Positions are no part of what is compared: a re-indented block, an
// interpolated text that moved and a 遍历 over several names (whose hidden
// name spells its column) all pass, at every width.
TEST(FormatCheck, MovedTokensAndHiddenNamesPass) {
  const std::string source =
      "函数 f(对)：\n"
      "  遍历 a, b 在 对：\n"
      "    打印(`{a}-{b}`)\n"
      "  返回 [x*2 遍历 x 在 对]\n";
  // The loop over a, b starts at column 3 in the source and at columns 2, 3 and 9 in the results,
  // width 0 counting as one blank, so a comparison that included the hidden name would refuse the
  // first and the last.
  for (uint64_t width : {0u, 2u, 8u}) {
    auto out = format_source_text(source, width);
    ASSERT_TRUE(out.ok()) << test::describe_format_error(out.error());
    EXPECT_EQ(format_result_difference(source, out.value()), std::nullopt);
  }
}

}  // namespace
}  // namespace tovik
