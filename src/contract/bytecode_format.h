// The bytecode document: the one hand-over between the compiler, which writes
// it (frontend/bytecode/serialize.h), and the virtual machine, which reads and
// verifies it (vm/loader.h). Neither side sees the other's in-memory program;
// this header is what both agree on, together with the instruction set
// (contract/opcodes.h) and the operand codes (contract/operators.h).
//
// The document is JSON text with one extension, on one line, with no
// whitespace outside strings and no trailing newline:
//
//   {"format":"tovik-bytecode","version":3,"opcode_names":[...50 names...],
//    "checksum":"<sha256 hex of the payload text>","payload":{...}}
//
// Members stand in a fixed order:
//   payload:  consts, names, kw_names, codes, main, filename
//   constant: t ("none" "true" "false" "int" "float" "str"), then v if any
//   code:     name, params, param_idx, param_local, param_cell, param_kind,
//             nlocals, local_names, cellvars, freevars, firstlineno,
//             local_hints, instrs
// Integers are written as signed 64-bit decimals. An int constant is a bare
// number only within ±(2^53 − 1), where every JSON reader keeps it exact;
// beyond that, and for literals too large for 64 bits, v is the digit text
// as a string. Float constants use the shortest repr text (1.0, 1e+16), and
// the bare tokens NaN, Infinity and -Infinity for the non-finite values —
// the document's one departure from JSON. local_hints is an object keyed by
// the decimal slot, in ascending slot order. instrs is a flat array of six
// integers per instruction (op, a, b, c, line, col). Jump targets are
// absolute indexes into the same code object's instrs; -1 in an operand
// means none; an operand the opcode does not use is 0. A cell index i names
// cellvars[i] when i < cellvars.size(), else freevars[i - cellvars.size()].
// The checksum covers exactly the payload's bytes, from its opening brace to
// its closing brace; it is for tools and people, and the loader ignores it.
//
// Versions. A reader accepts exactly kBytecodeVersion; any change to the
// members, the opcode numbers or the operand codes is a new version.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik {

inline constexpr std::string_view kBytecodeFormat = "tovik-bytecode";
inline constexpr int kBytecodeVersion = 3;

// Limits of a loadable document: the loader refuses code objects beyond them.
inline constexpr int64_t kMaxLocals = int64_t{1} << 20;      // local slots per code object
inline constexpr int64_t kMaxStackDepth = int64_t{1} << 24;  // operand-stack values per frame
inline constexpr int64_t kMaxBlockDepth = 4096;               // loops and trys open at once in a frame

}  // namespace tovik
