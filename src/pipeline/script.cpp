/*
 * Parses source text and, unless told to stop at the tree, compiles and serializes it, handing
 * failures back as RunError values.
 */
#include "pipeline/script.h"

#include <exception>
#include <new>
#include <utility>

#include "frontend/bytecode/serialize.h"
#include "frontend/compile/compiler.h"
#include "frontend/parse/parse.h"
#include "runtime/exec_errors.h"

namespace tovik {

Result<std::string> compile_tree(const AstNode& tree, std::string_view file_name) {
  // bad_alloc derives from std::exception, so its handler must come first; otherwise exhausted
  // memory would be reported as an internal compiler error.
  try {
    return serialize_bytecode(compile_program(tree, file_name));
  } catch (const std::bad_alloc&) {
    // Memory ran out, which says nothing of the compiler.
    return out_of_memory_error();
  } catch (const std::exception& e) {
    return run_error_generic(std::string("编译器内部错误：") + e.what());
  }
}

Result<CompiledScript> compile_script(std::string_view source, std::string_view file_name, ScriptStage until) {
  Expected<AstNode, SyntaxError> tree = parse_source(source, file_name);
  if (!tree.ok()) return run_error_from_diagnostic(tree.error());
  CompiledScript script{tree.take(), std::string()};
  if (until == ScriptStage::Tree) return script;
  // compile_tree only borrows the tree, so the result still holds it beside the document.
  script.document = TVK_TRY(compile_tree(script.tree, file_name));
  return script;
}

}  // namespace tovik
