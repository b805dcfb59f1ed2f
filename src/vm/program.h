// The program as the virtual machine runs it: what load_bytecode_program
// (vm/loader.h) makes of a bytecode document once it has been read and
// verified (vm/verify.h).
//
// What verification promises the machine, so that its hot loop checks
// nothing per instruction:
//   - every op is an opcode 0..kMaxExecutableOpcode (METHOD_CALL and unknown
//     numbers are refused at load), or a fused opcode the loader put in the
//     slot of its pattern's first instruction (contract/opcodes.h): the
//     pattern's other instructions follow it unchanged;
//   - every operand holds what its meaning in the opcode table
//     (contract/opcodes.h) promises: constant, name, kw_names, code, local
//     slot and cell operands index their tables (cells: cellvars then
//     freevars of the code object); every jump, loop and try target is an
//     instruction of the same code object; an operand that means "none"
//     (CALL b, UNPACK b, SETUP_TRY b) is exactly -1; BIN_OP and COMPARE codes
//     are within their operator tables, UNPACK's starred index is below its
//     count, MAKE_FUNCTION b equals the target's freevars count and its c is
//     at most the target's count of leading ordinary parameters;
//   - no path runs off the end of a code object or jumps past it, so a frame
//     always ends by RETURN/END_FINALLY (leaving exactly one value), HALT, a
//     break/continue request or an error;
//   - operand-stack depths are static: relative to the frame base, each
//     instruction runs at one depth whatever path reaches it, never pops
//     below 0, and never exceeds the code's max_stack. Reserving
//     base + max_stack slots at frame entry therefore suffices for every
//     push of that frame;
//   - block targets agree with the block's recorded depth (SETUP_LOOP
//     targets: the depth at SETUP_LOOP; SETUP_TRY handler: that depth + 1;
//     finally target: that depth). What stays dynamic: at a block transfer
//     (break/continue to a loop block, error or signal to a try block, a
//     return through a finally) the machine must check that the current
//     depth is not below the block's recorded depth, since a crafted
//     document may pop below it before the transfer, and refuse with an
//     error instead of cutting the stack "upwards";
//   - every reachable END_FINALLY stands in the normal copy of a 最终 part
//     (the code from a finally target to its END_FINALLY), and its a holds
//     that finally target: the 最终 part it ends. Those parts nest properly
//     on every path, at most kMaxBlockDepth deep;
//   - params, param_local, param_cell and param_kind have one entry each per
//     parameter; param_local is -1 or a slot, param_cell -1 or a cellvars
//     index, param_kind 0, 1 or 2; nlocals == local_names.size() and is at
//     most kMaxLocals; line and col are 1..2^32-1; main names a code object.
//
// A Program is shared by reference count (the machine, its frames and its
// function values hold it) and never changes after loading. Its constants
// are Values, so like every Value it belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "contract/bytecode_format.h"
#include "contract/opcodes.h"
#include "runtime/object.h"
#include "runtime/value.h"

namespace tovik {

// One executable instruction: 24 bytes. Operands were range-checked at load,
// so the narrow types lose nothing.
struct Instr {
  Op op;
  int32_t a;
  int32_t b;
  int32_t c;
  uint32_t line;
  uint32_t col;
};
static_assert(sizeof(Instr) == 24);

// A slot in which the compiler keeps a value for a construct of its own (a
// comprehension's list or dict, a class body's attribute value or a method
// it reads): written at `written`, read last at `last_read` (a
// LOAD_FAST_CLEAR), and, as the loader proved (vm/fuse.h), read nowhere
// that control can reach from outside (written, last_read] without passing
// `written` again. So at every instruction outside that range, every
// handler and loop target among them, the slot's value is dead: the machine
// drops it when an error leaves the range for a handler of the frame.
// `enclosing` is the nearest one begun before this one whose range holds
// its write, or -1 (the ranges of one class body's slots cross).
struct HeldResult {
  int32_t slot;
  int32_t written;
  int32_t last_read;
  int32_t enclosing;
};

struct Code {
  std::string name;  // a name beginning with "<" is the module body or an anonymous body
  std::vector<std::string> params;
  std::vector<int32_t> param_local;  // per parameter: slot, or -1
  std::vector<int32_t> param_cell;   // per parameter: cellvars index, or -1
  std::vector<uint8_t> param_kind;   // per parameter: 0 ordinary, 1 *rest, 2 **rest
  std::vector<Instr> instrs;         // never empty
  std::vector<std::string> local_names;  // exactly nlocals entries
  std::vector<std::string> cellvars;
  std::vector<std::string> freevars;
  // (slot, hint) in the document's key order ("10" before "2"); the first
  // pair for a slot is its hint. Slots need not be in range.
  std::vector<std::pair<int64_t, std::string>> local_hints;
  int32_t nlocals = 0;
  uint32_t max_stack = 0;  // deepest operand stack relative to the frame base
  std::vector<HeldResult> held_results;  // the machine's own, in the order of `written`

  size_t ncells() const noexcept { return cellvars.size() + freevars.size(); }
};

struct Program final : Object {
  std::vector<Value> consts;
  // A second hold on each constant that is an object: on the stack such a
  // constant has three holders, so an add whose left operand is one
  // (`d[k] = "前缀" + s`) is told by its count alone that no place holds it
  // alone, and the machine looks up no place for it (vm/interp.cpp,
  // binary_op_at).
  std::vector<Value> const_holds;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> kw_names;
  std::vector<Code> codes;
  uint32_t main = 0;
  std::string filename;
  // The machine's own, set aside at load: for each list display made only
  // of constants that is iterated at once (LOAD_CONST_LIST_ITER, whose b
  // says where its run starts), the constants in order and then
  // Value::constant_run_end(). A loop walks such a run with a cursor that
  // owns nothing, and no script can reach the run, so it is never changed
  // and never moves while the program lives.
  std::vector<Value> constant_runs;
  // Some code has held_results: the one test an error delivered to a
  // handler makes on its way in a program without any.
  bool holds_results = false;
};

}  // namespace tovik
