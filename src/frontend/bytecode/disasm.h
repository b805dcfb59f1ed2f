// Bytecode as text for people: the listings of golden tests and of the
// command line's bytecode dump.
//
// One instruction per line: its index, the opcode name and its operands in
// readable form, optionally followed by the source position:
//
//   3 LOAD_CONST "你好"
//   4 CALL 1 [键]
//   5 POP_JUMP_IF_FALSE 9  @2:5
//
// Constants show as 空, 真, 假, digits, repr floats or quoted texts; name,
// local and cell operands show the name; BIN_OP, COMPARE and UNARY_OP show
// their operator; a CALL with keywords shows its keyword names; jumps, block
// set-ups, counts and code indexes show their numbers. An operand that
// indexes outside its table shows as "?" followed by the number, so any
// program can be listed.
#pragma once

#include <string>

#include "frontend/bytecode/bytecode.h"

namespace tovik {

// The opcode name and operands of one instruction (no index, no position).
std::string disassemble_instruction(const BytecodeProgram& program, const CodeObject& code, const Instruction& ins);

// Every instruction of the code object, one line each ("index text"), each
// line ending with a line feed; `positions` appends "  @line:col".
std::string disassemble_code(const BytecodeProgram& program, const CodeObject& code, bool positions);

// Every code object in order, each under a header line
//   == 1 f(a, *rest) ==
// followed by "locals:", "cells:" and "free:" lines when those are not
// empty, then its instructions.
std::string disassemble_program(const BytecodeProgram& program, bool positions);

}  // namespace tovik
