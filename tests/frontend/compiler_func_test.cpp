// Scopes and functions: which names are locals, cells, free variables and
// globals; the code object header of a function; the instructions that
// build a function value; argument checks.
#include <gtest/gtest.h>

#include "compiler_listing.h"

namespace tovik::testing {
namespace {

using Names = std::vector<std::string>;
using Ints = std::vector<int64_t>;

const CodeObject* code_named(const BytecodeProgram& p, const std::string& name) {
  for (const CodeObject& c : p.codes) {
    if (c.name == name) return &c;
  }
  ADD_FAILURE() << "no code object " << name;
  return nullptr;
}

// The scope of each body, as the code objects show it.
struct ScopeCase {
  const char* name;
  const char* source;
  const char* function;
  Names local_names;
  Names cellvars;
  Names freevars;
};

void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }

class FunctionScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(FunctionScope, GivesTheExpectedSlotsAndCells) {
  const ScopeCase& c = GetParam();
  BytecodeProgram p = compile_source(c.source);
  const CodeObject* code = code_named(p, c.function);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->local_names, c.local_names);
  EXPECT_EQ(code->nlocals, code->local_names.size());
  EXPECT_EQ(code->cellvars, c.cellvars);
  EXPECT_EQ(code->freevars, c.freevars);
}

