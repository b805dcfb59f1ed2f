// The one road from source text to what runs: the text is tokenized and
// parsed into a syntax tree, the tree compiled, and the program written as
// its bytecode document (contract/bytecode_format.h), which the machine's
// loader takes (vm/engine.h). Runs, --dump-bytecode and --ast all take this
// road; --ast stops after the tree.
//
// This library is the one place where the frontend and the runtime's error
// record meet, above both, so the virtual machine never links the compiler.
// Failures are RunErrors: the first lexical or syntax error as its
// diagnostic (run_error_from_diagnostic), or, when the compiler refuses a
// tree (which only a tree breaking the parser's own invariants can make it
// do), the tool's internal error, 运行期错误 E2000 "编译器内部错误：…";
// memory that runs out while it compiles, the out-of-memory error of the
// engines. No failure escapes as an exception. Nothing is kept between
// calls.
#pragma once

#include <string>
#include <string_view>

#include "frontend/ast/ast.h"
#include "runtime/result.h"

namespace tovik {

struct CompiledScript {
  AstNode tree;          // the Program node
  std::string document;  // empty when the road stopped at the tree
};

enum class ScriptStage : uint8_t { Tree, Document };

// Source text (its name goes into the tree and the document, and so into
// every error position) to the tree and, unless asked to stop there, the
// document.
Result<CompiledScript> compile_script(std::string_view source, std::string_view file_name,
                                      ScriptStage until = ScriptStage::Document);

// The second half of the road: a Program tree to its document, or the
// internal error.
Result<std::string> compile_tree(const AstNode& tree, std::string_view file_name);

}  // namespace tovik
