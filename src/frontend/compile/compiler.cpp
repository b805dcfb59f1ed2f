// The compiler's entry: both scope passes, then code generation of the
// module body, which ends with HALT.
#include "frontend/compile/compiler.h"

#include "frontend/compile/compiler_internal.h"

namespace tovik {

BytecodeProgram compile_program(const AstNode& program, std::string_view filename) {
  ScopeTable table;
  new_scope(table, CompileScope::Module, "<模块>", std::nullopt);
  const AstValue& body = field(program, FieldKey::Body);
  analyze_names(program, table);
  resolve_closures(table, 0);

  CompilerState st(table);
  st.program.filename = std::string(filename);
  st.program.codes.emplace_back();  // entry 0 is reserved for the module body
  st.code.name = "<模块>";
  st.code.firstlineno = 1;
  // Its only cells are those of its class bodies.
  st.code.cellvars.assign(table.scopes[0].cellvars.begin(), table.scopes[0].cellvars.end());
  compile_block(st, body);
  emit(st, Op::HALT, Pos{});

  st.program.codes[0] = std::move(st.code);
  st.program.main = 0;
  return std::move(st.program);
}

}  // namespace tovik
