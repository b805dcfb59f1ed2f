/*
 * Parses small sources and checks the symbols collected from the resulting program. The table test
 * turns the symbols into text, one line each, and compares it whole, so a wrong order or a surplus
 * symbol fails as surely as a missing one. The second test reads the symbols directly for what
 * that text leaves out: the list of parameter names and the lookup by name.
 */
#include "lsp/file_symbols.h"

#include <gtest/gtest.h>

#include <sstream>

#include "frontend/ast/ast.h"
#include "frontend/parse/parse.h"

namespace tovik {
namespace {

// One line per symbol: name|detail|kind|line:col|container|def.
std::string describe(const std::string& source) {
  auto program = parse_source(source, "t.tvk");
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
  // A failed parse gives the same empty text as a source without symbols, so only the check above
  // fails a row that expects nothing, such as x.y = 1.
  if (!program.ok()) return {};
  std::ostringstream out;
  for (const FileSymbol& s : collect_file_symbols(program.value())) {
    out << s.name << "|" << s.detail << "|" << s.kind << "|" << s.line << ":" << s.col << "|"
        << s.container.value_or("-") << (s.is_definition ? "|def" : "") << "\n";
  }
  return out.str();
}

TEST(FileSymbols, TableOfSources) {
  // Lines and columns count from 1, and columns count characters, not bytes: after four blanks, 遍历
  // and one more blank, i stands at 8. A function is placed at its keyword, a loop variable at its
  // name.
  struct Case {
    const char* source;
    const char* symbols;
  } cases[] = {
      {"x = 1\n\n\n\nx = 2\n", "x|变量|13|1:1|-\n"},
      {"a, b = 1, 2\n", "a|变量|13|1:1|-\nb|变量|13|1:4|-\n"},
      {"x.y = 1\nz[0] = 2\n", ""},
      {"\n\n函数 加(x, y)：\n    z = x\n", "加|(x, y)|12|3:1|-|def\nz|变量|13|4:5|加\n"},
      {"函数 无参()：\n    返回\n", "无参|()|12|1:1|-|def\n"},
      {"类 车：\n    函数 走(自身)：\n        速度 = 1\n", "车|类|5|1:1|-|def\n走|(自身)|12|2:5|车|def\n速度|变量|13|3:9|走\n"},
      {"导入 文本 为 t\n导入 数学\n导入 numpy 从 python 为 np\n",
       "t|模块|2|1:1|-\n数学|模块|2|2:1|-\nnp|来自 Python|2|3:1|-\n"},
      {"函数 f()：\n    遍历 i 在 范围(3)：\n        打印(i)\n", "f|()|12|1:1|-|def\ni|循环变量|13|2:8|f\n"},
      // A module-level x and an x inside f are two; a function and a variable
      // of one name are two.
      {"x = 1\n函数 f()：\n    x = 2\nf = 3\n", "x|变量|13|1:1|-\nf|()|12|2:1|-|def\nx|变量|13|3:5|f\nf|变量|13|4:1|-\n"},
      // Comprehension variables, lambda parameters and exception names define nothing.
      {"尝试：\n    y = [k 遍历 k 在 范围(2)]\n捕获 异常 为 e：\n    跳 = 函数(q)：q\n",
       "y|变量|13|2:5|-\n跳|变量|13|4:5|-\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.source), c.symbols) << c.source;
}

TEST(FileSymbols, ParamsAndTopLevelLookup) {
  auto program = parse_source("函数 加(x, y=1, *rest)：\n    内 = 1\n", "t.tvk");
  ASSERT_TRUE(program.ok());
  std::vector<FileSymbol> symbols = collect_file_symbols(program.value());
  // Only 加 and 内: parameters make no symbols, so x is not found below, while 内 is a symbol but
  // lies inside 加.
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].params, (std::vector<std::string>{"x", "y", "rest"}));
  EXPECT_EQ(symbols[0].detail, "(x, y, rest)");
  EXPECT_TRUE(has_top_level_symbol(symbols, "加"));
  EXPECT_FALSE(has_top_level_symbol(symbols, "内"));
  EXPECT_FALSE(has_top_level_symbol(symbols, "x"));
}

}  // namespace
}  // namespace tovik
