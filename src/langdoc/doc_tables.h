// The documentation tables of the language: one line of documentation per
// keyword and per public builtin function, the binary operators with their
// precedence, and what a Python programmer would write instead.
//
// These are the only copies. The language description document, the
// language card, the language server (hover, completion) and the agent
// server (language look-ups) all read them, so a text changed here changes
// everywhere. The rows keep the order the documents list them in, which is
// not the lexicon's order; the static_asserts below tie every row to the
// lexicon's keywords and operators. A builtin's text lives in its own row of
// the builtin table and a library function's in its module's row
// (stdlib_docs.h); this file only fixes the order builtins are listed in.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/lex/lexicon.h"
#include "tools/format_tables.h"

namespace tovik {

// A documented name: a keyword or a builtin function and its one-line text.
struct NameDoc {
  std::string_view name;
  std::string_view doc;
};

// The 36 keywords, each once.
inline constexpr std::array<NameDoc, 36> keyword_doc_table = {{
    {"令", "声明/赋值变量"},
    {"如果", "条件判断"},
    {"否则", "否则分支"},
    {"否则如果", "否则如果分支"},
    {"遍历", "for 循环"},
    {"循环", "循环 N 次"},
    {"当", "while 循环"},
    {"中断", "跳出循环"},
    {"继续", "跳过本次循环"},
    {"函数", "定义函数"},
    {"返回", "返回值"},
    {"导入", "导入模块"},
    {"在", "遍历 x 在 列表"},
    {"从", "从 python 导入"},
    {"为", "导入别名"},
    {"真", "布尔真"},
    {"假", "布尔假"},
    {"空", "空值 None"},
    {"与", "逻辑与"},
    {"或", "逻辑或"},
    {"非", "逻辑非"},
    {"是", "IS"},
    {"不是", "IS_NOT"},
    {"不在", "NOT_IN"},
    {"次", "循环次数助词"},
    {"类", "定义类"},
    {"继承", "类继承"},
    {"新建", "实例化"},
    {"尝试", "异常处理"},
    {"捕获", "捕获异常"},
    {"最终", "finally"},
    {"抛出", "抛出异常"},
    {"用", "WITH"},
    {"匹配", "MATCH"},
    {"情形", "CASE"},
    {"枚举", "ENUM"},
}};

// The order the documents list the 30 public builtin functions in (the
// builtin table without its hidden helpers, an order of its own). Their
// texts are the doc texts of the builtin rows (builtins/builtin_table.cpp);
// builtin_doc_table() pairs the two.
inline constexpr std::array<std::string_view, 30> builtin_doc_order = {
    "打印",
    "输入",
    "整数",
    "小数",
    "文本",
    "精确",
    "序数",
    "字符",
    "打开",
    "进入上下文",
    "退出上下文",
    "长度",
    "范围",
    "带下标",
    "配对",
    "最大",
    "最小",
    "总和",
    "类型",
    "位与",
    "位或",
    "位异或",
    "位取反",
    "左移",
    "右移",
    "反转",
    "断言",
    "是实例",
    "超",
    "集合",
};

// A binary operator: its spelling, how tightly it binds (a larger number
// binds tighter) and its name.
struct OperatorDoc {
  std::string_view op;
  int precedence;
  std::string_view name;
};

inline constexpr std::array<OperatorDoc, 19> operator_table = {{
    {"或", 1, "逻辑或"},
    {"与", 2, "逻辑与"},
    {"==", 3, "等于"},
    {"!=", 3, "不等于"},
    {"<", 3, "小于"},
    {">", 3, "大于"},
    {"<=", 3, "小于等于"},
    {">=", 3, "大于等于"},
    {"在", 3, "在"},
    {"不在", 3, "不在"},
    {"是", 3, "是"},
    {"不是", 3, "不是"},
    {"+", 4, "加"},
    {"-", 4, "减"},
    {"*", 5, "乘"},
    {"/", 5, "除"},
    {"//", 5, "整除"},
    {"%", 5, "取余"},
    {"**", 6, "乘方"},
}};

// The comparison and unary operators as the documents list them; the
// assignment operators are the formatter's list (kAssignOps).
inline constexpr std::array<std::string_view, 6> compare_operator_list = {"==", "!=", "<", ">", "<=", ">="};
inline constexpr std::array<std::string_view, 2> unary_operator_list = {"-", "非"};

// A 青简 spelling and what Python writes in its place.
struct PythonEquiv {
  std::string_view tovik;
  std::string_view python;
};

namespace python_equiv_rows {
inline constexpr std::array<PythonEquiv, 29> kKeywords = {{
    {"令", "="},
    {"如果", "if"},
    {"否则", "else"},
    {"否则如果", "elif"},
    {"遍历", "for"},
    {"循环", "for _ in range(N)"},
    {"当", "while"},
    {"中断", "break"},
    {"继续", "continue"},
    {"次", "（助词：`循环 N 次` → range(N)）"},
    {"函数", "def"},
    {"返回", "return"},
    {"导入", "import"},
    {"从", "from"},
    {"在", "in（`遍历 x 在 列表` → for x in 列表）"},
    {"为", "as"},
    {"真", "True"},
    {"假", "False"},
    {"空", "None"},
    {"与", "and"},
    {"或", "or"},
    {"非", "not"},
    {"类", "class"},
    {"继承", "class 名(基类)"},
    {"新建", "类名(...)"},
    {"尝试", "try"},
    {"捕获", "except"},
    {"最终", "finally"},
    {"抛出", "raise"},
}};
inline constexpr std::array<PythonEquiv, 28> kOperators = {{
    {"+", "+"},
    {"-", "-"},
    {"*", "*"},
    {"/", "/"},
    {"//", "//"},
    {"%", "%"},
    {"**", "**"},
    {"==", "=="},
    {"!=", "!="},
    {"<", "<"},
    {">", ">"},
    {"<=", "<="},
    {">=", ">="},
    {"=", "="},
    {"+=", "+="},
    {"-=", "-="},
    {"*=", "*="},
    {"/=", "/="},
    {"//=", "//="},
    {"%=", "%="},
    {"**=", "**="},
    {"在", "in"},
    {"不在", "not in"},
    {"是", "is"},
    {"不是", "is not"},
    {"与", "and"},
    {"或", "or"},
    {"非", "not"},
}};
inline constexpr std::array<PythonEquiv, 26> kBuiltins = {{
    {"打印", "print"},
    {"输入", "input"},
    {"整数", "int"},
    {"小数", "float"},
    {"文本", "str"},
    {"精确", "decimal.Decimal"},
    {"打开", "open"},
    {"长度", "len"},
    {"范围", "range"},
    {"带下标", "enumerate"},
    {"配对", "zip"},
    {"最大", "max"},
    {"最小", "min"},
    {"总和", "sum"},
    {"类型", "type"},
    {"是实例", "isinstance"},
    {"超", "super()"},
    {"断言", "assert"},
    {"反转", "reversed(列表) / 文本[::-1]（Python 的 reversed 不吃文本）"},
    {"集合", "set(可迭代)（Python 的 set 无序；青简这个保持首次出现顺序）"},
    {"位与", "&"},
    {"位或", "|"},
    {"位异或", "^"},
    {"位取反", "~"},
    {"左移", "<<"},
    {"右移", ">>"},
}};
}  // namespace python_equiv_rows

struct PythonEquivTable {
  std::span<const PythonEquiv> keywords;
  std::span<const PythonEquiv> operators;
  std::span<const PythonEquiv> builtins;
};

inline constexpr PythonEquivTable python_equiv_table = {
    python_equiv_rows::kKeywords, python_equiv_rows::kOperators, python_equiv_rows::kBuiltins};

namespace doc_tables_detail {
constexpr bool is_lexicon_keyword(std::string_view word) {
  for (std::string_view k : kKeywords)
    if (k == word) return true;
  return false;
}
constexpr bool is_lexicon_operator(std::string_view op) {
  for (std::string_view o : kOperators)
    if (o == op) return true;
  return false;
}
// Each keyword of the lexicon has exactly one documentation row.
constexpr bool keywords_documented_once() {
  for (std::string_view k : kKeywords) {
    int rows = 0;
    for (const NameDoc& row : keyword_doc_table) rows += row.name == k;
    if (rows != 1) return false;
  }
  return keyword_doc_table.size() == kKeywords.size();
}
// Operators spelled with letters are keywords; the others are tokens.
constexpr bool is_operator_spelling(std::string_view op) {
  return is_lexicon_operator(op) || is_lexicon_keyword(op);
}
constexpr bool operators_known() {
  for (const OperatorDoc& row : operator_table)
    if (!is_operator_spelling(row.op) || row.precedence < 1 || row.precedence > 6) return false;
  for (std::string_view op : compare_operator_list)
    if (!is_lexicon_operator(op)) return false;
  for (std::string_view op : kAssignOps)
    if (!is_lexicon_operator(op)) return false;
  for (std::string_view op : unary_operator_list)
    if (!is_operator_spelling(op)) return false;
  for (const PythonEquiv& row : python_equiv_rows::kOperators)
    if (!is_operator_spelling(row.tovik)) return false;
  for (const PythonEquiv& row : python_equiv_rows::kKeywords)
    if (!is_lexicon_keyword(row.tovik)) return false;
  return true;
}
}  // namespace doc_tables_detail
static_assert(doc_tables_detail::keywords_documented_once(), "every keyword needs exactly one row of keyword_doc_table");
static_assert(doc_tables_detail::operators_known(), "the operator documentation names only operators of the lexicon");

// The public builtins in builtin_doc_order, each with its row's doc text.
std::span<const NameDoc> builtin_doc_table();

}  // namespace tovik
