/*
 * Checks the advice given when a Python word turns up in the source, and the wording of tokens in
 * messages. Tokens are built by hand and passed to python_word_hint with a context and the token
 * that follows; the result is empty when no advice applies, and otherwise carries message, hint,
 * span and sometimes a fix. The tests walk through the kinds of word, then the lookups and wording
 * functions on their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/parse/python_hints.h"

namespace tovik {
namespace {

Token tok(TokenKind kind, TokenValue value, uint32_t col = 3, uint32_t end_col = 0) {
  Token t;
  t.kind = kind;
  t.value = std::move(value);
  t.line = 4;
  t.col = col;
  t.end_col = end_col ? end_col : col;
  return t;
}

// The end column is inclusive: elif at column 3 ends at 3 + 4 - 1 = 6. The width counts bytes, so
// it matches columns for ASCII words.
Token name(std::string_view text, uint32_t col = 3) {
  return tok(TokenKind::Name, TokenValue::str(std::string(text)), col,
             col + static_cast<uint32_t>(text.size()) - 1);
}

// These two serve as the following token: kParen makes the word look called, kNewline makes it
// stand alone.
const Token kParen = tok(TokenKind::Op, TokenValue::str("("), 9, 10);
const Token kNewline = tok(TokenKind::Newline, TokenValue::str("\n"), 1, 1);

TEST(PythonWordHint, KeywordCase) {
  auto e = python_word_hint(name("elif"), PythonWordContext::Stmt, kNewline);
  // The result is dereferenced below, so an empty one has to end the test here.
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code(), "E0201");
  EXPECT_EQ(e->message, "「elif」是英文关键字，青简用中文——你是不是想写「否则如果」？");
  EXPECT_EQ(e->hint, "把英文关键字换成对应的中文关键字即可。\n例如：elif → 否则如果");
  // A fix without a range of its own names just the old and new text; the two-word operators
  // further down add one.
  EXPECT_EQ(e->fix, (Fix{"elif", "否则如果"}));
  EXPECT_EQ(e->line, 4u);
  EXPECT_EQ(e->col, 3u);
  EXPECT_EQ(e->span, (std::pair<uint32_t, uint32_t>{3, 6}));

  // Keywords come before the words without counterpart: with is 用.
  auto with = python_word_hint(name("with"), PythonWordContext::Atom, kNewline);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->fix, (Fix{"with", "用"}));
}

TEST(PythonWordHint, OperatorCaseInEveryContext) {
  // Operator words are reported whatever the context, and a following parenthesis does not turn
  // True into a called name.
  for (auto context : {PythonWordContext::Stmt, PythonWordContext::Newline, PythonWordContext::Atom}) {
    auto e = python_word_hint(name("True"), context, kParen);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "「True」是英文写法，青简用中文——你是不是想写「真」？");
    EXPECT_EQ(e->hint, "把「True」换成「真」即可");
    EXPECT_EQ(e->fix, (Fix{"True", "真"}));
  }
}

// In this context a keyword such as if and an unsupported word such as del are both passed over,
// although the Stmt context reports del.
TEST(PythonWordHint, NewlineContextOnlyReportsOperatorWords) {
  EXPECT_FALSE(python_word_hint(name("if"), PythonWordContext::Newline, kNewline));
  EXPECT_FALSE(python_word_hint(name("del"), PythonWordContext::Newline, kNewline));
  EXPECT_TRUE(python_word_hint(name("and"), PythonWordContext::Newline, kNewline));
}

// With no counterpart to put in its place, the word gets an explanation in hint and an empty fix.
TEST(PythonWordHint, UnsupportedCaseHasNoFix) {
  auto e = python_word_hint(name("del"), PythonWordContext::Stmt, kNewline);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "「del」是 Python 的写法，青简里没有这个关键字");
  EXPECT_EQ(e->hint, "青简没有 del，变量不需要手动删除");
  EXPECT_FALSE(e->fix);
  auto lambda = python_word_hint(name("lambda"), PythonWordContext::Atom, kNewline);
  ASSERT_TRUE(lambda);
  EXPECT_EQ(lambda->hint, "青简没有匿名函数，请用「函数 名字(参数)：」定义");
}

// Three conditions must hold together: the Atom context, an opening parenthesis next, and an exact
// match of case. Each refusal at the end breaks one of them, so that a program may still use len
// as a variable.
TEST(PythonWordHint, BuiltinOnlyAsACalledOperand) {
  auto e = python_word_hint(name("print"), PythonWordContext::Atom, kParen);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "「print」是 Python 的内建函数，青简里叫「打印」");
  EXPECT_EQ(e->hint, "把 print(…) 改成 打印(…)");
  EXPECT_EQ(e->fix, (Fix{"print", "打印"}));
  EXPECT_FALSE(python_word_hint(name("len"), PythonWordContext::Atom, kNewline));  // len = 3
  EXPECT_FALSE(python_word_hint(name("len"), PythonWordContext::Stmt, kParen));
  EXPECT_FALSE(python_word_hint(name("Print"), PythonWordContext::Atom, kParen));  // case-sensitive
}

// "not" before "in" is the Python 不在, not 非: in every context the pair is
// reported at the first word, with a fix ending at the second.
TEST(PythonWordHint, TwoWordOperators) {
  // Both pairs end at column 9: in covers 8 to 9 and not covers 7 to 9. The range in the fix
  // therefore runs from 4 to 9, while the span covers the first word alone, 4 to 6 for not.
  const Token in = name("in", 8), not_after_is = name("not", 7);
  for (auto context : {PythonWordContext::Stmt, PythonWordContext::Newline, PythonWordContext::Atom}) {
    auto e = python_word_hint(name("not", 4), context, in);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "「not in」是英文写法，青简用中文——你是不是想写「不在」？");
    EXPECT_EQ(e->hint, "把「not in」换成「不在」即可");
    EXPECT_EQ(e->fix, (Fix{"not in", "不在", std::make_pair(4u, 9u)}));
    EXPECT_EQ(e->span, (std::pair<uint32_t, uint32_t>{4, 6}));
    e = python_word_hint(name("is", 4), context, not_after_is);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->fix, (Fix{"is not", "不是", std::make_pair(4u, 9u)}));
  }
  // Without a matching second word the single-word advice applies. Order matters too: in followed
  // by not is no pair and is reported as plain in.
  EXPECT_EQ(python_word_hint(name("not"), PythonWordContext::Newline, name("b", 7))->fix, (Fix{"not", "非"}));
  EXPECT_EQ(python_word_hint(name("in"), PythonWordContext::Newline, name("not", 6))->fix, (Fix{"in", "在"}));
  // The pair needs the English second word; the keyword 在 after not does not complete it.
  EXPECT_FALSE(python_word_pair_hint(name("not"), tok(TokenKind::Keyword, TokenValue::str("在"), 7)));
}

// A number token holds no text to look up, and a Chinese name holds text that matches no Python
// word. Both must come back empty.
TEST(PythonWordHint, OnlyTextValuedTokens) {
  EXPECT_FALSE(python_word_hint(tok(TokenKind::Number, TokenValue::integer(1)), PythonWordContext::Atom, kParen));
  EXPECT_FALSE(python_word_hint(name("名字"), PythonWordContext::Stmt, kParen));
}

// Lookups are exact, so None is found and none is not. A Python builtin without an entry, such as
// sorted, gives an empty result.
TEST(PythonWords, Tables) {
  EXPECT_EQ(python_operator_word("not in"), "不在");
  EXPECT_EQ(python_operator_word("is not"), "不是");
  EXPECT_EQ(python_operator_word("None"), "空");
  EXPECT_FALSE(python_operator_word("none"));
  EXPECT_EQ(python_builtin_name("reversed"), "反转");
  EXPECT_FALSE(python_builtin_name("sorted"));
}

// token_text gives the bare text and describe_token puts it in quotes, with a kind word in front
// for operators, names and keywords. Finite floats are written without an exponent and keep a
// decimal part, so 1e-7 reads 0.0000001 and 2.0 stays 2.0. An empty value reads None, except at
// the end of input, which has wording of its own.
TEST(TokenText, Wording) {
  struct {
    Token token;
    std::string text;
    std::string described;
  } cases[] = {
      {tok(TokenKind::Number, TokenValue::floating(2.0)), "2.0", "「2.0」"},
      {tok(TokenKind::Number, TokenValue::floating(1e20)), "100000000000000000000.0", "「100000000000000000000.0」"},
      {tok(TokenKind::Number, TokenValue::floating(0.1)), "0.1", "「0.1」"},
      {tok(TokenKind::Number, TokenValue::floating(1e-7)), "0.0000001", "「0.0000001」"},
      {tok(TokenKind::Number, TokenValue::floating(NAN)), "nan", "「nan」"},
      {tok(TokenKind::Number, TokenValue::floating(INFINITY)), "inf", "「inf」"},
      {tok(TokenKind::Number, TokenValue::floating(-INFINITY)), "-inf", "「-inf」"},
      {tok(TokenKind::Number, TokenValue::integer(7)), "7", "「7」"},
      {tok(TokenKind::Number, TokenValue::big_int("99999999999999999999")), "99999999999999999999",
       "「99999999999999999999」"},
      {tok(TokenKind::Eof, TokenValue()), "文件末尾", "「文件末尾」"},
      {tok(TokenKind::Op, TokenValue::str(")")), ")", "符号「)」"},
      {tok(TokenKind::Name, TokenValue::str("甲")), "甲", "名字「甲」"},
      {tok(TokenKind::Keyword, TokenValue::str("如果")), "如果", "关键字「如果」"},
      {tok(TokenKind::String, TokenValue::str("你好")), "你好", "「你好」"},
      {tok(TokenKind::FString, TokenValue::fstring({})), "插值字符串", "「插值字符串」"},
      {tok(TokenKind::Indent, TokenValue::integer(4)), "4", "「4」"},
      {tok(TokenKind::Dedent, TokenValue()), "None", "「None」"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_text(c.token), c.text);
    EXPECT_EQ(describe_token(c.token), c.described);
  }
}

}  // namespace
}  // namespace tovik
