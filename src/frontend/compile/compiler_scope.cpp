// Scope analysis: which names each module and function body binds and
// reads, and which of them become shared cells.
//
// The first pass is the one walk of names (frontend/ast/name_walk.h): it
// opens one scope per FuncDef, method and Lambda, binds each name in its
// scope and notes each read for the body it is read in. The second pass
// resolves, innermost body first, every name a function reads without
// binding: the nearest enclosing function that binds it
// (frontend/ast/scope_chain.h, which the walker asks too) holds it as a
// cell, and every body on the way takes it as a free variable. A name that
// no enclosing function binds is a global.
//
// Class bodies have no scope: their attribute values are computed in the
// scope around the class and their methods are children of that scope. A
// read the walk gives to a class (a name its body bound before) reads the
// class's hidden variable of that name instead (class_hidden_name): a slot
// of the code around the class, or, where a conditional expression's
// function reads it, a cell of that code, which the module's code may hold
// too.
#include "frontend/compile/compiler_internal.h"

#include "frontend/ast/name_walk.h"
#include "frontend/ast/scope_chain.h"

namespace tovik {
namespace {

void use(ScopeTable& table, size_t scope, std::string name) { table.scopes[scope].used.insert(std::move(name)); }

}  // namespace

std::string class_hidden_name(const AstNode& def, std::string_view name) {
  std::string hidden(1, '$');
  hidden.append(text_field(def, FieldKey::Name)).append(1, '.').append(name);
  return hidden;
}

size_t new_scope(ScopeTable& table, CompileScope::Kind kind, std::string name, std::optional<size_t> parent) {
  CompileScope s;
  s.kind = kind;
  s.name = std::move(name);
  s.parent = parent;
  table.scopes.push_back(std::move(s));
  return table.scopes.size() - 1;
}

void analyze_names(const AstNode& program, ScopeTable& table) {
  auto scope_of = [&](const AstNode* node) -> std::optional<size_t> {
    if (!node) return 0;
    auto found = table.by_node.find(node);
    if (found == table.by_node.end()) return std::nullopt;
    return found->second;
  };
  std::unordered_map<const AstNode*, size_t> class_scope;  // ClassDef -> the scope its statement runs in
  for_each_name_in<AstBindingView>(
      program,
      [&](const AstNode& def, const AstNode* around) {
        const std::optional<size_t> parent = scope_of(around);
        if (!parent) return;
        const size_t inner = new_scope(table, CompileScope::Function, text_field(def, FieldKey::Name), *parent);
        table.scopes[*parent].children.push_back(inner);
        table.by_node[&def] = inner;
      },
      [&](const Binding& b) {
        const std::optional<size_t> scope = scope_of(b.scope);
        if (!scope) return;
        if (b.kind == BindingKind::Class) class_scope[b.site] = *scope;
        // Every kind binds in its scope, an import and a class name in a
        // function included; a class variable or method is its class's.
        if (!b.class_member) table.scopes[*scope].locals.emplace(b.name);
      },
      [&](const NameRead& r) {
        const std::optional<size_t> scope = scope_of(r.scope);
        if (!scope) return;
        if (!r.own_class) return use(table, *scope, std::string(r.name));
        std::string hidden = class_hidden_name(*r.own_class, r.name);
        table.class_reads.emplace(r.at, hidden);
        table.class_kept[r.own_class].emplace(r.name);
        auto holder = class_scope.find(r.own_class);
        if (holder == class_scope.end() || holder->second == *scope) return;
        // A conditional expression's function reads it: a cell of the code
        // around the class, passed in as every free name is.
        table.scopes[holder->second].class_cells.insert(hidden);
        use(table, *scope, std::move(hidden));
      });
}

void resolve_closures(ScopeTable& table, size_t scope) {
  // Children are resolved before their parent; the list is copied because
  // resolving never adds scopes, but it does write into the table.
  const std::vector<size_t> children = table.scopes[scope].children;
  for (size_t child : children) resolve_closures(table, child);
  if (table.scopes[scope].kind == CompileScope::Module) return;

  const ScopeChain chain{table};
  const NameSet used = table.scopes[scope].used;
  for (const std::string& name : used) {
    if (table.scopes[scope].locals.count(name)) continue;
    const std::optional<BinderAround<size_t>> binder = nearest_binder_around(chain, scope, name);
    // Bound by no body around, or by the module as a name of its own: a
    // global.
    if (!binder) continue;
    CompileScope& holder = table.scopes[binder->body];
    if (holder.kind == CompileScope::Module && !holder.class_cells.count(name)) continue;
    holder.cellvars.insert(name);
    // The read's body and every one between it and the holder pass it in.
    std::optional<size_t> at = scope;
    for (uint32_t step = 0; step < binder->depth; ++step, at = table.scopes[*at].parent)
      table.scopes[*at].freevars.insert(name);
  }
}

int64_t scope_cell_index(const CompileScope& scope, std::string_view name) {
  int64_t i = 0;
  for (const std::string& c : scope.cellvars) {
    if (c == name) return i;
    ++i;
  }
  for (const std::string& f : scope.freevars) {
    if (f == name) return i;
    ++i;
  }
  return static_cast<int64_t>(scope.cellvars.size());
}

}  // namespace tovik
