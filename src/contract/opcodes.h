// The instruction set: the one list of opcodes that the compiler, the
// bytecode document, the loader and the virtual machine all read.
//
// Each row: name, number. Numbers are dense from 0 and fixed by the document
// format (version 3); METHOD_CALL (49) is reserved and never emitted, and the
// virtual machine refuses it like any number above 48. ORDER OP
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#define TOVIK_OPCODES(X)   \
  X(HALT, 0)               \
  X(LOAD_CONST, 1)         \
  X(LOAD_GLOBAL, 2)        \
  X(STORE_GLOBAL, 3)       \
  X(LOAD_FAST, 4)          \
  X(STORE_FAST, 5)         \
  X(LOAD_DEREF, 6)         \
  X(STORE_DEREF, 7)        \
  X(LOAD_CELL, 8)          \
  X(POP_TOP, 9)            \
  X(DUP_TOP, 10)           \
  X(ROT_TWO, 11)           \
  X(ROT_THREE, 12)         \
  X(BIN_OP, 13)            \
  X(UNARY_OP, 14)          \
  X(COMPARE, 15)           \
  X(JUMP, 16)              \
  X(POP_JUMP_IF_FALSE, 17) \
  X(POP_JUMP_IF_TRUE, 18)  \
  X(JUMP_IF_FALSE_OR_POP, 19) \
  X(CALL, 20)              \
  X(RETURN, 21)            \
  X(MAKE_FUNCTION, 22)     \
  X(BUILD_LIST, 23)        \
  X(BUILD_DICT, 24)        \
  X(GET_ATTR, 25)          \
  X(SET_ATTR, 26)          \
  X(GET_ITEM, 27)          \
  X(SET_ITEM, 28)          \
  X(GET_ITER, 29)          \
  X(FOR_ITER, 30)          \
  X(IMPORT, 31)            \
  X(DUP_TWO, 32)           \
  X(LOOP_SETUP, 33)        \
  X(SETUP_LOOP, 34)        \
  X(POP_BLOCK, 35)         \
  X(BREAK_LOOP, 36)        \
  X(CONTINUE_LOOP, 37)     \
  X(STORE_LAST, 38)        \
  X(SETUP_TRY, 39)         \
  X(POP_TRY, 40)           \
  X(THROW, 41)             \
  X(CHECK_SIGNAL, 42)      \
  X(MATCH_EXC, 43)         \
  X(END_FINALLY, 44)       \
  X(BUILD_CLASS, 45)       \
  X(UNPACK, 46)            \
  X(LIST_APPEND, 47)       \
  X(BUILD_SLICE, 48)       \
  X(METHOD_CALL, 49)

namespace tovik {

enum class Op : uint8_t {
#define TOVIK_OP_ENUM(name, num) name = num,
  TOVIK_OPCODES(TOVIK_OP_ENUM)
#undef TOVIK_OP_ENUM
};

inline constexpr int kOpcodeCount = 50;
// The highest opcode a program may contain; METHOD_CALL is reserved.
inline constexpr int kMaxExecutableOpcode = 48;

inline constexpr std::array<std::string_view, kOpcodeCount> kOpcodeNames = {
#define TOVIK_OP_NAME(name, num) #name,
    TOVIK_OPCODES(TOVIK_OP_NAME)
#undef TOVIK_OP_NAME
};

inline constexpr std::string_view opcode_name(Op op) { return kOpcodeNames[static_cast<size_t>(op)]; }

}  // namespace tovik
