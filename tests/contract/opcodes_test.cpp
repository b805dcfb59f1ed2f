// The instruction set's tables as their readers rely on them.
#include "contract/opcodes.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/operators.h"

namespace tovik {
namespace {

// The verifier computes these effects itself; every other row states its own.
TEST(Opcodes, ExactlyTheOperandDependentRowsVary) {
  // Names are gathered in table order, each followed by a space, so the expected text ends in one.
  // A row that begins or stops varying, or changes its place among these, fails the test.
  std::string varying;
  for (const OpcodeInfo& info : kOpcodes)
    if (info.pops == kVaries || info.pushes == kVaries) varying += std::string(info.name) + " ";
  EXPECT_EQ(varying, "CALL MAKE_FUNCTION BUILD_LIST BUILD_DICT BUILD_CLASS UNPACK BUILD_SLICE BUILD_LIST_SIZED ");
}

TEST(Opcodes, NamesAndNumbersComeFromTheRows) {
  EXPECT_EQ(opcode_name(Op::LOAD_CONST), "LOAD_CONST");
  EXPECT_EQ(kOpcodeNames[static_cast<size_t>(Op::BUILD_SLICE)], "BUILD_SLICE");
  // METHOD_CALL holds the highest number, one below the count, so an opcode added after it needs
  // this line changed.
  EXPECT_EQ(static_cast<int>(Op::METHOD_CALL), kOpcodeCount - 1);
  const OpcodeInfo& import = opcode_info(Op::IMPORT);
  EXPECT_EQ(import.operands[0], Operand::Name);
  EXPECT_EQ(import.operands[1], Operand::ImportKind);
  EXPECT_EQ(import.operands[2], Operand::NameOrNone);
}

TEST(Operators, CodesAndSymbolsRoundTrip) {
  EXPECT_EQ(operator_code(kBinaryOpSymbols, "**"), static_cast<int>(BinaryOp::Pow));
  EXPECT_EQ(operator_code(kCompareOpSymbols, "不是"), static_cast<int>(CompareOp::IsNot));
  EXPECT_EQ(operator_code(kUnaryOpSymbols, "非"), static_cast<int>(UnaryOp::Not));
  // A lookup searches only the table it is given; a symbol absent there gives no code.
  EXPECT_EQ(operator_code(kBinaryOpSymbols, "<"), std::nullopt);
  EXPECT_EQ(operator_symbol(kCompareOpSymbols, 6), "在");
  // The first code past the end and a negative one give nullopt.
  EXPECT_EQ(operator_symbol(kCompareOpSymbols, kCompareOpCount), std::nullopt);
  EXPECT_EQ(operator_symbol(kBinaryOpSymbols, -1), std::nullopt);
  EXPECT_EQ(kBinaryOpCount, 7);
  EXPECT_EQ(kCompareOpCount, 10);
}

}  // namespace
}  // namespace tovik
