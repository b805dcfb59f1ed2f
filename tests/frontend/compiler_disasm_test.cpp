// The disassembler: program headers, operand forms, and operands that
// index outside their tables (documents from elsewhere can be listed too).
#include <gtest/gtest.h>

#include "compiler_listing.h"
#include "contract/opcodes.h"

namespace tovik::testing {
namespace {

// The inner function captures a, so a moves from the locals of f to its cells and turns up as free
// in g, where LOAD_DEREF reads it. The other parameters stay locals. The listing leaves out
// positions because the last argument is false.
TEST(Disassembler, ProgramListingHasOneHeaderPerCodeObject) {
  BytecodeProgram p = compile_source(
      "函数 f(a, *b, **c):\n"
      "    函数 g():\n"
      "        返回 a\n"
      "    返回 g\n");
  EXPECT_EQ(disassemble_program(p, false),
            "== 0 <模块> ==\n"
            "0 MAKE_FUNCTION 1 0 0\n"
            "1 STORE_GLOBAL f\n"
            "2 HALT\n"
            "== 1 f(a, *b, **c) ==\n"
            "locals: b c g\n"
            "cells: a\n"
            "0 LOAD_CELL a\n"
            "1 MAKE_FUNCTION 2 1 0\n"
            "2 STORE_FAST g\n"
            "3 LOAD_FAST g\n"
            "4 RETURN\n"
            "5 LOAD_CONST 空\n"
            "6 RETURN\n"
            "== 2 g() ==\n"
            "free: a\n"
            "0 LOAD_DEREF a\n"
            "1 RETURN\n"
            "2 LOAD_CONST 空\n"
            "3 RETURN\n");
}

// The code object is empty, so an index into its tables is outside them, and so is -1. Such an
// operand prints as "?" and its number instead of being looked up. The first operand of CALL is a
// plain count and prints as 1; the second picks a keyword list, hence ?4.
TEST(Disassembler, OperandsOutsideTheirTablesAreShownAsNumbers) {
  BytecodeProgram p;
  p.codes.emplace_back();
  CodeObject& code = p.codes[0];
  auto add = [&code](Op op, int64_t a, int64_t b = 0) {
    Instruction ins;
    ins.op = static_cast<int64_t>(op);
    ins.a = a;
    ins.b = b;
    code.instrs.push_back(ins);
  };
  add(Op::LOAD_CONST, 3);
  add(Op::LOAD_GLOBAL, -1);
  add(Op::LOAD_FAST, 0);
  add(Op::LOAD_DEREF, 2);
  add(Op::BIN_OP, 9);
  add(Op::CALL, 1, 4);
  // Set directly, because 77 goes in as a raw number and not through an Op value.
  Instruction unknown;
  unknown.op = 77;
  code.instrs.push_back(unknown);
  EXPECT_EQ(disassemble_code(p, code, false),
            "0 LOAD_CONST ?3\n"
            "1 LOAD_GLOBAL ?-1\n"
            "2 LOAD_FAST ?0\n"
            "3 LOAD_DEREF ?2\n"
            "4 BIN_OP ?9\n"
            "5 CALL 1 ?4\n"
            "6 ?77\n");
}

}  // namespace
}  // namespace tovik::testing
