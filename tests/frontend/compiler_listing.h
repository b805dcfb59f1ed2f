// Compiling source text for the compiler's table tests, and listing the
// result with the disassembler: one instruction per line, "index OP operands".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "frontend/bytecode/bytecode.h"
#include "frontend/bytecode/disasm.h"
#include "frontend/compile/compiler.h"
#include "frontend/parse/parse.h"

namespace tovik::testing {

inline BytecodeProgram compile_source(std::string_view source) {
  auto tree = parse_source(source, "测试.tvk");
  if (!tree) {
    ADD_FAILURE() << "syntax error: " << tree.error().message << "\n" << source;
    return BytecodeProgram{};
  }
  return compile_program(tree.value(), "测试.tvk");
}

// The listing of one code object (0 is the module body).
inline std::string listing(const BytecodeProgram& program, size_t code = 0) {
  if (code >= program.codes.size()) return "<no code object " + std::to_string(code) + ">";
  return disassemble_code(program, program.codes[code], false);
}

inline std::string listing_of(std::string_view source, size_t code = 0) {
  return listing(compile_source(source), code);
}

// A node built by hand, for trees the parser would not make.
inline AstValue node(NodeKind kind, uint32_t line, uint32_t col, std::vector<AstField> fields = {}) {
  return ast_node_value(kind, line, col, std::move(fields));
}

}  // namespace tovik::testing
