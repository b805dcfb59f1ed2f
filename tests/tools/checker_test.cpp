/*
 * Runs short scripts through check_source_text and compares what it reports with what is written
 * here. The rule table goes through brief, which flattens each finding to one line of text, so
 * position, code, name and order are compared together. The later tests take single findings apart
 * to pin level, message and hint, and show that a text which fails to tokenize or parse yields one
 * error in place of rule findings. The script checks all use the one table from symbols(), so a
 * name added there can change the result of any case that uses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/checker.h"

namespace tovik {
namespace {

// A small stand-in for the engine's tables: enough builtins, modules and
// exception classes to exercise every rule.
const CheckSymbols& symbols() {
  // The sets are positional: keywords, builtins, modules, exception classes. Swapping two of them
  // could still compile, but the shadowing messages, which say what kind of thing is hidden, would
  // change. Being static, the table is built once and outlives the references handed out.
  static const CheckSymbols s{build_keyword_set(), {"打印", "长度", "范围", "文本"}, {"数学", "json"}, {"异常", "值错误"}};
  return s;
}

// "line:col code name" per finding.
std::vector<std::string> brief(std::string_view source) {
  std::vector<std::string> out;
  // The findings are taken in the order the checker returns them and not sorted, so the order is
  // part of what the cases test. Level, message and hint are dropped here.
  for (const CheckIssue& i : check_source_text(source, "<检查>", symbols()))
    out.push_back(std::to_string(i.line) + ":" + std::to_string(i.col) + " " + i.code + " " + i.name);
  return out;
}

// Positions in findings start at 1 and count characters, not bytes: in 打印(甲) the two characters of
// 打印 and the bracket take columns 1 to 3, so 甲 is at 4. An empty list means the source must give
// no finding at all.
struct CheckCase {
  const char* name;
  const char* source;
  std::vector<std::string> findings;
};

// Undefined names are merged per line, self-comparisons are not: 打印(甲, 甲) gives one finding at
// column 4, while 打印(x == x == x) gives two, at columns 4 and 9, each at the left operand of its
// comparison.
TEST(Checker, Rules) {
  const CheckCase cases[] = {
      {"clean", "x = 1\n打印(x)\n", {}},
      {"one finding per name and line, at the first use",
       "打印(甲, 甲)\n打印(甲)\n", {"1:4 name.undefined 甲", "2:4 name.undefined 甲"}},
      {"definitions are file-wide", "函数 f()：\n    乙 = 1\n函数 g()：\n    返回 乙\n打印(乙)\n", {}},
      {"a class body reads its own names, in a conditional expression and an interpolated text too",
       "类 甲：\n    x = 1\n    y = x + 1\n    z = \"是\" 如果 y 否则 `{x}`\n打印(甲.z)\n", {}},
      {"the object of an attribute access is never undefined", "未知.方法()\n", {}},
      {"keywords, modules, exceptions and values are known", "打印(数学, json, 值错误, 真, 空)\n", {}},
      {"generated names are exempt", "打印(__临时__, `{1}`)\n", {}},
      {"module-level assignment to a builtin", "长度 = 3\n打印(长度)\n", {"1:1 name.shadow 长度"}},
      {"the same assignment inside a function is fine", "函数 f()：\n    长度 = 3\n    返回 长度\n", {}},
      {"a function named like a builtin at any depth",
       "函数 f()：\n    函数 打印()：\n        空\n    返回 打印\n", {"2:5 name.shadow 打印"}},
      {"assigned twice: reported once, at the later statement", "长度 = 1\n长度 = 2\n打印(长度)\n",
       {"2:1 name.shadow 长度"}},
      {"loop variables, parameters and imports may shadow",
       "遍历 文本 在 范围(2)：\n    打印(文本)\n函数 g(长度)：\n    返回 长度\n导入 数学 为 打印\n", {}},
      {"a class named like an exception", "类 值错误：\n    数 = 1\n", {"1:1 name.shadow 值错误"}},
      {"a method named like a builtin hides nothing, nor does a class variable",
       "类 点：\n    长度 = 0\n    函数 文本(自身)：\n        返回 \"点\"\n打印(点())\n", {}},
      {"an enumeration's own 文本 method is no shadowing", "枚举 颜色：\n    红\n    绿\n打印(颜色.红)\n", {}},
      {"a module-level function still shadows, and so does one inside a method",
       "函数 打印()：\n    返回 1\n类 点：\n    函数 画(自身)：\n        函数 长度()：\n            返回 0\n"
       "        返回 长度\n",
       {"1:1 name.shadow 打印", "5:9 name.shadow 长度"}},
      {"an unused loop variable in a function", "函数 f()：\n    遍历 i 在 范围(3)：\n        打印(1)\n",
       {"2:8 name.unused i"}},
      {"read anywhere in the file counts", "函数 f()：\n    遍历 i 在 范围(3)：\n        空\n打印(i)\n", {}},
      {"assigned twice, reported once at the statement met first",
       "函数 f()：\n    x = 1\n    x = 2\n", {"3:5 name.unused x"}},
      {"a compound assignment is no read", "函数 f()：\n    x = 1\n    x += 1\n",
       {"3:5 name.unused x"}},
      {"module level, parameters and nested functions are not this rule's",
       "x = 1\n函数 f(p)：\n    函数 g()：\n        y = 1\n    返回 g\n", {"4:9 name.unused y"}},
      {"an attribute read counts as a read", "函数 f()：\n    x = 打印\n    x.y()\n", {}},
      {"a chain compares the same name twice", "x = 1\n打印(x == x == x)\n",
       {"2:4 compare.self x", "2:9 compare.self x"}},
      {"identity and inequality too", "x = 1\n打印(x 是 x, x != x)\n",
       {"2:4 compare.self x", "2:11 compare.self x"}},
      {"ordering operators are no self-comparison", "x = 1\n打印(x < x)\n", {}},
      {"findings on one line order by column, then code", "打印(甲 == 甲, 乙)\n",
       {"1:4 compare.self 甲", "1:4 name.undefined 甲", "1:12 name.undefined 乙"}},
  };
  // A mismatch does not stop the loop, so one run shows every failing row, told apart by its name.
  for (const CheckCase& c : cases) EXPECT_EQ(brief(c.source), c.findings) << c.name;
}

TEST(Checker, MessagesAndHints) {
  // at(0) throws when there is no finding, so a rule that stops firing fails the test instead of
  // reading past an empty vector. The finding is returned by value because the vector ends with
  // the call.
  auto first = [](std::string_view source) { return check_source_text(source, "<检查>", symbols()).at(0); };

  CheckIssue undefined = first("打印(甲)\n");
  EXPECT_EQ(undefined.level, "warning");
  EXPECT_EQ(undefined.message, "名字「甲」在这份文件里没有定义过");
  EXPECT_EQ(undefined.hint,
            "要么是拼错了，要么它来自别的文件（本命令只做单文件分析）；若来自包依赖，那是运行时注入的，静态看不到。");

  CheckIssue shadow = first("长度 = 1\n");
  EXPECT_EQ(shadow.message, "变量「长度」遮蔽了内建函数「长度」");
  EXPECT_EQ(shadow.hint, "这个作用域里原来的「长度」就被挡住了——换个名字（如「我的长度」）能避免后面的人看错。");
  EXPECT_EQ(first("类 异常：\n    数 = 1\n").message, "类名「异常」遮蔽了异常类型「异常」");

  // The hint depends on how the name was bound: an unread loop variable is pointed to the counted
  // loop, a plain assignment to deleting the binding.
  CheckIssue loop = first("函数 f()：\n    遍历 i 在 范围(3)：\n        空\n");
  EXPECT_EQ(loop.message, "变量「i」在函数「f」里绑定后从未被读取");
  EXPECT_EQ(loop.hint, "只是想把循环跑固定次数的话，用「循环 N 次」可以不引入变量。");
  EXPECT_EQ(first("函数 f()：\n    x = 1\n").hint, "删掉这个绑定，或确认它是不是本该赋给别的名字。");

  // The message quotes the operator as the script spells it, here 不是.
  CheckIssue self = first("x = 1\n打印(x 不是 x)\n");
  EXPECT_EQ(self.message, "「x 不是 x」两边是同一个名字，这个比较的结果是恒定的");
  EXPECT_EQ(self.hint, "是不是该拿另外两个值来比？");
}

TEST(Checker, ASyntaxErrorIsTheOnlyFinding) {
  std::vector<CheckIssue> issues = check_source_text("如果 真\n    打印(甲)\n", "<检查>", symbols());
  ASSERT_EQ(issues.size(), 1u);
  const CheckIssue& e = issues[0];
  EXPECT_EQ(e.code, "E0203");
  EXPECT_EQ(e.level, "error");
  EXPECT_EQ(e.name, "");
  EXPECT_TRUE(e.message.starts_with("这里少了冒号「：」：")) << e.message;
  EXPECT_EQ(e.line, 1u);

  // In x = 1 ; 2 the semicolon is the seventh character, hence column 7.
  std::vector<CheckIssue> lexical = check_source_text("x = 1 ; 2\n", "<检查>", symbols());
  ASSERT_EQ(lexical.size(), 1u);
  EXPECT_EQ(lexical[0].code, "E0105");
  EXPECT_EQ(lexical[0].message, "无法识别的字符：无法识别的字符「;」（U+003B）");
  EXPECT_EQ(lexical[0].col, 7u);
  EXPECT_FALSE(lexical[0].hint.empty());
}

TEST(Checker, CodeTableRows) {
  // Both sizes are exact, so adding a table row or a keyword fails here until the number is
  // changed too.
  ASSERT_EQ(check_code_table().size(), 5u);
  EXPECT_EQ(check_code_entry(CheckCode::NameUndefined).code, "name.undefined");
  EXPECT_EQ(check_code_entry(CheckCode::CompareSelf).name, "可疑相等");
  EXPECT_EQ(check_code_entry(CheckCode::CheckRead).level, "error");
  EXPECT_EQ(build_keyword_set().size(), 36u);
}

}  // namespace
}  // namespace tovik
