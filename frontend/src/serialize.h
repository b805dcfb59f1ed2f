// The bytecode document writer.
//
// The document is the one form in which a compiled program travels from the
// compiler to the virtual machine (and to files given with --load-bytecode).
// It is JSON text with one extension, written byte for byte the same for the
// same program:
//
//   {"format":"tovik-bytecode","version":3,"opcode_names":[...50 names...],
//    "checksum":"<sha256 hex of the payload text>","payload":{...}}
//
// on one line, with no whitespace outside strings and no trailing newline.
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
// integers per instruction (op, a, b, c, line, col); stmt_line is not written.
// The checksum covers exactly the payload's bytes, from its opening brace to
// its closing brace; it is for tools and people, and the loader ignores it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytecode.h"

namespace tovik {

inline constexpr std::string_view kBytecodeFormat = "tovik-bytecode";
inline constexpr int kBytecodeVersion = 3;

// The whole document. Never fails; any program can be written.
std::string serialize_bytecode(const BytecodeProgram& program);

// A text as a JSON string literal, quotation marks included: the quotation
// mark and the backslash escaped, \b \t \n \f \r for those characters,
// \u00xx (lower-case hex) for the other characters below U+0020, every other
// byte unchanged (U+007F and all non-ASCII text included).
std::string quote_bytecode_string(std::string_view text);

// "[" + the quoted texts joined by "," + "]".
std::string string_list_json(std::span<const std::string> texts);

// "[" + the decimal integers joined by "," + "]".
std::string int_list_json(std::span<const int64_t> values);

// The decimal texts of op, a, b, c, line and col of every instruction, in
// order, joined by "," (the inside of the instrs array, without brackets).
std::string flatten_instructions(std::span<const Instruction> instrs);

}  // namespace tovik