const ScopeCase kScopeCases[] = {
    {"EmptyFunction", "函数 f():\n    返回\n", "f", {}, {}, {}},
    // Parameters first, then the other bound names sorted by their bytes.
    {"ParametersThenSortedLocals", "函数 f(p):\n    y = 1\n    x = 2\n    乙 = 3\n    甲 = 4\n", "f",
     {"p", "x", "y", "乙", "甲"}, {}, {}},
    // A name bound at module level stays global in the function.
    {"ModuleNameStaysGlobal", "x = 1\n函数 f():\n    返回 x\n", "f", {}, {}, {}},
    {"CapturedParameterHasNoSlot", "函数 f(a, b):\n    函数 g():\n        返回 b\n    返回 g\n", "f", {"a", "g"},
     {"b"}, {}},
    // Three levels: the outermost holds the cell, the others take it.
    {"ThreeLevelsOuter", "函数 外():\n    v = 1\n    函数 中():\n        函数 内():\n            返回 v\n        返回 内\n    返回 中\n",
     "外", {"中"}, {"v"}, {}},
    {"ThreeLevelsMiddle", "函数 外():\n    v = 1\n    函数 中():\n        函数 内():\n            返回 v\n        返回 内\n    返回 中\n",
     "中", {"内"}, {}, {"v"}},
    {"ThreeLevelsInner", "函数 外():\n    v = 1\n    函数 中():\n        函数 内():\n            返回 v\n        返回 内\n    返回 中\n",
     "内", {}, {}, {"v"}},
    // Binding anywhere makes the name the inner function's own.
    {"CompoundAssignMakesALocal", "函数 外():\n    x = 1\n    函数 内():\n        x += 1\n    返回 内\n", "内", {"x"}, {},
     {}},
    // A method of a class inside a function: the function holds the cell,
    // and a class attribute is no variable of the method.
    {"MethodReadsTheFunctionsVariable",
     "函数 外(k):\n    类 丙:\n        计数 = 0\n        函数 m(自身):\n            返回 k + 计数\n    返回 丙\n", "m", {"自身"}, {},
     {"k"}},
    {"ClassInFunctionHoldsTheCell",
     "函数 外(k):\n    类 丙:\n        计数 = 0\n        函数 m(自身):\n            返回 k + 计数\n    返回 丙\n", "外",
     {"丙", "$tmp1"}, {"k"}, {}},
    // Reads only inside a slice bound, a target's object or index, or a
    // default value are found like any other read.
    {"ReadsInSlicesTargetsAndDefaults",
     "函数 外():\n    a = 1\n    b = 2\n    c = 3\n    d = 4\n    函数 内(v=d):\n        x[a:b] = 0\n        y[c].z = 1\n    返回 内\n",
     "外", {"d", "内"}, {"a", "b", "c"}, {}},
    // Comprehension targets and caught-exception names are locals.
    {"ComprehensionAndHandlerNames",
     "函数 f(xs):\n    尝试:\n        返回 [i 遍历 i 在 xs]\n    捕获 值错误 为 e:\n        返回 e\n", "f",
     {"xs", "e", "i", "$tmp1"}, {}, {}},
    // The cell of a name that a lambda reads.
    {"LambdaCapturesAFunctionVariable", "函数 f(x):\n    返回 (x 如果 x 否则 0)\n", "f", {}, {"x"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Compiler, FunctionScope, ::testing::ValuesIn(kScopeCases),
                         [](const ::testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

// Every load and store of a captured name is a cell instruction with the
// name's cell index, in the body that binds it and the one that reads it.
TEST(CompilerFunctions, ClosureListings) {
  BytecodeProgram p = compile_source(
      "函数 f(a, b, *rest):\n"
      "    p = 1\n"
      "    z = 2\n"
      "    函数 g():\n"
      "        返回 b + z\n"
      "    返回 g\n");
  EXPECT_EQ(listing(p, 1),
            "0 LOAD_CONST 1\n"
            "1 STORE_FAST p\n"
            "2 LOAD_CONST 2\n"
            "3 STORE_DEREF z\n"
            "4 LOAD_CELL b\n"
            "5 LOAD_CELL z\n"
            "6 MAKE_FUNCTION 2 2 0\n"
            "7 STORE_FAST g\n"
            "8 LOAD_FAST g\n"
            "9 RETURN\n"
            "10 LOAD_CONST 空\n"
            "11 RETURN\n");
  EXPECT_EQ(listing(p, 2),
            "0 LOAD_DEREF b\n"
            "1 LOAD_DEREF z\n"
            "2 BIN_OP +\n"
            "3 RETURN\n"
            "4 LOAD_CONST 空\n"
            "5 RETURN\n");
  const CodeObject& f = p.codes[1];
  EXPECT_EQ(f.params, (Names{"a", "b", "rest"}));
  EXPECT_EQ(f.param_local, (Ints{0, -1, 1}));
  EXPECT_EQ(f.param_cell, (Ints{-1, 0, -1}));
  EXPECT_EQ(f.param_kind, (Ints{0, 0, 1}));
  EXPECT_EQ(f.firstlineno, 1u);
  // Parameter names enter the name table even when nothing else uses them.
  EXPECT_EQ(p.names, (Names{"a", "b", "rest", "f"}));
  EXPECT_EQ(f.param_idx, (Ints{0, 1, 2}));
}

// A middle function passes the cell on: its LOAD_CELL uses its own index
// for the name (among its freevars).
TEST(CompilerFunctions, CellsPassThroughMiddleFunctions) {
  BytecodeProgram p = compile_source(
      "函数 外():\n"
      "    w = 0\n"
      "    v = 1\n"
      "    函数 中():\n"
      "        u = w\n"
      "        函数 内():\n"
      "            返回 u + v\n"
      "        返回 内\n"
      "    返回 中\n");
  const CodeObject* middle = code_named(p, "中");
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->cellvars, (Names{"u"}));
  EXPECT_EQ(middle->freevars, (Names{"v", "w"}));
  EXPECT_EQ(listing(p, 2),
            "0 LOAD_DEREF w\n"
            "1 STORE_DEREF u\n"
            "2 LOAD_CELL u\n"
            "3 LOAD_CELL v\n"
            "4 MAKE_FUNCTION 3 2 0\n"
            "5 STORE_FAST 内\n"
            "6 LOAD_FAST 内\n"
            "7 RETURN\n"
            "8 LOAD_CONST 空\n"
            "9 RETURN\n");
}

TEST(CompilerFunctions, DefaultsAreCompiledInTheEnclosingCode) {
  BytecodeProgram p = compile_source("函数 f(a, b=1, c=2):\n    返回 a\n函数 g():\n    返回\n");
  EXPECT_EQ(listing(p),
            "0 LOAD_CONST 1\n"
            "1 LOAD_CONST 2\n"
            "2 MAKE_FUNCTION 1 0 2\n"
            "3 STORE_GLOBAL f\n"
            "4 MAKE_FUNCTION 2 0 0\n"
            "5 STORE_GLOBAL g\n"
            "6 HALT\n");
  // The implicit return follows even a body that ends with one.
  EXPECT_EQ(listing(p, 2),
            "0 LOAD_CONST 空\n"
            "1 RETURN\n"
            "2 LOAD_CONST 空\n"
            "3 RETURN\n");
}

// Annotated parameters are checked through 检查实参 before the body runs;
// unannotated ones are left out, and without annotations nothing is emitted.
TEST(CompilerFunctions, ArgumentChecks) {
  BytecodeProgram p = compile_source("函数 f(x: 整数, y, z: 文本) -> 整数:\n    返回 x\n");
  EXPECT_EQ(listing(p, 1),
            "0 LOAD_GLOBAL 检查实参\n"
            "1 LOAD_CONST \"x\"\n"
            "2 LOAD_CONST \"整数\"\n"
            "3 LOAD_CONST \"z\"\n"
            "4 LOAD_CONST \"文本\"\n"
            "5 BUILD_LIST 4\n"
            "6 LOAD_FAST x\n"
            "7 LOAD_FAST z\n"
            "8 BUILD_LIST 2\n"
            "9 LOAD_CONST \"f\"\n"
            "10 CALL 3\n"
            "11 POP_TOP\n"
            "12 LOAD_FAST x\n"
            "13 RETURN\n"
            "14 LOAD_CONST 空\n"
            "15 RETURN\n");
  // A captured annotated parameter is loaded from its cell.
  p = compile_source("函数 f(x: 整数):\n    函数 g():\n        返回 x\n    返回 g\n");
  EXPECT_NE(listing(p, 1).find("4 LOAD_DEREF x\n5 BUILD_LIST 1\n"), std::string::npos) << listing(p, 1);
  EXPECT_EQ(listing_of("函数 f(x, y):\n    返回 x\n", 1),
            "0 LOAD_FAST x\n"
            "1 RETURN\n"
            "2 LOAD_CONST 空\n"
            "3 RETURN\n");
}

// A local slot whose name an enclosing scope binds gets the hint shown when
// it is read before its assignment; other slots get none.
TEST(CompilerFunctions, LocalHintsForNamesBoundOutside) {
  BytecodeProgram p = compile_source(
      "总数 = 0\n"
      "函数 外(参):\n"
      "    内部 = 1\n"
      "    函数 内(参):\n"
      "        总数 = 1\n"
      "        内部 = 2\n"
      "        自有 = 3\n"
      "    返回 内\n");
  const CodeObject* inner = code_named(p, "内");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->local_names, (Names{"参", "内部", "总数", "自有"}));
  ASSERT_EQ(inner->local_hints.size(), 3u);
  EXPECT_EQ(inner->local_hints.at(0),
            "外层也有一个叫「参」的变量。在这个函数里给它赋过值，它就成了这个函数的局部变量，赋值之前不能读取");
  EXPECT_EQ(inner->local_hints.count(1), 1u);
  EXPECT_EQ(inner->local_hints.count(2), 1u);
  EXPECT_EQ(inner->local_hints.count(3), 0u);
  EXPECT_TRUE(code_named(p, "外")->local_hints.empty());
}

// Code objects are numbered in order of definition, outer before inner;
// an inline function is named 匿名函数 and stored under no name.
TEST(CompilerFunctions, CodeObjectOrderAndLambdas) {
  BytecodeProgram p = compile_source(
      "函数 甲():\n"
      "    函数 乙():\n"
      "        返回 (1 如果 真 否则 2)\n"
      "    返回 乙\n"
      "函数 丙():\n"
      "    返回\n");
  ASSERT_EQ(p.codes.size(), 5u);
  EXPECT_EQ(p.codes[0].name, "<模块>");
  EXPECT_EQ(p.codes[1].name, "甲");
  EXPECT_EQ(p.codes[2].name, "乙");
  EXPECT_EQ(p.codes[3].name, "匿名函数");
  EXPECT_EQ(p.codes[4].name, "丙");
  EXPECT_EQ(p.codes[4].firstlineno, 5u);
  EXPECT_EQ(listing(p, 2),
            "0 MAKE_FUNCTION 3 0 0\n"
            "1 CALL 0\n"
            "2 RETURN\n"
            "3 LOAD_CONST 空\n"
            "4 RETURN\n");
}

// Hidden slots take one compilation-wide counter across code objects.
TEST(CompilerFunctions, HiddenSlotsAreNumberedAcrossTheProgram) {
  BytecodeProgram p = compile_source(
      "函数 f():\n"
      "    循环 2 次:\n"
      "        :\n"
      "    循环 2 次:\n"
      "        :\n"
      "循环 1 次:\n"
      "    :\n");
  EXPECT_EQ(p.codes[1].local_names, (Names{"$tmp1", "$tmp2"}));
  EXPECT_EQ(p.codes[0].local_names, (Names{"$tmp3"}));
  EXPECT_EQ(p.codes[0].nlocals, 1u);
}

}  // namespace
}  // namespace tovik::testing
