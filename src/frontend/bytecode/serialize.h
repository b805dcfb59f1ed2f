// The bytecode document writer: a compiled program as the text that
// contract/bytecode_format.h describes, written byte for byte the same for
// the same program. The document is the one form in which a compiled program
// travels from the compiler to the virtual machine (and to files given with
// --load-bytecode); the checksum covers exactly the payload's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "frontend/bytecode/bytecode.h"

namespace tovik {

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
