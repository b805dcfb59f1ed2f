// Expressions to trees: precedence and grouping, prefix operators, the
// conditional rewrite, atoms and postfix steps, displays, comprehensions
// and interpolated texts.
#include <gtest/gtest.h>

#include "ast_compact.h"

namespace tovik {
namespace {

// The tree of `x = <expression>`'s value, or the error line.
std::string expr(std::string_view text, bool positions = false) {
  // The four characters of "x = " put the expression's first character at column 5, and every
  // positioned expectation below counts from there: in `-5` the minus is at 1:5 and the digit at
  // 1:6.
  std::string tree = testing::parse_compact("x = " + std::string(text), positions);
  // This must match the helper's text for the assignment character for character, up to the start
  // of the value. With positions on, both the statement and its target carry 1:1.
  const std::string prefix = positions ? "Assign@1:1(target=Name@1:1:x, op='=', value=" : "Assign(target=Name:x, op='=', value=";
  // An error line does not start with the prefix, so it comes back whole and a table row can
  // expect it directly. An unexpected statement comes back whole too, and so shows fully in the
  // failure.
  if (tree.rfind(prefix, 0) != 0) return tree;
  // The extra 1 drops the parenthesis that closes the Assign: `x = (a)` prints as
  // "Assign(target=Name:x, op='=', value=Name:a)" and is returned as "Name:a".
  return tree.substr(prefix.size(), tree.size() - prefix.size() - 1);
}

// Source is only the right side of the assignment. Tree is usually the expected compact text, but
// it may be an error line, and the integer range loop stores just the start of a message in it.
struct Case {
  const char* source;
  const char* tree;
};

// The positions flag holds for the whole table, so rows that check places need a call of their
// own.
void check(std::initializer_list<Case> cases, bool positions = false) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
  // source tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(expr(c.source, positions), c.tree) << c.source;
}

// A prefix minus binds tighter than `**`, so `-2 ** 2` is (-2) ** 2, but looser than a postfix
// step, so `-a.b` negates the attribute. 非 takes in a whole comparison, even to the right of an
// arithmetic operator: `a + 非 b == c` is a + (非 (b == c)).
TEST(ParserExpressions, PrecedenceAndGrouping) {
  // Comparisons of every sort chain into one Compare, with one comparator for each operator. Runs
  // of the same logical operator fold into one BoolOp, and parentheses leave no node behind, so
  // `(a 或 b) 或 c` gives the same three values as the form without them.
  check({
      {"a - b - c", "BinOp(left=BinOp(left=Name:a, op='-', right=Name:b), op='-', right=Name:c)"},
      {"a / b * c", "BinOp(left=BinOp(left=Name:a, op='/', right=Name:b), op='*', right=Name:c)"},
      {"a + b * c % d // e", "BinOp(left=Name:a, op='+', right=BinOp(left=BinOp(left=BinOp(left=Name:b, op='*', right=Name:c), op='%', right=Name:d), op='//', right=Name:e))"},
      {"2 ** 3 ** 2", "BinOp(left=Num:2, op='**', right=BinOp(left=Num:3, op='**', right=Num:2))"},
      {"-2 ** 2", "BinOp(left=UnaryOp(op='-', operand=Num:2), op='**', right=Num:2)"},
      {"2 ** -1", "BinOp(left=Num:2, op='**', right=UnaryOp(op='-', operand=Num:1))"},
      {"- - x", "UnaryOp(op='-', operand=UnaryOp(op='-', operand=Name:x))"},
      {"-a.b", "UnaryOp(op='-', operand=Attr(obj=Name:a, attr='b'))"},
      {"(a)", "Name:a"},
      {"a < b < c", "Compare(left=Name:a, ops=['<', '<'], comparators=[Name:b, Name:c])"},
      {"a == b 是 c", "Compare(left=Name:a, ops=['==', '是'], comparators=[Name:b, Name:c])"},
      {"a 不在 b", "Compare(left=Name:a, ops=['不在'], comparators=[Name:b])"},
      {"a 在 b != c 不是 d", "Compare(left=Name:a, ops=['在', '!=', '不是'], comparators=[Name:b, Name:c, Name:d])"},
      {"a < b 与 b < c", "BoolOp(op='与', values=[Compare(left=Name:a, ops=['<'], comparators=[Name:b]), Compare(left=Name:b, ops=['<'], comparators=[Name:c])])"},
      {"a 或 b 或 c", "BoolOp(op='或', values=[Name:a, Name:b, Name:c])"},
      {"a 或 b 与 c", "BoolOp(op='或', values=[Name:a, BoolOp(op='与', values=[Name:b, Name:c])])"},
      {"a 与 b 或 c 与 d 或 e", "BoolOp(op='或', values=[BoolOp(op='与', values=[Name:a, Name:b]), BoolOp(op='与', values=[Name:c, Name:d]), Name:e])"},
      {"(a 或 b) 或 c", "BoolOp(op='或', values=[Name:a, Name:b, Name:c])"},
      {"非 a == b", "UnaryOp(op='非', operand=Compare(left=Name:a, ops=['=='], comparators=[Name:b]))"},
      {"非 a 与 b", "BoolOp(op='与', values=[UnaryOp(op='非', operand=Name:a), Name:b])"},
      {"非 a + 1", "UnaryOp(op='非', operand=BinOp(left=Name:a, op='+', right=Num:1))"},
      {"a + 非 b == c", "BinOp(left=Name:a, op='+', right=UnaryOp(op='非', operand=Compare(left=Name:b, ops=['=='], comparators=[Name:c])))"},
  });
  // Operator nodes sit at their (first) operator.
  check({
      {"a < b < c", "Compare@1:7(left=Name@1:5:a, ops=['<', '<'], comparators=[Name@1:9:b, Name@1:13:c])"},
      {"a 或 b 或 c", "BoolOp@1:7(op='或', values=[Name@1:5:a, Name@1:9:b, Name@1:13:c])"},
      {"-5", "UnaryOp@1:5(op='-', operand=Num@1:6:5)"},
  }, true);
}

// The condition is the If's single branch, and the value after 否则 is its orelse. Columns count
// characters, not bytes: 甲 is at 5, 如果 at 7, c at 10 and 乙 at 15, though each Chinese character
// takes three bytes in UTF-8.
TEST(ParserExpressions, ConditionalExpression) {
  // 甲 如果 条件 否则 乙 calls a parameterless inline function; its Returns
  // sit at the two values, everything else at 如果.
  check({
      {"甲 如果 c 否则 乙",
       "Call@1:7(func=Lambda@1:7(params=[], body=[If@1:7(branches=[[Name@1:10:c, [Return@1:5(value=Name@1:5:甲)]]], "
       "orelse=[Return@1:15(value=Name@1:15:乙)])], defaults=[], annotations=[], param_kind=[], name='匿名函数'), args=[], keywords=[])"},
  }, true);
  // A second conditional belongs to the 否则 value of the first, so the chain groups to the right.
  // This is the inner call on its own, to be set into the outer call's last Return.
  const std::string inner_else = "Call(func=Lambda(params=[], body=[If(branches=[[Name:c2, [Return(value=Name:b)]]], orelse=[Return(value=Name:d)])], defaults=[], annotations=[], param_kind=[], name='匿名函数'), args=[], keywords=[])";
  EXPECT_EQ(expr("a 如果 c1 否则 b 如果 c2 否则 d"),
            "Call(func=Lambda(params=[], body=[If(branches=[[Name:c1, [Return(value=Name:a)]]], orelse=[Return(value=" +
                inner_else + ")])], defaults=[], annotations=[], param_kind=[], name='匿名函数'), args=[], keywords=[])");
  // The conditional binds loosest: x 或 y and x + a are its first value.
  EXPECT_NE(expr("x 或 y 如果 c 否则 d").find("[Return(value=BoolOp(op='或', values=[Name:x, Name:y]))]"), std::string::npos);
  // The search needs a Return that holds the whole sum. If the conditional took only `a` as its
  // first value, that Return would hold just Name:a and find would give npos.
  EXPECT_NE(expr("x + a 如果 c 否则 b").find("[Return(value=BinOp(left=Name:x, op='+', right=Name:a))]"), std::string::npos);
}

// Positional and keyword arguments go into separate lists, so `f(a, b=1,)` and `f(b=1, a)` give
// the same tree. Only a single `=` after a name makes a keyword; `x == 1` stays a positional
// comparison.
TEST(ParserExpressions, AtomsAndPostfix) {
  // A colon makes a slice only at the subscript's own bracket level: in `a[{1: 2}[1]]` it belongs
  // to the dict and the index stays plain. Omitted slice parts print as None, even after a
  // trailing colon as in `a[:-1:]`. A keyword after a dot is an ordinary attribute name, and 新建
  // leaves no trace beyond a normal Call.
  check({
      {"a.b(1)[2].c", "Attr(obj=Subscript(obj=Call(func=Attr(obj=Name:a, attr='b'), args=[Num:1], keywords=[]), index=Num:2), attr='c')"},
      {"空", "Name:空"},
      {"真", "Num:True"},
      {"假", "Num:False"},
      {"9223372036854775808", "Num:9223372036854775808"},
      {"2.5", "Num:2.5"},
      {"1e20", "Num:1e+20"},
      {"新建 点(1, 2)", "Call(func=Name:点, args=[Num:1, Num:2], keywords=[])"},
      {"f(a, b=1,)", "Call(func=Name:f, args=[Name:a], keywords=[['b', Num:1]])"},
      {"f(b=1, a)", "Call(func=Name:f, args=[Name:a], keywords=[['b', Num:1]])"},
      {"f(x == 1)", "Call(func=Name:f, args=[Compare(left=Name:x, ops=['=='], comparators=[Num:1])], keywords=[])"},
      {"f()()", "Call(func=Call(func=Name:f, args=[], keywords=[]), args=[], keywords=[])"},
      {"x.如果", "Attr(obj=Name:x, attr='如果')"},
      {"a[1:2]", "Subscript(obj=Name:a, index=Slice(start=Num:1, stop=Num:2, step=None))"},
      {"a[:]", "Subscript(obj=Name:a, index=Slice(start=None, stop=None, step=None))"},
      {"a[::2]", "Subscript(obj=Name:a, index=Slice(start=None, stop=None, step=Num:2))"},
      {"a[1:]", "Subscript(obj=Name:a, index=Slice(start=Num:1, stop=None, step=None))"},
      {"a[:-1:]", "Subscript(obj=Name:a, index=Slice(start=None, stop=UnaryOp(op='-', operand=Num:1), step=None))"},
      {"a[b[1:2]]", "Subscript(obj=Name:a, index=Subscript(obj=Name:b, index=Slice(start=Num:1, stop=Num:2, step=None)))"},
      {"a[{1: 2}[1]]", "Subscript(obj=Name:a, index=Subscript(obj=Dict(keys=[Num:1], values=[Num:2]), index=Num:1))"},
      {"a[x[0]:5]", "Subscript(obj=Name:a, index=Slice(start=Subscript(obj=Name:x, index=Num:0), stop=Num:5, step=None))"},
  });
  // The least integer's digits, alone one past the largest, are a literal
  // with the minus before them, and only then; every other literal past the
  // largest is refused where it stands.
  check({
      {"-170141183460469231731687303715884105728", "Num@1:5:-170141183460469231731687303715884105728"},
      {"- 0170141183460469231731687303715884105728", "Num@1:5:-0170141183460469231731687303715884105728"},
      {"--170141183460469231731687303715884105728",
       "UnaryOp@1:5(op='-', operand=Num@1:6:-170141183460469231731687303715884105728)"},
      {"-170141183460469231731687303715884105728 ** 2",
       "BinOp@1:46(left=Num@1:5:-170141183460469231731687303715884105728, op='**', right=Num@1:49:2)"},
      {"-170141183460469231731687303715884105727", "UnaryOp@1:5(op='-', operand=Num@1:6:170141183460469231731687303715884105727)"},
  }, true);
  // Here the second member holds the expected place and literal. In `1 -N` the minus is a binary
  // operator, and in `-N[0]` the subscript takes the digits before the minus can, so both are
  // refused at the digits alone. The last row shows that digits inside an interpolated text are
  // placed by their own column: f, parenthesis, backtick and brace fill 5 to 8, the digits start
  // at 9.
  for (const Case& c : {Case{"170141183460469231731687303715884105728", "1:5 「170141183460469231731687303715884105728」"},
                        Case{"1 -170141183460469231731687303715884105728", "1:8 「170141183460469231731687303715884105728」"},
                        Case{"-170141183460469231731687303715884105728[0]", "1:6 「170141183460469231731687303715884105728」"},
                        Case{"f(`{999999999999999999999999999999999999999}`)", "1:9 「999999999999999999999999999999999999999」"}})
    EXPECT_TRUE(expr(c.source).starts_with(std::string("error E0107 ") + c.tree + "不在整数的范围里")) << expr(c.source);
  // Past the least integer, the minus and its digits are still one literal:
  // refused whole, from the minus to the last digit.
  struct Refused {
    const char* source;
    // First and last column of the refused literal, both inclusive and counted from 1. With the
    // minus at 5, its 39 digits fill 6 to 44.
    uint32_t col, last;
    // The literal as the message quotes it: blanks or a line break between minus and digits are
    // gone, while leading zeros stay.
    const char* literal;
  };
  // In the row with a line break the digits are on the second line, so the span covers only the
  // minus, from 6 to 6, though the message still quotes the whole literal.
  for (const Refused& c : {Refused{"-170141183460469231731687303715884105729", 5, 44, "-170141183460469231731687303715884105729"},
                           Refused{"- 00340282366920938463463374607431768211456", 5, 47, "-00340282366920938463463374607431768211456"},
                           Refused{"1 + -170141183460469231731687303715884105729 ** 2", 9, 48, "-170141183460469231731687303715884105729"},
                           Refused{"(-\n170141183460469231731687303715884105729)", 6, 6, "-170141183460469231731687303715884105729"},
                           Refused{"--170141183460469231731687303715884105729", 6, 45, "-170141183460469231731687303715884105729"}}) {
    // This calls the parser directly because the checks below compare the error's code, line,
    // column and span one by one.
    auto tree = parse_source(std::string("x = ") + c.source, "<测试>");
    // It has to be an ASSERT: the next line reads the error, which exists only when parsing
    // failed.
    ASSERT_FALSE(tree) << c.source;
    const SyntaxError& e = tree.error();
    EXPECT_EQ(e.code(), "E0107") << c.source;
    // The error belongs to the line of the minus, also when the digits follow on the next line.
    EXPECT_EQ(e.line, 1u) << c.source;
    EXPECT_EQ(e.col, c.col) << c.source;
    EXPECT_EQ(e.span, std::make_pair(c.col, c.last)) << c.source;
    EXPECT_TRUE(e.message.starts_with(std::string("「") + c.literal + "」不在整数的范围里")) << e.message;
  }
  // Postfix nodes sit at their bracket or dot; 新建's name at 新建.
  check({
      {"a.b(1)[2]", "Subscript@1:11(obj=Call@1:8(func=Attr@1:6(obj=Name@1:5:a, attr='b'), args=[Num@1:9:1], keywords=[]), index=Num@1:12:2)"},
      {"新建 点()", "Call@1:9(func=Name@1:5:点, args=[], keywords=[])"},
  }, true);
}

// A set display becomes a call of 集合 on a List, while `{}` stays an empty Dict. A set
// comprehension is therefore of kind 'list' inside that call. List comprehensions fill elt, dict
// comprehensions fill key and value, and the unused slots print as None.
TEST(ParserExpressions, DisplaysAndComprehensions) {
  // A comprehension takes a single element: after the comma in `[a, b 遍历 x 在 xs]` the display is
  // already a list, so 遍历 at column 11 stands where only the closing bracket fits. Line breaks
  // inside brackets do not end the statement.
  check({
      {"[]", "List(elements=[])"},
      {"{}", "Dict(keys=[], values=[])"},
      {"[1, 2,]", "List(elements=[Num:1, Num:2])"},
      {"{1: 2,}", "Dict(keys=[Num:1], values=[Num:2])"},
      {"{'a': 1, 'b': 2}", "Dict(keys=[Str:'a', Str:'b'], values=[Num:1, Num:2])"},
      {"{1}", "Call(func=Name:集合, args=[List(elements=[Num:1])], keywords=[])"},
      {"{1, 2,}", "Call(func=Name:集合, args=[List(elements=[Num:1, Num:2])], keywords=[])"},
      {"{x 遍历 x 在 xs}", "Call(func=Name:集合, args=[Comprehension(kind='list', elt=Name:x, key=None, value=None, target=Name:x, iter=Name:xs, condition=None)], keywords=[])"},
      {"[x * 2 遍历 x 在 xs 如果 x > 0]", "Comprehension(kind='list', elt=BinOp(left=Name:x, op='*', right=Num:2), key=None, value=None, target=Name:x, iter=Name:xs, condition=Compare(left=Name:x, ops=['>'], comparators=[Num:0]))"},
      {"{k: v 遍历 k 在 ks}", "Comprehension(kind='dict', elt=None, key=Name:k, value=Name:v, target=Name:k, iter=Name:ks, condition=None)"},
      {"[1, 2, 3][0]", "Subscript(obj=List(elements=[Num:1, Num:2, Num:3]), index=Num:0)"},
      {"[a, b 遍历 x 在 xs]", "error E0201 1:11 这里需要「]」，但看到了「遍历」"},
      {"[\n  1,\n  2\n]", "List(elements=[Num:1, Num:2])"},
  });
  // A set display's Call, Name and List all sit at the brace.
  check({{"{1}", "Call@1:5(func=Name@1:5:集合, args=[List@1:5(elements=[Num@1:6:1])], keywords=[])"}}, true);
}

// Each part in braces becomes a call of $文本, and the pieces are joined by `+` from the left. Empty
// text pieces are left out, so a lone `{a}` gives just the call, but a text with no pieces still
// gives an empty Str.
TEST(ParserExpressions, InterpolatedTexts) {
  check({
      {"``", "Str:''"},
      {"`{a}`", "Call(func=Name:$文本, args=[Name:a], keywords=[])"},
      {"`x{a}`", "BinOp(left=Str:'x', op='+', right=Call(func=Name:$文本, args=[Name:a], keywords=[]))"},
      {"`{a}与{b}`", "BinOp(left=BinOp(left=Call(func=Name:$文本, args=[Name:a], keywords=[]), op='+', right=Str:'与'), op='+', right=Call(func=Name:$文本, args=[Name:b], keywords=[]))"},
      {"`{{a}}`", "Str:'{a}'"},
      // A leading blank inside the braces is not indentation.
      {"`{ a}`", "Call(func=Name:$文本, args=[Name:a], keywords=[])"},
      {"`{\u3000a + 1 }`", "Call(func=Name:$文本, args=[BinOp(left=Name:a, op='+', right=Num:1)], keywords=[])"},
      {"`{`{a}`}`", "Call(func=Name:$文本, args=[Call(func=Name:$文本, args=[Name:a], keywords=[])], keywords=[])"},
  });
  // The pieces sit at the backtick; what is inside the braces at its own
  // place in the line.
  EXPECT_EQ(testing::parse_compact("\n打印(`值：{ 甲 + 1}`)", true),
            "ExprStmt@2:1(expr=Call@2:3(func=Name@2:1:打印, args=[BinOp@2:4(left=Str@2:4:'值：', op='+', "
            "right=Call@2:4(func=Name@2:4:$文本, args=[BinOp@2:11(left=Name@2:9:甲, op='+', right=Num@2:13:1)], "
            "keywords=[]))], keywords=[]))");
  // So at every depth: a text nested in a part is placed at its own
  // backtick, and its parts' code where it stands, after blanks, astral
  // characters and on later lines alike.
  struct Nested {
    const char* source;
    std::vector<std::string> names;  // each Name node's id@line:col, in tree order
  };
  // An astral character fills one column: in the fourth row the outer backtick is at 5, the emoji
  // at 6 and the inner backtick at 9. Tree order is not source order: in the second row 份数@3:25
  // comes first because the conditional's condition is printed before its values. $文本@3:10 appears
  // twice because the inner text has two parts, both placed at its backtick.
  const Nested nested[] = {
      {"x = `{`{未知名}`}`", {"x@1:1", "$文本@1:5", "$文本@1:7", "未知名@1:9"}},
      {"总数 = 2\n份数 = 1\n打印(`结果：{ `{总数}/{份数}` 如果 份数 否则 \"无\" }`)",
       {"总数@1:1", "份数@2:1", "打印@3:1", "$文本@3:4", "份数@3:25", "$文本@3:10", "总数@3:12", "$文本@3:10",
        "份数@3:17"}},
      {"x = `{`{`{`{甲}`}`}`}`", {"x@1:1", "$文本@1:5", "$文本@1:7", "$文本@1:9", "$文本@1:11", "甲@1:13"}},
      {"x = `😀{ `𠀀{乙 + 甲}`}`", {"x@1:1", "$文本@1:5", "$文本@1:9", "乙@1:12", "甲@1:16"}},
      {"x = `{\u3000`{ 甲}`}`", {"x@1:1", "$文本@1:5", "$文本@1:8", "甲@1:11"}},
      {"x = [\n  1,\n  `{`{甲}`}`]", {"x@1:1", "$文本@3:3", "$文本@3:5", "甲@3:7"}},
  };
  for (const Nested& c : nested) {
    const std::string tree = testing::parse_compact(c.source, true);
    std::vector<std::string> names;
    // Collects the Name nodes from the printed text; starting again at at + 1 moves the search
    // past the current match.
    for (size_t at = tree.find("Name@"); at != std::string::npos; at = tree.find("Name@", at + 1)) {
      // The first colon after place splits line from column and the second ends the column. For
      // "Name@3:12:总数", place is at the 3 and id at 总.
      const size_t place = at + 5, id = tree.find(':', tree.find(':', place) + 1) + 1;
      // The name ends at the first comma or closing bracket, so the identifiers in this table must
      // contain none of these.
      const size_t end = tree.find_first_of(",)]", id);
      // The length id - 1 - place leaves out the second colon, which turns "3:12:总数" into
      // "总数@3:12".
      names.push_back(tree.substr(id, end - id) + "@" + tree.substr(place, id - 1 - place));
    }
    EXPECT_EQ(names, c.names) << c.source << "\n" << tree;
  }
}

}  // namespace
}  // namespace tovik
