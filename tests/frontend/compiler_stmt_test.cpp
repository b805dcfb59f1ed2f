// Statement layouts: the exact instruction listings that the machine's
// block protocol relies on (loop blocks, try blocks, the two 最终 copies).
#include <gtest/gtest.h>

#include "compiler_listing.h"
#include "contract/opcodes.h"

namespace tovik::testing {
namespace {

// One row of the layout table: a program, the code object to look at, and its listing. Rows are
// filled by position, and name, source and expected are all const char*, so swapping two of them
// still compiles and shows up only as a failing test.
struct ListingCase {
  // Becomes the last part of the test's name, so it has to be unique within the table, not empty,
  // and made of ASCII letters, digits or underscores; googletest rejects anything else when the
  // tests are registered.
  const char* name;
  // The whole program, with its own newlines and indentation. Even when code is 1 the module body
  // is compiled too, which is how a row can bind a name at module level first: in
  // AssignAtModuleAndInFunction x is global outside and still STORE_FAST inside f.
  const char* source;
  // Index into the program's code objects: 0 is the module body, 1 the first function defined. An
  // index past the end does not crash, because listing() then returns a "<no code object 1>" text
  // that fails the comparison; a syntax error ends the same way, since compile_source() reports it
  // and hands back an empty program.
  size_t code;
  // The full listing, final newline included. Jump operands are absolute indexes into this same
  // listing, so one added instruction shifts every later index and each target behind it.
  // SETUP_LOOP gives the continue target, then the break target: "SETUP_LOOP 8 13" in LoopTimes
  // continues at the count-down and breaks to the POP_BLOCK. SETUP_TRY gives the handler, then the
  // 最终 copy for normal exit, with -1 when there is no 最终.
  const char* expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListingCase. Without it a failing row would be shown as a dump of the struct's bytes, which are
// mostly pointers.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: each row is compiled from scratch, so numbered names such as $tmp1 or __用_1__
// start again at 1 whatever rows ran before.
class StatementListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(StatementListing, MatchesTheLayout) {
  const ListingCase& c = GetParam();
  // The left side is a std::string, so the texts are compared and not the pointers. The source is
  // added to the message because the listing alone does not show which statement went wrong.
  EXPECT_EQ(listing_of(c.source, c.code), c.expected) << c.source;
}

// Some patterns recur in the rows. Module code ends in HALT, a function in LOAD_CONST 空 and
// RETURN, even after an explicit 返回. An expression statement keeps its value with STORE_LAST in
// the module and drops it with POP_TOP in a function, while a bare ":" loads 空 and pops it in
// both. In a 捕获 clause the exception stays on the stack through a failed MATCH_EXC; a matching
// clause takes it off first, by storing it under the 为 name or by POP_TOP.
const ListingCase kStatementCases[] = {
    {"EmptyProgram", "", 0, "0 HALT\n"},
    {"AssignAtModuleAndInFunction",
     "x = 1\n"
     "函数 f():\n"
     "    x = 1\n",
     1,
     "0 LOAD_CONST 1\n"
     "1 STORE_FAST x\n"
     "2 LOAD_CONST 空\n"
     "3 RETURN\n"},
    {"AssignTargets",
     "函数 f():\n"
     "    y.a += 1\n"
     "    y[i] -= 2\n"
     "    a, *b, c = y\n"
     "    y.a = 3\n"
     "    y[i] = 4\n",
     1,
     "0 LOAD_GLOBAL y\n"
     "1 DUP_TOP\n"
     "2 GET_ATTR a\n"
     "3 LOAD_CONST 1\n"
     "4 BIN_OP +\n"
     "5 SET_ATTR a\n"
     "6 LOAD_GLOBAL y\n"
     "7 LOAD_GLOBAL i\n"
     "8 DUP_TWO\n"
     "9 GET_ITEM\n"
     "10 LOAD_CONST 2\n"
     "11 BIN_OP -\n"
     "12 SET_ITEM\n"
     "13 LOAD_GLOBAL y\n"
     "14 UNPACK 3 1\n"
     "15 STORE_FAST a\n"
     "16 STORE_FAST b\n"
     "17 STORE_FAST c\n"
     "18 LOAD_GLOBAL y\n"
     "19 LOAD_CONST 3\n"
     "20 SET_ATTR a\n"
     "21 LOAD_GLOBAL y\n"
     "22 LOAD_GLOBAL i\n"
     "23 LOAD_CONST 4\n"
     "24 SET_ITEM\n"
     "25 LOAD_CONST 空\n"
     "26 RETURN\n"},
    {"CompoundAssignToName",
     "函数 f(n):\n"
     "    n **= 2\n",
     1,
     "0 LOAD_FAST n\n"
     "1 LOAD_CONST 2\n"
     "2 BIN_OP **\n"
     "3 STORE_FAST n\n"
     "4 LOAD_CONST 空\n"
     "5 RETURN\n"},
    {"ExpressionStatementsAndPass",
     "y\n"
     "函数 f():\n"
     "    y\n"
     "    :\n",
     1,
     "0 LOAD_GLOBAL y\n"
     "1 POP_TOP\n"
     "2 LOAD_CONST 空\n"
     "3 POP_TOP\n"
     "4 LOAD_CONST 空\n"
     "5 RETURN\n"},
    {"ModuleExpressionStatementStoresLast", "y\n", 0,
     "0 LOAD_GLOBAL y\n"
     "1 STORE_LAST\n"
     "2 HALT\n"},
    {"ReturnAndRaise",
     "函数 f():\n"
     "    返回\n"
     "    返回 1, 2\n"
     "    抛出 x\n",
     1,
     "0 LOAD_CONST 空\n"
     "1 RETURN\n"
     "2 LOAD_CONST 1\n"
     "3 LOAD_CONST 2\n"
     "4 BUILD_LIST 2\n"
     "5 RETURN\n"
     "6 LOAD_GLOBAL x\n"
     "7 THROW\n"
     "8 LOAD_CONST 空\n"
     "9 RETURN\n"},
    {"Import",
     "导入 数学 为 算\n"
     "导入 数学\n"
     "导入 网页 从 python 为 网\n"
     "导入 工具 从 本地包\n",
     0,
     "0 IMPORT 数学 0 算\n"
     "1 STORE_GLOBAL 算\n"
     "2 IMPORT 数学 0 -\n"
     "3 STORE_GLOBAL 数学\n"
     "4 IMPORT 网页 1 网\n"
     "5 STORE_GLOBAL 网\n"
     "6 IMPORT 工具 2 -\n"
     "7 STORE_GLOBAL 工具\n"
     "8 HALT\n"},
    {"IfChain",
     "如果 a:\n"
     "    b\n"
     "否则 如果 c:\n"
     "    d\n"
     "否则:\n"
     "    e\n",
     0,
     "0 LOAD_GLOBAL a\n"
     "1 POP_JUMP_IF_FALSE 5\n"
     "2 LOAD_GLOBAL b\n"
     "3 STORE_LAST\n"
     "4 JUMP 12\n"
     "5 LOAD_GLOBAL c\n"
     "6 POP_JUMP_IF_FALSE 10\n"
     "7 LOAD_GLOBAL d\n"
     "8 STORE_LAST\n"
     "9 JUMP 12\n"
     "10 LOAD_GLOBAL e\n"
     "11 STORE_LAST\n"
     "12 HALT\n"},
    {"IfWithoutElseStillJumps",
     "如果 a:\n"
     "    b\n",
     0,
     "0 LOAD_GLOBAL a\n"
     "1 POP_JUMP_IF_FALSE 5\n"
     "2 LOAD_GLOBAL b\n"
     "3 STORE_LAST\n"
     "4 JUMP 5\n"
     "5 HALT\n"},
    {"While",
     "当 x < 3:\n"
     "    x += 1\n",
     0,
     "0 SETUP_LOOP 1 10\n"
     "1 LOAD_GLOBAL x\n"
     "2 LOAD_CONST 3\n"
     "3 COMPARE <\n"
     "4 POP_JUMP_IF_FALSE 10\n"
     "5 LOAD_GLOBAL x\n"
     "6 LOAD_CONST 1\n"
     "7 BIN_OP +\n"
     "8 STORE_GLOBAL x\n"
     "9 JUMP 1\n"
     "10 POP_BLOCK\n"
     "11 HALT\n"},
    // Break arrives at 13 with the iterator on top; FOR_ITER's exit (11)
    // has already popped it.
    {"ForWithBreakAndContinue",
     "遍历 x 在 xs:\n"
     "    如果 x:\n"
     "        中断\n"
     "    继续\n",
     0,
     "0 LOAD_GLOBAL xs\n"
     "1 GET_ITER\n"
     "2 SETUP_LOOP 3 13\n"
     "3 FOR_ITER 11\n"
     "4 STORE_GLOBAL x\n"
     "5 LOAD_GLOBAL x\n"
     "6 POP_JUMP_IF_FALSE 9\n"
     "7 BREAK_LOOP\n"
     "8 JUMP 9\n"
     "9 CONTINUE_LOOP\n"
     "10 JUMP 3\n"
     "11 POP_BLOCK\n"
     "12 JUMP 15\n"
     "13 POP_TOP\n"
     "14 POP_BLOCK\n"
     "15 HALT\n"},
    {"ForWithUnpackedVariables",
     "遍历 a, b 在 xs:\n"
     "    :\n",
     0,
     "0 LOAD_GLOBAL xs\n"
     "1 GET_ITER\n"
     "2 SETUP_LOOP 3 14\n"
     "3 FOR_ITER 12\n"
     "4 STORE_GLOBAL __遍历项_1_1__\n"
     "5 LOAD_GLOBAL __遍历项_1_1__\n"
     "6 UNPACK 2 -1\n"
     "7 STORE_GLOBAL a\n"
     "8 STORE_GLOBAL b\n"
     "9 LOAD_CONST 空\n"
     "10 POP_TOP\n"
     "11 JUMP 3\n"
     "12 POP_BLOCK\n"
     "13 JUMP 16\n"
     "14 POP_TOP\n"
     "15 POP_BLOCK\n"
     "16 HALT\n"},
    // The count runs down in a hidden slot; continue goes to the count-down.
    {"LoopTimes",
     "循环 n 次:\n"
     "    继续\n",
     0,
     "0 LOAD_GLOBAL n\n"
     "1 LOOP_SETUP $tmp1\n"
     "2 SETUP_LOOP 8 13\n"
     "3 LOAD_FAST $tmp1\n"
     "4 LOAD_CONST 0\n"
     "5 COMPARE >\n"
     "6 POP_JUMP_IF_FALSE 13\n"
     "7 CONTINUE_LOOP\n"
     "8 LOAD_FAST $tmp1\n"
     "9 LOAD_CONST 1\n"
     "10 BIN_OP -\n"
     "11 STORE_FAST $tmp1\n"
     "12 JUMP 3\n"
     "13 POP_BLOCK\n"
     "14 HALT\n"},
    // Clauses without 最终: a failed match falls through to the next clause
    // and, after the last, to the THROW with the exception still on the stack.
    {"TryWithClausesOnly",
     "尝试:\n"
     "    a\n"
     "捕获 值错误 为 e:\n"
     "    b\n"
     "捕获:\n"
     "    c\n",
     0,
     "0 SETUP_TRY 5 -1\n"
     "1 LOAD_GLOBAL a\n"
     "2 STORE_LAST\n"
     "3 POP_TRY\n"
     "4 JUMP 18\n"
     "5 CHECK_SIGNAL 17\n"
     "6 LOAD_GLOBAL 值错误\n"
     "7 MATCH_EXC\n"
     "8 POP_JUMP_IF_FALSE 13\n"
     "9 STORE_GLOBAL e\n"
     "10 LOAD_GLOBAL b\n"
     "11 STORE_LAST\n"
     "12 JUMP 18\n"
     "13 POP_TOP\n"
     "14 LOAD_GLOBAL c\n"
     "15 STORE_LAST\n"
     "16 JUMP 18\n"
     "17 THROW\n"
     "18 HALT\n"},
    // The form 用 produces: the first 最终 copy follows the handler directly.
    {"TryWithFinallyOnly",
     "尝试:\n"
     "    a\n"
     "最终:\n"
     "    f\n",
     0,
     "0 SETUP_TRY 5 9\n"
     "1 LOAD_GLOBAL a\n"
     "2 STORE_LAST\n"
     "3 POP_TRY\n"
     "4 JUMP 9\n"
     "5 CHECK_SIGNAL 6\n"
     "6 LOAD_GLOBAL f\n"
     "7 STORE_LAST\n"
     "8 THROW\n"
     "9 LOAD_GLOBAL f\n"
     "10 STORE_LAST\n"
     "11 END_FINALLY\n"
     "12 HALT\n"},
    // Each clause body runs under a TryBlock whose handler is the first
    // 最终 copy (14) and whose finally target is the second (17): an error,
    // a break or a continue leaving the clause body runs the 最终 body and
    // goes on outwards; a return runs the second copy and resumes.
    {"TryWithClauseAndFinally",
     "函数 g():\n"
     "    尝试:\n"
     "        返回 a\n"
     "    捕获 类型错误:\n"
     "        中断\n"
     "    最终:\n"
     "        f\n",
     1,
     "0 SETUP_TRY 5 17\n"
     "1 LOAD_GLOBAL a\n"
     "2 RETURN\n"
     "3 POP_TRY\n"
     "4 JUMP 17\n"
     "5 CHECK_SIGNAL 14\n"
     "6 LOAD_GLOBAL 类型错误\n"
     "7 MATCH_EXC\n"
     "8 POP_JUMP_IF_FALSE 14\n"
     "9 POP_TOP\n"
     "10 SETUP_TRY 14 17\n"
     "11 BREAK_LOOP\n"
     "12 POP_TRY\n"
     "13 JUMP 17\n"
     "14 LOAD_GLOBAL f\n"
     "15 POP_TOP\n"
     "16 THROW\n"
     "17 LOAD_GLOBAL f\n"
     "18 POP_TOP\n"
     "19 END_FINALLY\n"
     "20 LOAD_CONST 空\n"
     "21 RETURN\n"},
    {"TryWithTwoClausesAndFinally",
     "尝试:\n"
     "    a\n"
     "捕获 值错误 为 e:\n"
     "    b\n"
     "捕获:\n"
     "    c\n"
     "最终:\n"
     "    f\n",
     0,
     "0 SETUP_TRY 5 24\n"
     "1 LOAD_GLOBAL a\n"
     "2 STORE_LAST\n"
     "3 POP_TRY\n"
     "4 JUMP 24\n"
     "5 CHECK_SIGNAL 21\n"
     "6 LOAD_GLOBAL 值错误\n"
     "7 MATCH_EXC\n"
     "8 POP_JUMP_IF_FALSE 15\n"
     "9 STORE_GLOBAL e\n"
     "10 SETUP_TRY 21 24\n"
     "11 LOAD_GLOBAL b\n"
     "12 STORE_LAST\n"
     "13 POP_TRY\n"
     "14 JUMP 24\n"
     "15 POP_TOP\n"
     "16 SETUP_TRY 21 24\n"
     "17 LOAD_GLOBAL c\n"
     "18 STORE_LAST\n"
     "19 POP_TRY\n"
     "20 JUMP 24\n"
     "21 LOAD_GLOBAL f\n"
     "22 STORE_LAST\n"
     "23 THROW\n"
     "24 LOAD_GLOBAL f\n"
     "25 STORE_LAST\n"
     "26 END_FINALLY\n"
     "27 HALT\n"},
    // 用 arrives as two assignments and a 尝试 whose 最终 body exits.
    {"WithStatement",
     "用 打开(p) 为 f:\n"
     "    f\n",
     0,
     "0 LOAD_GLOBAL 打开\n"
     "1 LOAD_GLOBAL p\n"
     "2 CALL 1\n"
     "3 STORE_GLOBAL __用_1__\n"
     "4 LOAD_GLOBAL 进入上下文\n"
     "5 LOAD_GLOBAL __用_1__\n"
     "6 CALL 1\n"
     "7 STORE_GLOBAL f\n"
     "8 SETUP_TRY 13 19\n"
     "9 LOAD_GLOBAL f\n"
     "10 STORE_LAST\n"
     "11 POP_TRY\n"
     "12 JUMP 19\n"
     "13 CHECK_SIGNAL 14\n"
     "14 LOAD_GLOBAL 退出上下文\n"
     "15 LOAD_GLOBAL __用_1__\n"
     "16 CALL 1\n"
     "17 STORE_LAST\n"
     "18 THROW\n"
     "19 LOAD_GLOBAL 退出上下文\n"
     "20 LOAD_GLOBAL __用_1__\n"
     "21 CALL 1\n"
     "22 STORE_LAST\n"
     "23 END_FINALLY\n"
     "24 HALT\n"},
    // 匹配 arrives as an assignment to a hidden name and an 如果 chain.
    {"MatchStatement",
     "匹配 x:\n"
     "    情形 1, 2:\n"
     "        a\n"
     "    情形 其他:\n"
     "        b\n",
     0,
     "0 LOAD_GLOBAL x\n"
     "1 STORE_GLOBAL __匹配_1__\n"
     "2 LOAD_GLOBAL __匹配_1__\n"
     "3 LOAD_CONST 1\n"
     "4 COMPARE ==\n"
     "5 POP_JUMP_IF_TRUE 12\n"
     "6 LOAD_GLOBAL __匹配_1__\n"
     "7 LOAD_CONST 2\n"
     "8 COMPARE ==\n"
     "9 POP_JUMP_IF_TRUE 12\n"
     "10 LOAD_CONST 假\n"
     "11 JUMP 13\n"
     "12 LOAD_CONST 真\n"
     "13 POP_JUMP_IF_FALSE 17\n"
     "14 LOAD_GLOBAL a\n"
     "15 STORE_LAST\n"
     "16 JUMP 19\n"
     "17 LOAD_GLOBAL b\n"
     "18 STORE_LAST\n"
     "19 HALT\n"},
};

// The lambda names each test after its row, as in
// Compiler/StatementListing.MatchesTheLayout/While; without it the rows would be numbered, and
// their names would change whenever one is inserted.
INSTANTIATE_TEST_SUITE_P(Compiler, StatementListing, ::testing::ValuesIn(kStatementCases),
                         [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// The first instruction of every statement inside a block carries that
// statement's line as its statement mark; other instructions carry none.
TEST(CompilerStatements, StatementStartsAreMarked) {
  BytecodeProgram p = compile_source(
      "x = 1\n"
      "如果 x:\n"
      "    y = 2\n"
      "\n"
      "    打印(y)\n");
  std::vector<std::pair<int64_t, std::string>> marked;
  const CodeObject& code = p.codes[0];
  for (const Instruction& ins : code.instrs) {
    // Zero means no mark; source lines count from 1, so it cannot clash with a real one.
    if (ins.stmt_line != 0) marked.emplace_back(ins.stmt_line, disassemble_instruction(p, code, ins));
  }
  // One entry per statement, in instruction order. The mark sits on whatever is evaluated first:
  // the assigned value before its store, the test of the 如果 before its jump, the called name
  // before its argument. The closing HALT belongs to no statement and is absent.
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {1, "LOAD_CONST 1"}, {2, "LOAD_GLOBAL x"}, {3, "LOAD_CONST 2"}, {5, "LOAD_GLOBAL 打印"}};
  // Comparing whole vectors also catches a surplus mark or a changed order.
  EXPECT_EQ(marked, expected);
}

// Instructions carry the position of the node they were emitted for: the
// statement, the test of a branch, the clause of a 尝试.
TEST(CompilerStatements, InstructionsCarryTheirNodesPositions) {
  // Columns count characters from 1, not bytes: 真 follows two characters and a space, hence 1:4.
  // The bodies are indented by two spaces, so each ":" stands at column 3.
  BytecodeProgram p = compile_source(
      "如果 真:\n"
      "  :\n"
      "尝试:\n"
      "  :\n"
      "捕获 值错误:\n"
      "  :\n");
  // Passing true adds the "@line:column" suffix that listing() leaves out. The conditional jump at
  // 1 has the position of its test (1:4), but the jump that ends the branch has that of the 如果
  // itself (1:1). In the handler, CHECK_SIGNAL and THROW belong to the 尝试 (3:1), the matching and
  // the jump out to the clause (5:1), and only the load of 值错误 to the type expression (5:4). HALT
  // takes 1:1 although it comes last.
  EXPECT_EQ(disassemble_code(p, p.codes[0], true),
            "0 LOAD_CONST 真  @1:4\n"
            "1 POP_JUMP_IF_FALSE 5  @1:4\n"
            "2 LOAD_CONST 空  @2:3\n"
            "3 POP_TOP  @2:3\n"
            "4 JUMP 5  @1:1\n"
            "5 SETUP_TRY 10 -1  @3:1\n"
            "6 LOAD_CONST 空  @4:3\n"
            "7 POP_TOP  @4:3\n"
            "8 POP_TRY  @3:1\n"
            "9 JUMP 19  @3:1\n"
            "10 CHECK_SIGNAL 18  @3:1\n"
            "11 LOAD_GLOBAL 值错误  @5:4\n"
            "12 MATCH_EXC  @5:1\n"
            "13 POP_JUMP_IF_FALSE 18  @5:1\n"
            "14 POP_TOP  @5:1\n"
            "15 LOAD_CONST 空  @6:3\n"
            "16 POP_TOP  @6:3\n"
            "17 JUMP 19  @5:1\n"
            "18 THROW  @3:1\n"
            "19 HALT  @1:1\n");
}

}  // namespace
}  // namespace tovik::testing
