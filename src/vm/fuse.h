// The machine's fused instructions (contract/opcodes.h): once a code object
// is verified (vm/verify.h), the loader puts one in the slot of the first
// instruction of each common pattern. What the machine then does is what
// the document's instructions would have done; fuse.cpp names each pattern
// and, where a pattern holds only under a condition the instructions alone
// do not show, the proof the loader makes of it on every verified document.
#pragma once

#include <cstdint>
#include <span>

namespace tovik {

struct Program;
struct Code;

// Fuses the patterns of a verified code object, whose operand-stack depth
// before each instruction is in `depths` (-1 where none is reached): sets
// aside the constants of the loops over constant lists in
// program.constant_runs, and lists in code.held_results the slots where a
// loop builds its result.
void fuse_instructions(Program& program, Code& code, std::span<const int32_t> depths);

}  // namespace tovik
