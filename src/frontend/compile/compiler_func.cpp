// Function definitions (FuncDef, methods and Lambda).
//
// A definition becomes a code object of its own, appended to the program,
// and, in the enclosing code, the instructions that build the function
// value at run time:
//
//   LOAD_CELL c (per freevar of the new code, in sorted order)
//   default expressions (per parameter that has one, in parameter order)
//   MAKE_FUNCTION code cells defaults
//
// The body starts with the checks of annotated parameters and always ends
// with an implicit `LOAD_CONST 空; RETURN`.
//
// Slots: the parameters that no inner function captures come first, in
// parameter order; then the other names the body binds, sorted; hidden
// "$tmp" slots are appended while the body compiles. A parameter that is
// captured lives in its cell only (param_local -1).
#include <algorithm>

#include "contract/builtin_names.h"
#include "contract/name_hints.h"
#include "frontend/ast/scope_chain.h"
#include "frontend/compile/compiler_internal.h"

namespace tovik {

namespace {

// The header of the function's code object; instrs stay empty. Interns the
// parameter names (param_idx), which is its only effect on the state.
CodeObject compile_function_body(const AstNode& def, CompilerState& st, size_t scope_index) {
  const CompileScope& scope = st.scopes.scopes[scope_index];
  CodeObject code;
  const AstValue& name = field(def, FieldKey::Name);
  code.name = name.is_str() ? name.as_str() : std::string();
  code.cellvars.assign(scope.cellvars.begin(), scope.cellvars.end());
  code.freevars.assign(scope.freevars.begin(), scope.freevars.end());
  code.params = ast_text_list(field(def, FieldKey::Params));

  const NameSet params(code.params.begin(), code.params.end());
  int64_t next_slot = 0;
  for (const std::string& p : code.params) {
    auto cell = std::find(code.cellvars.begin(), code.cellvars.end(), p);
    if (cell != code.cellvars.end()) {
      code.param_local.push_back(-1);
      code.param_cell.push_back(cell - code.cellvars.begin());
    } else {
      code.local_names.push_back(p);
      code.param_local.push_back(next_slot++);
      code.param_cell.push_back(-1);
    }
  }
  for (const std::string& local : scope.locals) {
    if (!scope.cellvars.count(local) && !params.count(local)) code.local_names.push_back(local);
  }
  code.nlocals = code.local_names.size();

  const ScopeChain chain{st.scopes};
  for (size_t slot = 0; slot < code.local_names.size(); ++slot) {
    const std::string& local = code.local_names[slot];
    if (bound_in_an_outer_body(chain, scope_index, local)) {
      code.local_hints[static_cast<int64_t>(slot)] = outer_name_hint(local);
    }
  }

  // One kind per parameter: entries that are not integers count as 0, and a
  // missing or short list is filled with 0 so the lists stay in step.
  const AstList* kinds = field(def, FieldKey::ParamKind).list_if();
  for (size_t i = 0; i < code.params.size(); ++i) {
    int64_t kind = 0;
    if (kinds && i < kinds->size()) {
      const AstValue& k = (*kinds)[i];
      if (k.is_int()) {
        kind = k.as_int();
      } else if (k.is_bool()) {
        kind = k.as_bool() ? 1 : 0;
      }
    }
    code.param_kind.push_back(kind);
  }

  const AstValue& line = field(def, FieldKey::Line);
  code.firstlineno = line.is_int() && line.as_int() > 0 ? static_cast<uint64_t>(line.as_int()) : 1;
  for (const std::string& p : code.params) code.param_idx.push_back(intern_name(st, p));
  return code;
}

// Annotated parameters are checked on every call, before the first
// statement of the body, by the builtin 检查实参:
//
//   load 检查实参; (LOAD_CONST name; LOAD_CONST type) per annotated parameter;
//   BUILD_LIST 2m; load of each annotated parameter; BUILD_LIST m;
//   LOAD_CONST function name; CALL 3; POP_TOP
//
// The return annotation is never enforced.
void compile_argument_checks(CompilerState& st, const AstNode& def, Pos pos) {
  const AstList* annotations = field(def, FieldKey::Annotations).list_if();
  if (!annotations) return;
  const std::vector<std::string> params = ast_text_list(field(def, FieldKey::Params));
  std::vector<std::pair<std::string, std::string>> checked;  // parameter, type name
  for (size_t i = 0; i < annotations->size(); ++i) {
    const AstValue& a = (*annotations)[i];
    if (!a.is_str() || a.as_str().empty()) continue;
    checked.emplace_back(i < params.size() ? params[i] : std::string(), a.as_str());
  }
  if (checked.empty()) return;
  const int64_t m = static_cast<int64_t>(checked.size());
  emit_load_name(st, std::string(builtin_names::kCheckArgs), pos);
  for (const auto& [param, type] : checked) {
    emit_load_const(st, Constant::of_str(param), pos);
    emit_load_const(st, Constant::of_str(type), pos);
  }
  emit(st, Op::BUILD_LIST, pos, 2 * m);
  for (const auto& entry : checked) emit_load_name(st, entry.first, pos);
  emit(st, Op::BUILD_LIST, pos, m);
  emit_load_const(st, Constant::of_str(text_field(def, FieldKey::Name)), pos);
  emit(st, Op::CALL, pos, 3, -1, 0);
  emit(st, Op::POP_TOP, pos);
}

}  // namespace

void compile_function_def(CompilerState& st, const AstNode& def) {
  const Pos pos = pos_of(def);
  auto found = st.scopes.by_node.find(&def);
  if (found == st.scopes.by_node.end()) compiler_internal_failure("（内部）函数定义没有作用域记录");
  const size_t scope_index = found->second;

  // The index is taken before the body compiles, so a function's code
  // object precedes those of the functions defined inside it.
  CodeObject header = compile_function_body(def, st, scope_index);
  const int64_t code_index = static_cast<int64_t>(st.program.codes.size());
  st.program.codes.push_back(header);

  const CompileScope& enclosing = st.current_scope();
  for (const std::string& free : header.freevars) {
    emit(st, Op::LOAD_CELL, pos, scope_cell_index(enclosing, free));
  }
  int64_t defaults = 0;
  if (const AstList* list = field(def, FieldKey::Defaults).list_if()) {
    for (const AstValue& d : *list) {
      if (d.is_null()) continue;
      compile_expression(st, d);
      ++defaults;
    }
  }
  emit(st, Op::MAKE_FUNCTION, pos, code_index, static_cast<int64_t>(header.freevars.size()), defaults);

  CodeObject outer_code = std::move(st.code);
  const size_t outer_scope = st.scope;
  st.code = std::move(header);
  st.scope = scope_index;

  compile_argument_checks(st, def, pos);
  compile_block(st, field(def, FieldKey::Body));
  emit_load_const(st, Constant::none(), pos);
  emit(st, Op::RETURN, pos);

  st.program.codes[static_cast<size_t>(code_index)] = std::move(st.code);
  st.code = std::move(outer_code);
  st.scope = outer_scope;
}

}  // namespace tovik
