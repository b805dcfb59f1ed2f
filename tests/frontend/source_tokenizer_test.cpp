#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "frontend/lex/tokenizer.h"
#include "token_dump.h"

namespace tovik {
namespace {

using testing::dump_all;
using Dump = std::vector<std::string>;

Dump lex(std::string_view text) {
  auto r = tokenize_source(text);
  if (!r)
    return {"error " + std::string(r.error().code()) + " " + std::to_string(r.error().line) + ":" +
            std::to_string(r.error().col)};
  return dump_all(r.value().tokens);
}

TokenizeError lex_error(std::string_view text) {
  auto r = tokenize_source(text);
  EXPECT_FALSE(r) << text;
  return r ? TokenizeError{} : r.error();
}

TEST(SourceTokenizer, LinesAndLineEnds) {
  EXPECT_EQ(lex(""), (Dump{"EOF - 0:1-1"}));
  auto one = tokenize_source("\n");
  ASSERT_TRUE(one);
  EXPECT_EQ(one.value().lines, (std::vector<std::string>{""}));
  EXPECT_EQ(dump_all(one.value().tokens), (Dump{"EOF - 1:1-1"}));

  const Dump a = {"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "EOF - 1:1-1"};
  EXPECT_EQ(lex("a"), a);
  EXPECT_EQ(lex("a\n"), a);
  EXPECT_EQ(lex("a\r\n"), a);
  EXPECT_EQ(lex("\xEF\xBB\xBF" "a"), a);

  auto mixed = tokenize_source("a\r\nb\rc\n\nd\n");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed.value().lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(mixed.value().tokens.back().line, 5u);
  const Token& d = mixed.value().tokens[mixed.value().tokens.size() - 3];
  EXPECT_EQ(testing::dump(d), "NAME d 5:1-1");
  EXPECT_EQ(d.source_line, 4u);
  EXPECT_FALSE(mixed.value().tokens.back().source_line);
}

TEST(SourceTokenizer, Indentation) {
  EXPECT_EQ(lex("如果 真:\n    甲\n乙\n"),
            (Dump{"KEYWORD 如果 1:1-2", "KEYWORD 真 1:4-4", "OP : 1:5-6", "NEWLINE \\n 1:1-1", "INDENT i4 2:1-1",
                  "NAME 甲 2:5-5", "NEWLINE \\n 2:5-1", "DEDENT i0 3:1-1", "NAME 乙 3:1-1", "NEWLINE \\n 3:1-1",
                  "EOF - 3:1-1"}));
  // A tab reaches the next multiple of four; spaces before it are rounded down.
  EXPECT_EQ(lex("a\n\tb\n")[2], "INDENT i4 2:1-1");
  EXPECT_EQ(lex("a\n \t\tb\n")[0], "error E0102 2:1");
  EXPECT_EQ(lex("a\n\t  b\n")[0], "error E0102 2:2");
  // The same indentation on blank and comment lines is no error.
  EXPECT_EQ(lex("a\n  \t\n  \t# c\nb"),
            (Dump{"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "NAME b 4:1-1", "NEWLINE \\n 4:1-1", "EOF - 4:1-1"}));
  EXPECT_EQ(lex("a\n        b\n    c\n")[0], "error E0101 3:1");

  Dump deep = lex("a\n    b\n        c\nd");
  EXPECT_EQ(deep, (Dump{"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "INDENT i4 2:1-1", "NAME b 2:5-5", "NEWLINE \\n 2:5-1",
                        "INDENT i8 3:1-1", "NAME c 3:9-9", "NEWLINE \\n 3:9-1", "DEDENT i0 4:1-1", "DEDENT i0 4:1-1",
                        "NAME d 4:1-1", "NEWLINE \\n 4:1-1", "EOF - 4:1-1"}));
  Dump open = lex("a\n    b\n        c\n");
  EXPECT_EQ(Dump(open.end() - 3, open.end()), (Dump{"DEDENT i0 3:1-1", "DEDENT i0 3:1-1", "EOF - 3:1-1"}));
  auto r = tokenize_source("a\n    b\n");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.value().tokens[r.value().tokens.size() - 2].source_line);
  EXPECT_EQ(r.value().tokens[2].source_line, 1u);  // INDENT of line 2
}

TEST(SourceTokenizer, DedentCarriesTheClosingLinesWidth) {
  Dump t = lex("a\n    b\n        c\n    d\n");
  EXPECT_EQ(t[8], "DEDENT i4 4:1-1");
}

TEST(SourceTokenizer, IndentationDiagnostics) {
  struct {
    const char* text;
    const char* code;
    const char* message;
    uint32_t line, col;
  } cases[] = {
      {"a\n\u3000b\n", "E0103", "行首缩进里不能用全角空格（U+3000），请改用半角空格", 2, 1},
      {"a\n  \u3000\tb\n", "E0103", "行首缩进里不能用全角空格（U+3000），请改用半角空格", 2, 3},
      {"a\n\t \u3000 b\n", "E0103", "行首缩进里不能用全角空格（U+3000），请改用半角空格", 2, 3},
      {"a\n\t\t  b\n", "E0102", "同一行缩进里混用了 Tab 和空格，请统一", 2, 3},
      {"a\n    b\n  c\n", "E0101", "这个缩进层级对不上前面的代码", 3, 1},
  };
  for (const auto& c : cases) {
    TokenizeError e = lex_error(c.text);
    EXPECT_EQ(e.code(), c.code) << c.text;
    EXPECT_EQ(e.message, c.message) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.col, c.col) << c.text;
    EXPECT_EQ(e.source_line, c.line - 1) << c.text;
    EXPECT_FALSE(e.span) << c.text;
    EXPECT_FALSE(e.hint) << c.text;
  }
  // A blank line made of U+3000 is skipped with its error.
  EXPECT_EQ(lex("a\n\u3000\nb").back(), "EOF - 3:1-1");
}

TEST(SourceTokenizer, BracketsContinueLines) {
  EXPECT_EQ(lex("打印(1,\n        2,\n  3)\nx\n"),
            (Dump{"NAME 打印 1:1-2", "OP ( 1:3-4", "NUMBER i1 1:4-4", "OP , 1:5-6", "NUMBER i2 2:9-9", "OP , 2:10-11",
                  "NUMBER i3 3:3-3", "OP ) 3:4-5", "NEWLINE \\n 3:1-1", "NAME x 4:1-1", "NEWLINE \\n 4:1-1",
                  "EOF - 4:1-1"}));
  // Comment and blank lines inside brackets are skipped; full-width brackets count.
  EXPECT_EQ(lex("f（\n\n  # c\n  1）\n"),
            (Dump{"NAME f 1:1-1", "OP ( 1:2-3", "NUMBER i1 4:3-3", "OP ) 4:4-5", "NEWLINE \\n 4:1-1", "EOF - 4:1-1"}));
  // A surplus closing bracket leaves the depth at zero.
  EXPECT_EQ(lex("a)\nb\n"), (Dump{"NAME a 1:1-1", "OP ) 1:2-3", "NEWLINE \\n 1:1-1", "NAME b 2:1-1",
                                  "NEWLINE \\n 2:1-1", "EOF - 2:1-1"}));
  // A text that ends inside brackets has no NEWLINE after its last line.
  EXPECT_EQ(lex("f(1,\n  2"), (Dump{"NAME f 1:1-1", "OP ( 1:2-3", "NUMBER i1 1:3-3", "OP , 1:4-5",
                                    "NUMBER i2 2:3-3", "EOF - 2:1-1"}));
}

TEST(SourceTokenizer, TripleQuotedStringsSpanLines) {
  auto r = tokenize_source("a\nx = '''one\n  two\nthree''' + y\nz");
  ASSERT_TRUE(r);
  EXPECT_EQ(dump_all(r.value().tokens),
            (Dump{"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "NAME x 2:1-1", "OP = 2:3-4", R"(STRING one\n  two\nthree 2:5-8)",
                  "OP + 4:10-11", "NAME y 4:12-12", "NEWLINE \\n 4:1-1", "NAME z 5:1-1", "NEWLINE \\n 5:1-1",
                  "EOF - 5:1-1"}));
  EXPECT_EQ(r.value().tokens[4].source_line, 3u);

  // Inside the string, escapes apply and indentation and # are text.
  EXPECT_EQ(lex("s = 「「「\n\t#-\\t\n「「「")[2], R"(STRING \n\t#-\t\n 1:5-3)");

  TokenizeError e = lex_error("a\nx = \"\"\"open\n\nmore\n");
  EXPECT_EQ(e.code(), "E0104");
  EXPECT_EQ(e.message, "字符串没有正常结束，是不是漏了结束引号？");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.col, 5u);
  EXPECT_EQ(e.source_line, 1u);

  TokenizeError esc = lex_error("x = '''\nend\\\n'''");
  EXPECT_EQ(esc.code(), "E0104");
  EXPECT_EQ(esc.message, "字符串末尾的转义符没有内容");
  EXPECT_EQ(esc.line, 2u);
  EXPECT_EQ(esc.col, 4u);
}

TEST(SourceTokenizer, NoNewlineWhileAnotherStringOpensOnTheClosingLine) {
  EXPECT_EQ(lex("x = '''a\nb''' + '''c\nd'''\n"),
            (Dump{"NAME x 1:1-1", "OP = 1:3-4", R"(STRING a\nb 1:5-4)", "OP + 2:6-7", R"(STRING c\nd 2:8-4)",
                  "NEWLINE \\n 3:1-1", "EOF - 3:1-1"}));
}

TEST(SourceTokenizer, BlockComments) {
  // Lines between "#-" and "-#" give nothing, whatever their indentation.
  EXPECT_EQ(lex("a\n#- start\n      x y z\n  ！！\n  end -#\nb\n"),
            (Dump{"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "NAME b 6:1-1", "NEWLINE \\n 6:1-1", "EOF - 6:1-1"}));
  // "#-#" alone is a plain comment, not the start of a block.
  EXPECT_EQ(lex("#-#\na\n"), (Dump{"NAME a 2:1-1", "NEWLINE \\n 2:1-1", "EOF - 2:1-1"}));
  EXPECT_EQ(lex("  #- one line -#\na\n"), (Dump{"NAME a 2:1-1", "NEWLINE \\n 2:1-1", "EOF - 2:1-1"}));
  // A block comment opened mid-line ends with the line.
  EXPECT_EQ(lex("a #- open\nb\n"),
            (Dump{"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "NAME b 2:1-1", "NEWLINE \\n 2:1-1", "EOF - 2:1-1"}));
  // Inside a block comment strings and brackets mean nothing.
  EXPECT_EQ(lex("#-\n'''\n(\n-#\na\n"), (Dump{"NAME a 5:1-1", "NEWLINE \\n 5:1-1", "EOF - 5:1-1"}));
}

TEST(SourceTokenizer, CodeAfterABlockCommentOnTheSameLineIsRead) {
  // A one-line block comment at the start of a code line: the line keeps its
  // indentation and the code after the comment is tokenized.
  EXPECT_EQ(lex("如果 真:\n    #- 说明 -# 甲 = 1\n"),
            (Dump{"KEYWORD 如果 1:1-2", "KEYWORD 真 1:4-4", "OP : 1:5-6", "NEWLINE \\n 1:1-1", "INDENT i4 2:1-1",
                  "NAME 甲 2:14-14", "OP = 2:16-17", "NUMBER i1 2:18-18", "NEWLINE \\n 2:14-1", "DEDENT i0 2:1-1",
                  "EOF - 2:1-1"}));
  EXPECT_EQ(lex("#- a -# #- b -# x # c\n"),
            (Dump{"NAME x 1:17-17", "NEWLINE \\n 1:17-1", "EOF - 1:1-1"}));
  // Only comments after the first one: still a comment line.
  EXPECT_EQ(lex("a\n    #- a -# #- b\nc\n"),
            (Dump{"NAME a 1:1-1", "NEWLINE \\n 1:1-1", "NAME c 3:1-1", "NEWLINE \\n 3:1-1", "EOF - 3:1-1"}));

  // The closing line of a block comment: the code after "-#" continues the
  // current block without layout tokens.
  EXPECT_EQ(lex("如果 真:\n    甲\n#- 多行\n  说明 -# 乙(1,\n2)\n丙\n"),
            (Dump{"KEYWORD 如果 1:1-2", "KEYWORD 真 1:4-4", "OP : 1:5-6", "NEWLINE \\n 1:1-1", "INDENT i4 2:1-1",
                  "NAME 甲 2:5-5", "NEWLINE \\n 2:5-1", "NAME 乙 4:9-9", "OP ( 4:10-11", "NUMBER i1 4:11-11",
                  "OP , 4:12-13", "NUMBER i2 5:1-1", "OP ) 5:2-3", "NEWLINE \\n 5:1-1", "DEDENT i0 6:1-1",
                  "NAME 丙 6:1-1", "NEWLINE \\n 6:1-1", "EOF - 6:1-1"}));
  EXPECT_EQ(lex("#-\n-#   # 只有注释\na\n"), (Dump{"NAME a 3:1-1", "NEWLINE \\n 3:1-1", "EOF - 3:1-1"}));
  // An error in the code after the comment is reported.
  TokenizeError e = lex_error("#-\nx -# ;\n");
  EXPECT_EQ(e.code(), "E0105");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.col, 6u);
}

TEST(SourceTokenizer, LineErrorsCarryTheirLine) {
  TokenizeError e = lex_error("a\n\n  b = 如果甲\n");
  EXPECT_EQ(e.code(), "E0106");
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.col, 7u);
  EXPECT_EQ(e.source_line, 2u);
  EXPECT_EQ(e.span, (std::pair<uint32_t, uint32_t>{7, 8}));

  SyntaxError s = tokenize_error_to_syntax_error(e);
  EXPECT_EQ(s.code(), "E0106");
  EXPECT_EQ(s.line, 3u);
  EXPECT_EQ(s.col, 7u);
  EXPECT_EQ(s.span, e.span);
  EXPECT_EQ(s.message, e.message);
  EXPECT_EQ(s.hint, e.hint);
  EXPECT_FALSE(s.fix);
}

// A text ending in a NUL, or in the U+FFFD of a byte that was not UTF-8,
// settles the tokenizer's verdict when the error stands in a line a line end
// follows, or in the last line where the characters before the line's end
// alone find it: that final character where code stands, a character before
// it no token takes, a keyword glued to a name, the indentation. Then every
// text that begins with it fails with the same error, whatever follows. That
// character in a string or a comment settles nothing, nor does a string left
// open on the last line, whose end is still to come.
TEST(SourceTokenizer, AFinalNulOrReplacementWhereCodeStandsSettlesTheError) {
  using namespace std::string_literals;
  struct Case {
    std::string before;  // the text before its final character
    bool settled;
  };
  for (const std::string& final_char : {"\0"s, "\xEF\xBF\xBD"s}) {
    for (const Case& c : std::vector<Case>{
             {""s, true},
             {"x = 1\n"s, true},
             {"a\r\nb\r好 "s, true},  // CR LF and a lone CR end lines; columns count characters
             {"\xEF\xBB\xBF"s, true},  // after the byte-order mark
             {"如果 真:\n    x(\n"s, true},  // inside brackets
             {"#- 注释 -# "s, true},
             {"\x01 "s, true},               // a character no token takes, earlier in the line
             {"b = 如果甲 "s, true},          // a keyword glued to a name
             {"如果 真:\n    x\n  y "s, true},  // an indentation that matches no block
             {"\t x"s, true},                 // tabs and spaces mixed
             {"x = \"a\ny"s, true},          // a string left open in a whole line
             {"x = \"a"s, false},
             {"x = \"\"\"\n"s, false},
             {"# 注释 "s, false},
             {"#- 注释 "s, false},
             {"x = \"a\\"s, false},  // the final character escaped in a string
         }) {
      const std::string text = c.before + final_char;
      EXPECT_EQ(tokenizing_stops_at_final_char(text), c.settled) << ::testing::PrintToString(text);
      if (!c.settled) continue;
      const TokenizeError at_end = lex_error(text);
      for (const std::string& more : {"\n"s, "abc\n"s, "\"\n"s, "\"\"\"\n"s, "\0-#\n"s, "-# x\n"s, "\xE5\xA5\xBD"s}) {
        const TokenizeError e = lex_error(text + more);
        EXPECT_EQ(std::tie(e.kind, e.line, e.col, e.message),
                  std::tie(at_end.kind, at_end.line, at_end.col, at_end.message))
            << ::testing::PrintToString(text + more);
      }
    }
  }
  // Only such a final character settles anything.
  EXPECT_FALSE(tokenizing_stops_at_final_char("\x01"));
  EXPECT_FALSE(tokenizing_stops_at_final_char("x\n\x01"));
  EXPECT_FALSE(tokenizing_stops_at_final_char(""));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The whole token stream of a program that uses most of the language.
// A `{…}` part's code is tokenized where it stands in the file, and so is
// the code of a text nested in it: each level's parts hold file columns.
TEST(SourceTokenizer, InterpolatedPartsAreTokenizedWhereTheyStand) {
  auto r = tokenize_source("\n打印(`😀{ `a{ b}c` + 乙}`)");
  ASSERT_TRUE(r);
  const Token& outer = r.value().tokens[2];
  ASSERT_EQ(testing::dump(outer), "FSTRING [t:😀|e: `a{ b}c` + 乙] 2:4-21");
  auto first = tokenize_interpolated_part(outer, outer.value.as_fstring()[1]);
  ASSERT_TRUE(first);
  EXPECT_EQ(dump_all(first.value()),
            (Dump{"FSTRING [t:a|e: b|t:c] 2:8-15", "OP + 2:17-18", "NAME 乙 2:19-19", "NEWLINE \\n 2:20-20", "EOF - 2:20-20"}));
  const Token& inner = first.value()[0];
  EXPECT_EQ(inner.value.as_fstring()[1].col, 11u);
  EXPECT_EQ(inner.source_line, 1u);
  auto second = tokenize_interpolated_part(inner, inner.value.as_fstring()[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(dump_all(second.value()), (Dump{"NAME b 2:12-12", "NEWLINE \\n 2:13-13", "EOF - 2:13-13"}));

  auto bad = tokenize_source("x = `{`{ ;}`}`");
  ASSERT_TRUE(bad);
  const Token& fstring = bad.value().tokens[2];
  auto level = tokenize_interpolated_part(fstring, fstring.value.as_fstring()[0]);
  ASSERT_TRUE(level);
  auto refused = tokenize_interpolated_part(level.value()[0], level.value()[0].value.as_fstring()[0]);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "E0105");
  EXPECT_EQ(std::make_tuple(refused.error().line, refused.error().col, refused.error().source_line.value_or(9)),
            std::make_tuple(1u, 10u, 0u));
}

TEST(SourceTokenizer, GoldenSample) {
  std::string source = read_file(std::string(TOVIK_TEST_DATA) + "/sample.tvk");
  ASSERT_FALSE(source.empty());
  auto r = tokenize_source(source);
  ASSERT_TRUE(r) << r.error().message << " at " << r.error().line << ":" << r.error().col;
  std::string got;
  for (const std::string& line : dump_all(r.value().tokens)) got += line + "\n";
  std::string expected = read_file(std::string(TOVIK_TEST_DATA) + "/sample.tokens");
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tovik
