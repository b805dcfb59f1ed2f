// The instruction set: one row per opcode, the only description of an
// instruction that the compiler, the document, the loader's verifier, the
// virtual machine, the disassembler and the test assembler read.
//
// A row: X(name, number, a, b, c, pops, pushes)
//   - number: dense from 0 and fixed by the document format (version 3);
//     the fused rows below continue the numbering.
//     METHOD_CALL (49) is reserved and never emitted; the machine refuses it
//     like any number above kMaxExecutableOpcode. ORDER OP
//   - a, b, c: what each operand means (Operand below); an operand the
//     opcode does not use is None and is 0 in compiled code.
//   - pops, pushes: the operand-stack effect on the path that falls through
//     to the next instruction; kVaries where it depends on the operands
//     (the verifier computes those few itself). Where a jump leaves another
//     depth (FOR_ITER's exit, JUMP_IF_FALSE_OR_POP's jump, SETUP_TRY's
//     handler) the verifier says so next to its control-flow edges.
//
// Operand meanings, and what a verified program promises about them:
//   Const, Name, Local, Cell, Code   an index into that table of the program
//                                    or code object (cells: cellvars, then
//                                    freevars)
//   NameOrNone                       a name index, or -1; informational, not read
//   Target                           an instruction index of the same code object
//   TargetOrNone, KwNamesOrNone      the same, or -1 for none
//   Handler                          a Target whose block receives a pushed value
//   Count                            a non-negative count
//   UnpackCount                      a Count no larger than the code's length
//   StarIndex                        -1, or an index below the count in a
//   CodeCells, CodeDefaults          the cell count equal to, and the default
//                                    count at most, what the code object named
//                                    by a declares (freevars, leading ordinary
//                                    parameters)
//   BinaryOp, CompareOp, UnaryOp     an operator code of contract/operators.h
//                                    (UNARY_OP reads every code but 0 as 非)
//   SliceMask                        a mask of slice_part bits
//   Flag                             0 or 1 (any other value reads as 1)
//   ImportKind                       0 standard library, 1 python, 2 local package
//   Reserved                         METHOD_CALL's operands, never executed
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tovik {

enum class Operand : uint8_t {
  None,
  Const,
  Name,
  NameOrNone,
  Local,
  Cell,
  Code,
  Target,
  TargetOrNone,
  Handler,
  Count,
  UnpackCount,
  StarIndex,
  KwNamesOrNone,
  CodeCells,
  CodeDefaults,
  BinaryOp,
  CompareOp,
  UnaryOp,
  SliceMask,
  Flag,
  ImportKind,
  Reserved,
};

inline constexpr int kVaries = -1;

// clang-format off
#define TOVIK_OPCODES(X)                                                          \
  X(HALT,                  0, None,        None,          None,         0, 0)       \
  X(LOAD_CONST,            1, Const,       None,          None,         0, 1)       \
  X(LOAD_GLOBAL,           2, Name,        None,          None,         0, 1)       \
  X(STORE_GLOBAL,          3, Name,        None,          None,         1, 0)       \
  X(LOAD_FAST,             4, Local,       None,          None,         0, 1)       \
  X(STORE_FAST,            5, Local,       None,          None,         1, 0)       \
  X(LOAD_DEREF,            6, Cell,        None,          None,         0, 1)       \
  X(STORE_DEREF,           7, Cell,        None,          None,         1, 0)       \
  X(LOAD_CELL,             8, Cell,        None,          None,         0, 1)       \
  X(POP_TOP,               9, None,        None,          None,         1, 0)       \
  X(DUP_TOP,              10, None,        None,          None,         1, 2)       \
  X(ROT_TWO,              11, None,        None,          None,         2, 2)       \
  X(ROT_THREE,            12, None,        None,          None,         3, 3)       \
  X(BIN_OP,               13, BinaryOp,    None,          None,         2, 1)       \
  X(UNARY_OP,             14, UnaryOp,     None,          None,         1, 1)       \
  X(COMPARE,              15, CompareOp,   None,          None,         2, 1)       \
  X(JUMP,                 16, Target,      None,          None,         0, 0)       \
  X(POP_JUMP_IF_FALSE,    17, Target,      None,          None,         1, 0)       \
  X(POP_JUMP_IF_TRUE,     18, Target,      None,          None,         1, 0)       \
  X(JUMP_IF_FALSE_OR_POP, 19, Target,      None,          None,         1, 0)       \
  X(CALL,                 20, Count,       KwNamesOrNone, None,         kVaries, 1) \
  X(RETURN,               21, None,        None,          None,         1, 0)       \
  X(MAKE_FUNCTION,        22, Code,        CodeCells,     CodeDefaults, kVaries, 1) \
  X(BUILD_LIST,           23, Count,       None,          None,         kVaries, 1) \
  X(BUILD_DICT,           24, Count,       None,          None,         kVaries, 1) \
  X(GET_ATTR,             25, Name,        None,          None,         1, 1)       \
  X(SET_ATTR,             26, Name,        None,          None,         2, 0)       \
  X(GET_ITEM,             27, None,        None,          None,         2, 1)       \
  X(SET_ITEM,             28, None,        None,          None,         3, 0)       \
  X(GET_ITER,             29, None,        None,          None,         1, 1)       \
  X(FOR_ITER,             30, Target,      None,          None,         1, 2)       \
  X(IMPORT,               31, Name,        ImportKind,    NameOrNone,   0, 1)       \
  X(DUP_TWO,              32, None,        None,          None,         2, 4)       \
  X(LOOP_SETUP,           33, Local,       None,          None,         1, 0)       \
  X(SETUP_LOOP,           34, Target,      Target,        None,         0, 0)       \
  X(POP_BLOCK,            35, None,        None,          None,         0, 0)       \
  X(BREAK_LOOP,           36, None,        None,          None,         0, 0)       \
  X(CONTINUE_LOOP,        37, None,        None,          None,         0, 0)       \
  X(STORE_LAST,           38, None,        None,          None,         1, 0)       \
  X(SETUP_TRY,            39, Handler,     TargetOrNone,  None,         0, 0)       \
  X(POP_TRY,              40, None,        None,          None,         0, 0)       \
  X(THROW,                41, None,        None,          None,         1, 0)       \
  X(CHECK_SIGNAL,         42, Target,      None,          None,         1, 1)       \
  X(MATCH_EXC,            43, None,        None,          None,         2, 2)       \
  X(END_FINALLY,          44, None,        None,          None,         0, 0)       \
  X(BUILD_CLASS,          45, Count,       Flag,          None,         kVaries, 1) \
  X(UNPACK,               46, UnpackCount, StarIndex,     None,         1, kVaries) \
  X(LIST_APPEND,          47, None,        None,          None,         2, 1)       \
  X(BUILD_SLICE,          48, SliceMask,   None,          None,         kVaries, 1) \
  X(METHOD_CALL,          49, Reserved,    Reserved,      Reserved,     0, 0)

// Fused instructions: the machine's own, never in a document. After
// verification the loader puts one in the slot of the first instruction of a
// common pattern (vm/fuse.cpp, which names each pattern); the pattern's
// other instructions stay where they were, so a jump into its middle runs
// them as written. A fused instruction keeps the first instruction's
// operands, and its row takes that instruction's operand meanings and stack
// effect (`base`), so whatever walks the code reads it as that instruction.
// It runs the whole pattern when the values allow and otherwise only the
// first instruction, on that instruction's own path. An operand the first
// instruction does not use may hold what the loader worked out for the
// pattern (LOAD_CONST_LIST_ITER's b and c). LOAD_FAST_CLEAR is a pattern
// of one: a LOAD_FAST after which the loader proved its slot dead, which
// moves the value out and leaves the slot unbound; so is BUILD_LIST_SIZED,
// the BUILD_LIST 0 that starts a comprehension appending every item of the
// iterator below it, which makes the list with room for those items.
//   X(name, number, base)   numbers continue after the document's rows
#define TOVIK_FUSED_OPCODES(X)                                     \
  X(LOAD_FAST_CONST_BIN_OP,       50, LOAD_FAST)                   \
  X(LOAD_FAST_CONST_COMPARE_JUMP, 51, LOAD_FAST)                   \
  X(LOAD_CONST_BIN_OP,            52, LOAD_CONST)                  \
  X(LOAD_CONST_LIST_ITER,         53, LOAD_CONST)                  \
  X(LOAD_FAST_CLEAR,              54, LOAD_FAST)                   \
  X(BUILD_LIST_SIZED,             55, BUILD_LIST)
// clang-format on

enum class Op : uint8_t {
#define TOVIK_OP_ENUM(name, num, ...) name = num,
  TOVIK_OPCODES(TOVIK_OP_ENUM)
  TOVIK_FUSED_OPCODES(TOVIK_OP_ENUM)
#undef TOVIK_OP_ENUM
};

struct OpcodeInfo {
  std::string_view name;
  std::array<Operand, 3> operands;  // a, b, c
  int pops;                         // kVaries: computed from the operands
  int pushes;
  Op base;  // the document instruction a fused row stands for; the row's own op otherwise
};

namespace opcode_detail {
inline constexpr OpcodeInfo kDocumentRows[] = {
#define TOVIK_OP_INFO(name, num, a, b, c, pops, pushes) \
  {#name, {Operand::a, Operand::b, Operand::c}, pops, pushes, Op::name},
    TOVIK_OPCODES(TOVIK_OP_INFO)
#undef TOVIK_OP_INFO
};
constexpr OpcodeInfo fused_row(std::string_view name, Op base) {
  OpcodeInfo info = kDocumentRows[static_cast<size_t>(base)];
  info.name = name;
  return info;
}
}  // namespace opcode_detail

// Every row, the document's and then the fused ones, indexed by opcode.
inline constexpr OpcodeInfo kOpcodes[] = {
#define TOVIK_OP_INFO(name, ...) opcode_detail::kDocumentRows[static_cast<size_t>(Op::name)],
#define TOVIK_FUSED_INFO(name, num, base) opcode_detail::fused_row(#name, Op::base),
    TOVIK_OPCODES(TOVIK_OP_INFO) TOVIK_FUSED_OPCODES(TOVIK_FUSED_INFO)
#undef TOVIK_FUSED_INFO
#undef TOVIK_OP_INFO
};

// The document's opcodes (the list a document carries); kMachineOpcodeCount
// adds the fused ones.
inline constexpr int kOpcodeCount = static_cast<int>(std::size(opcode_detail::kDocumentRows));
inline constexpr int kMachineOpcodeCount = static_cast<int>(std::size(kOpcodes));
// The highest opcode a program may contain; METHOD_CALL is reserved.
inline constexpr int kMaxExecutableOpcode = static_cast<int>(Op::BUILD_SLICE);

inline constexpr std::array<std::string_view, kOpcodeCount> kOpcodeNames = [] {
  std::array<std::string_view, kOpcodeCount> names{};
  for (int i = 0; i < kOpcodeCount; ++i) names[i] = kOpcodes[i].name;
  return names;
}();

constexpr const OpcodeInfo& opcode_info(Op op) { return kOpcodes[static_cast<size_t>(op)]; }
constexpr std::string_view opcode_name(Op op) { return opcode_info(op).name; }

// Whether an operand of this meaning names an instruction control can go to.
constexpr bool is_target_operand(Operand kind) {
  return kind == Operand::Target || kind == Operand::TargetOrNone || kind == Operand::Handler;
}

namespace opcode_detail {
constexpr bool numbers_are_dense() {
  int i = 0;
#define TOVIK_OP_DENSE(name, num, ...) \
  if (num != i++) return false;
  TOVIK_OPCODES(TOVIK_OP_DENSE)
  TOVIK_FUSED_OPCODES(TOVIK_OP_DENSE)
#undef TOVIK_OP_DENSE
  return true;
}
constexpr bool fused_rows_stand_for_document_rows() {
  for (int i = kOpcodeCount; i < kMachineOpcodeCount; ++i)
    if (static_cast<int>(kOpcodes[i].base) > kMaxExecutableOpcode) return false;
  return true;
}
}  // namespace opcode_detail
static_assert(opcode_detail::numbers_are_dense(), "opcode numbers run from 0 without gaps, in row order");
static_assert(opcode_detail::fused_rows_stand_for_document_rows());
static_assert(kOpcodeCount == 50 && kMaxExecutableOpcode == 48);

}  // namespace tovik
