// Load-time verification of a bytecode program.
//
// A document given with --load-bytecode can come from anywhere, so nothing
// in it is trusted: before the machine sees a program, every operand is
// checked against the tables it indexes and the operand stack of every code
// object is checked by one abstract-interpretation pass. What a verified
// program promises is listed in vm/program.h; verify.cpp explains how the
// stack check arrives at it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik {

struct Program;
struct Instr;

// One instruction as the document gives it.
struct RawInstruction {
  int64_t op, a, b, c, line, col;
};

// One code object as the document gives it, before verification.
struct RawCode {
  std::string name;
  std::vector<std::string> params;
  std::vector<int64_t> param_local;
  std::vector<int64_t> param_kind;
  std::vector<int64_t> param_cell;
  std::vector<RawInstruction> instrs;
  std::vector<std::string> local_names;
  std::vector<std::string> cellvars;
  std::vector<std::string> freevars;
  std::vector<std::pair<int64_t, std::string>> local_hints;
  int64_t nlocals = 0;
};

// Checks main and every code object against program's consts, names and
// kw_names (already filled in). On success moves the codes into
// program.codes in executable form (with the constant runs their fused
// instructions walk in program.constant_runs), sets program.main and
// returns nothing;
// otherwise returns the refusal text ("字节码校验失败：…") and leaves
// program.codes empty. The first fault found is reported: main first, then
// each code object in order, its header before its instructions.
std::optional<std::string> verify_program(Program& program, std::vector<RawCode>&& codes, int64_t main);

// The operand-stack effect of a checked instruction on the path that falls
// through to the next one (a fused instruction's is that of the one it
// stands for): the opcode table's, or, where that varies, computed from the
// operands. The fuser (vm/fuse.h) reads it too.
struct StackEffect {
  int64_t pops;
  int64_t pushes;
};
StackEffect stack_effect(const Program& program, const Instr& ins);

}  // namespace tovik
