// Shared by the compiler's files, not part of its interface (compiler.h).
//
//   compiler.cpp        compile_program: the passes, then the module body
//   compiler_scope.cpp  the two scope passes: bound, read, cell and free names
//   compiler_emit.cpp   name and constant pools, emission with positions,
//                       name loads and stores, hidden slots, statement blocks
//   compiler_stmt.cpp   statements (loops and the try layout among them)
//   compiler_expr.cpp   expressions, comprehensions and calls
//   compiler_func.cpp   function and inline-function definitions
//   compiler_class.cpp  class definitions
//
// Node identity: the scope table keys function and inline-function nodes by
// address. compile_program reads one tree that nobody moves or changes while
// it runs, so the addresses the first pass records stay valid for the second.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/opcodes.h"
#include "contract/operators.h"
#include "frontend/ast/ast.h"
#include "frontend/bytecode/bytecode.h"

namespace tovik {

// Names iterate in ascending order of their UTF-8 bytes (std::string
// compares its chars as unsigned), which fixes the order of cellvars,
// freevars, sorted locals and cell indexes.
using NameSet = std::set<std::string>;

struct CompileScope {
  enum Kind : uint8_t { Module = 0, Function = 1 };

  std::optional<size_t> parent;  // none for the module scope
  std::string name;              // "<模块>", or the function's name
  std::vector<size_t> children;  // scopes defined directly inside, in the order met
  NameSet locals;                // bound in this body
  NameSet used;                  // read in this body
  NameSet cellvars;              // own names captured by inner functions
  NameSet freevars;              // names taken from enclosing functions
  // Hidden names of the class bodies run here that a function inside reads
  // (class_hidden_name): cells, in the module's code as in a function's.
  NameSet class_cells;
  Kind kind = Module;
};

// Index 0 is the module scope.
struct ScopeTable {
  std::vector<CompileScope> scopes;
  std::unordered_map<const AstNode*, size_t> by_node;  // FuncDef / Lambda node -> scope
  // The reads a class body takes from its own names: the Name node (the
  // ClassDef for a base) -> the class's hidden name of it.
  std::unordered_map<const AstNode*, std::string> class_reads;
  // ClassDef -> the names of its body read so: their values are kept.
  std::unordered_map<const AstNode*, std::set<std::string, std::less<>>> class_kept;
};

// The table as a chain of bodies (frontend/ast/scope_chain.h): a scope
// binds its own names, and the hidden names of the class bodies run in it
// that a function inside reads (class_cells). Its cells are among those
// already, so they need no asking.
struct ScopeChain {
  using Body = size_t;
  const ScopeTable& table;
  std::optional<size_t> parent(size_t scope) const { return table.scopes[scope].parent; }
  bool binds(size_t scope, const std::string& name) const {
    const CompileScope& s = table.scopes[scope];
    return s.locals.count(name) || s.class_cells.count(name);
  }
};

size_t new_scope(ScopeTable& table, CompileScope::Kind kind, std::string name, std::optional<size_t> parent);
// First pass: opens the scopes, binds every name of the tree in its scope
// and notes every read (frontend/ast/name_walk.h).
void analyze_names(const AstNode& program, ScopeTable& table);
// The hidden variable in which a class body keeps a name it bound, for its
// expressions to read: "$类名.名字", no name a script can write.
std::string class_hidden_name(const AstNode& def, std::string_view name);
// Second pass: inner scopes first, then the scope's free names.
void resolve_closures(ScopeTable& table, size_t scope);
// The index of the name among the function's cells: cellvars first, then
// freevars. A name in neither gives the number of cellvars.
int64_t scope_cell_index(const CompileScope& scope, std::string_view name);

// The working state of one compilation.
struct CompilerState {
  explicit CompilerState(const ScopeTable& table) : scopes(table) {}

  BytecodeProgram program;
  CodeObject code;  // the body being emitted; put into program.codes when done
  const ScopeTable& scopes;
  std::unordered_map<std::string, int64_t> name_index;
  std::unordered_map<std::string, int64_t> const_index;  // keyed by constant_key
  size_t scope = 0;
  uint64_t hidden_counter = 0;  // shared by every code object of the program
  // While a class body compiles: the slot of each hidden name of the class
  // that is no cell, as its latest binding left it.
  std::unordered_map<std::string, int64_t> class_slots;

  const CompileScope& current_scope() const { return scopes.scopes[scope]; }
};

// ---- Internal failures --------------------------------------------------

// Ends compilation of a tree the parser cannot make (compiler.h).
[[noreturn]] void compiler_internal_failure(const std::string& message);

// ---- Reading the tree -----------------------------------------------------

// The field's value; a missing field reads as Null.
const AstValue& field(const AstNode& node, FieldKey key);
// The field's node, or nullptr when it is not a node.
const AstNode* node_field(const AstNode& node, FieldKey key);
// The field's text; "" when it is not a text.
std::string text_field(const AstNode& node, FieldKey key);
// The texts of a List value's elements ("" for non-texts); empty otherwise.
std::vector<std::string> ast_text_list(const AstValue& value);

// A source position as instructions carry it: never 0, missing is 1.
struct Pos {
  int64_t line = 1;
  int64_t col = 1;
};
Pos pos_of(const AstNode& node);
Pos pos_of(const AstValue& value);  // (1, 1) when the value is not a node

// ---- Pools and emission ---------------------------------------------------

int64_t intern_name(CompilerState& st, const std::string& name);
int64_t intern_constant(CompilerState& st, Constant constant);

// Appends an instruction to the current code object; returns its index.
size_t emit(CompilerState& st, Op op, Pos pos, int64_t a = 0, int64_t b = 0, int64_t c = 0);
// The index the next emitted instruction gets: where a jump to "here" goes.
inline int64_t here(const CompilerState& st) { return static_cast<int64_t>(st.code.instrs.size()); }
// Points the jump emitted at `at` to `target` (its a operand, or b).
void patch_a(CompilerState& st, size_t at, int64_t target);
void patch_b(CompilerState& st, size_t at, int64_t target);

size_t emit_load_const(CompilerState& st, Constant constant, Pos pos);
size_t emit_load_name(CompilerState& st, const std::string& name, Pos pos);
size_t emit_store_name(CompilerState& st, const std::string& name, Pos pos);

// BIN_OP code of a compound assignment operator ("+=" and the like).
int64_t compound_operator_code(std::string_view op);
// BIN_OP code of a binary operator ("+", "-", ...).
int64_t binary_operator_code(std::string_view op);

// A new local slot of the current code object named "$tmp{n}".
int64_t allocate_hidden_slot(CompilerState& st);

// The statements of a List value in order, each first instruction marked
// with its statement's line; a non-list compiles nothing.
void compile_block(CompilerState& st, const AstValue& statements);
// Line of a statement for its mark: its line field, 0 and missing read as 1.
int64_t statement_line(const AstValue& statement);

// ---- Code generation --------------------------------------------------------

void compile_statement(CompilerState& st, const AstValue& statement);
void compile_expression(CompilerState& st, const AstValue& expr);
void compile_call(CompilerState& st, const AstNode& call);
// Leaves the new function value on the stack (FuncDef, Lambda, method).
void compile_function_def(CompilerState& st, const AstNode& def);
// Emits the whole class statement, the store of its name included.
void compile_class_def(CompilerState& st, const AstNode& def);
// Emits the load of a read a class body takes from its own names (a Name
// node, or a ClassDef for its base) and says true; false for any other.
bool compile_class_read(CompilerState& st, const AstNode& read, Pos pos);

}  // namespace tovik
