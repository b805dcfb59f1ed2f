// Reading the text before a place, where a text may still be open.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/lex/tokenizer.h"
#include "token_dump.h"

namespace tovik {
namespace {

// "tokens | open line:col [code]", the tokens as their values (layout tokens
// as their kind), or "error CODE line:col".
std::string before(std::string_view text, TokenizerCheckpoint start = {}) {
  auto read = tokenize_before(text, start);
  if (!read)
    return "error " + std::string(read.error().code()) + " " + std::to_string(read.error().line) + ":" +
           std::to_string(read.error().col);
  std::string out;
  for (const Token& t : read.value().tokens) {
    if (!out.empty()) out += ' ';
    out += t.kind == TokenKind::Newline || t.kind == TokenKind::Indent || t.kind == TokenKind::Dedent
               ? std::string(token_kind_name(t.kind))
               : testing::dump_value(t.value);
  }
  if (const auto& open = read.value().open) {
    out += " | open " + std::to_string(open->line) + ":" + std::to_string(open->col);
    if (open->code) out += " [" + *open->code + "]";
  }
  return out;
}

TEST(TokenizeBefore, TextsOpenAtThePlaceAreHandedBack) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {"f(1, ", "f ( i1 ,"},
      {"f(1, \"a,(b", "f ( i1 , | open 1:6"},
      {"f(1, 'it\\'s", "f ( i1 , | open 1:6"},
      {"f(1, \"a\\", "f ( i1 , | open 1:6"},  // an escape being written
      {"f(「a，", "f ( | open 1:3"},
      {"f(`a,{x}`, ", "f ( [t:a,|e:x] ,"},
      {"f(`😀,(", "f ( | open 1:3"},
      {"f(`a{g(1, \"x", "f ( | open 1:3 [g(1, \"x]"},
      // A part's code starts past the blanks that begin it, as the parser
      // reads it: a full-width space or a tab there is no indentation.
      {"f(`a{\u3000g(1, ", "f ( | open 1:3 [g(1, ]"},
      {"f(`{ \t\u3000g( 1,\u3000", "f ( | open 1:3 [g( 1,\u3000]"},
      {"f(`{\u3000", "f ( | open 1:3 []"},
      {"f(`a{{b", "f ( | open 1:3"},
      {"f(`a{x}b\\", "f ( | open 1:3"},
      // A triple-quoted text stays open over lines, and at an escape there.
      {"x = \"\"\"a\nb, (", "x = | open 1:5"},
      {"x = \"\"\"a\nb\\", "x = | open 1:5"},
      {"x = '''a\nb''' + f(", "x = a\\nb + f ("},
      // Comments hold no code, whatever they spell.
      {"f(1,  # it's (the first, \n  2, ", "f ( i1 , i2 ,"},
      {"f(1, #- a, ( -# 2", "f ( i1 , i2"},
      {"f(1,\n#- a, (\nb -# 2, ", "f ( i1 , i2 ,"},
      // A word the place cuts is still being written.
      {"否则如", "否则如 NEWLINE"},
      {"f(返回", "f ( 返回"},
      // Full-width marks are the operators they stand for.
      {"f（1，2、", "f ( i1 , i2 ,"},
  };
  for (const auto& c : cases) EXPECT_EQ(before(c.text), c.read) << c.text;
}

TEST(TokenizeBefore, WhatTheWholeTextRefusesIsStillAnError) {
  // A text left open on a line that a line end closes, even the last.
  EXPECT_EQ(before("s = \"ab\nf("), "error E0104 1:8");
  EXPECT_EQ(before("f(\"ab\n"), "error E0104 1:6");
  EXPECT_EQ(before("f(`a{x\n"), "error E0104 1:3");
  EXPECT_EQ(before("f(1, $"), "error E0105 1:6");
  EXPECT_EQ(before("否则如 x"), "error E0106 1:1");
  EXPECT_EQ(before("如果 真：\n    a\n  f("), "error E0101 3:1");
}

TEST(TokenizeBefore, StartsAtALineAsAtRest) {
  const std::string text = "a = (\nf(1, \"x";
  EXPECT_EQ(before(text), "a = ( f ( i1 , | open 2:6");
  auto read = tokenize_before(text, TokenizerCheckpoint{1, 6, 0});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().tokens.front().line, 2u);
  EXPECT_EQ(before(text, TokenizerCheckpoint{1, 6, 0}), "f ( i1 , | open 2:6");
  EXPECT_EQ(before(""), "");
}

// The sample, which tokenizes whole, cut at every character: each cut reads
// without error (only a text can be open at a place, and that is handed
// back), and the cut at its end gives the whole text's tokens but the
// closing ones.
TEST(TokenizeBefore, EveryCutOfATextThatTokenizesReads) {
  std::ifstream in(std::string(TOVIK_TEST_DATA) + "/sample.tvk", std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(sample.empty());
  auto whole = tokenize_source(sample);
  ASSERT_TRUE(whole);
  for (size_t cut = 0; cut <= sample.size(); ++cut) {
    if (cut < sample.size() && (static_cast<unsigned char>(sample[cut]) & 0xC0) == 0x80) continue;
    auto read = tokenize_before(std::string_view(sample).substr(0, cut));
    ASSERT_TRUE(read) << "cut at byte " << cut << ": " << read.error().message;
    if (cut < sample.size()) continue;
    std::vector<Token> expected = whole.value().tokens;
    while (!expected.empty() && (expected.back().kind == TokenKind::Eof || expected.back().kind == TokenKind::Dedent))
      expected.pop_back();
    EXPECT_EQ(testing::dump_all(read.value().tokens), testing::dump_all(expected));
    EXPECT_FALSE(read.value().open);
  }
}

}  // namespace
}  // namespace tovik
