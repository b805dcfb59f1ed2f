#include "pipeline/script.h"

#include <exception>

#include "frontend/bytecode/serialize.h"
#include "frontend/compile/compiler.h"
#include "frontend/parse/parse.h"

namespace tovik {

Result<std::string> compile_source_to_bytecode_json(std::string_view source, std::string_view file_name) {
  Expected<AstNode, SyntaxError> tree = parse_source(source, file_name);
  if (!tree.ok()) return run_error_from_diagnostic(tree.error());
  try {
    return serialize_bytecode(compile_program(tree.value(), file_name));
  } catch (const std::exception& e) {
    // Only a tree that breaks the parser's own invariants gets here.
    return run_error_generic(std::string("编译器内部错误：") + e.what());
  }
}

}  // namespace tovik
