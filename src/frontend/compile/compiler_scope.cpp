// Scope analysis: which names each module and function body binds and
// reads, and which of them become shared cells.
//
// The first pass walks the whole tree once, recording for every body the
// names it reads and creating one scope per FuncDef, method and Lambda;
// the bindings of the tree (frontend/ast/bindings.h) then bind each name in
// its scope. The second pass resolves, innermost body first, every name a
// function reads without binding: the nearest enclosing function that binds
// it holds it as a cell, and every body on the way takes it as a free
// variable. A name that no enclosing function binds is a global. Class
// bodies have no scope: their attribute values are read in the scope around
// the class and their methods are children of that scope.
#include "frontend/compile/compiler_internal.h"

#include "frontend/ast/bindings.h"

namespace tovik {
namespace {

void analyze_each(const AstValue& list, size_t scope, ScopeTable& table) {
  if (const AstList* items = list.list_if()) {
    for (const AstValue& item : *items) analyze_expression(item, scope, table);
  }
}

void use(ScopeTable& table, size_t scope, std::string name) { table.scopes[scope].used.insert(std::move(name)); }

// The function's scope, registered as a child of `scope` and under the
// node's identity.
size_t open_function_scope(const AstNode& def, size_t scope, ScopeTable& table) {
  size_t inner = new_scope(table, CompileScope::Function, text_field(def, FieldKey::Name), scope);
  table.scopes[scope].children.push_back(inner);
  table.by_node[&def] = inner;
  return inner;
}

// A FuncDef, or a method.
void analyze_function_def(const AstNode& def, size_t scope, ScopeTable& table) {
  if (const AstList* defaults = field(def, FieldKey::Defaults).list_if()) {
    for (const AstValue& d : *defaults) {
      if (!d.is_null()) analyze_expression(d, scope, table);
    }
  }
  size_t inner = open_function_scope(def, scope, table);
  analyze_scopes(field(def, FieldKey::Body), inner, table);
}

void analyze_assign(const AstNode& node, size_t scope, ScopeTable& table) {
  if (const AstNode* target = node_field(node, FieldKey::Target)) {
    switch (target->kind) {
      case NodeKind::Name: {
        std::string id = text_field(*target, FieldKey::Id);
        const AstValue& op = field(node, FieldKey::Op);
        if (!(op.is_str() && op.as_str() == "=")) use(table, scope, std::move(id));
        break;
      }
      case NodeKind::Attr:
        analyze_expression(field(*target, FieldKey::Obj), scope, table);
        break;
      case NodeKind::Subscript:
        analyze_expression(field(*target, FieldKey::Obj), scope, table);
        analyze_expression(field(*target, FieldKey::Index), scope, table);
        break;
      default:
        break;
    }
  }
  analyze_expression(field(node, FieldKey::Value), scope, table);
}

void analyze_class_def(const AstNode& node, size_t scope, ScopeTable& table) {
  const AstValue& base = field(node, FieldKey::Base);
  if (base.is_str()) use(table, scope, base.as_str());
  const AstList* body = field(node, FieldKey::Body).list_if();
  if (!body) return;
  for (const AstValue& item : *body) {
    const AstNode* stmt = item.node_if();
    if (!stmt) continue;
    if (stmt->kind == NodeKind::Assign) {
      analyze_expression(field(*stmt, FieldKey::Value), scope, table);
    } else if (stmt->kind == NodeKind::FuncDef) {
      analyze_function_def(*stmt, scope, table);
    }
  }
}

void analyze_statement(const AstNode& node, size_t scope, ScopeTable& table) {
  switch (node.kind) {
    case NodeKind::Assign:
      analyze_assign(node, scope, table);
      break;
    case NodeKind::ExprStmt:
      analyze_expression(field(node, FieldKey::Expr), scope, table);
      break;
    case NodeKind::If:
      if (const AstList* branches = field(node, FieldKey::Branches).list_if()) {
        for (const AstValue& branch : *branches) {
          const AstList* pair = branch.list_if();
          if (!pair || pair->size() < 2) continue;
          analyze_expression((*pair)[0], scope, table);
          analyze_scopes((*pair)[1], scope, table);
        }
      }
      analyze_scopes(field(node, FieldKey::Orelse), scope, table);
      break;
    case NodeKind::While:
      analyze_expression(field(node, FieldKey::Test), scope, table);
      analyze_scopes(field(node, FieldKey::Body), scope, table);
      break;
    case NodeKind::For:
      analyze_expression(field(node, FieldKey::Iter), scope, table);
      analyze_scopes(field(node, FieldKey::Body), scope, table);
      break;
    case NodeKind::Loop:
      analyze_expression(field(node, FieldKey::Times), scope, table);
      analyze_scopes(field(node, FieldKey::Body), scope, table);
      break;
    case NodeKind::Try:
      analyze_scopes(field(node, FieldKey::Body), scope, table);
      if (const AstList* handlers = field(node, FieldKey::Handlers).list_if()) {
        for (const AstValue& h : *handlers) {
          const AstNode* handler = h.node_if();
          if (!handler || handler->kind != NodeKind::ExceptHandler) continue;
          analyze_expression(field(*handler, FieldKey::Type), scope, table);
          analyze_scopes(field(*handler, FieldKey::Body), scope, table);
        }
      }
      analyze_scopes(field(node, FieldKey::Finalbody), scope, table);
      break;
    case NodeKind::Return:
    case NodeKind::Raise:
      analyze_expression(field(node, FieldKey::Value), scope, table);
      break;
    case NodeKind::FuncDef:
      analyze_function_def(node, scope, table);
      break;
    case NodeKind::ClassDef:
      analyze_class_def(node, scope, table);
      break;
    default:  // Pass, Break, Continue, Import
      break;
  }
}

}  // namespace

size_t new_scope(ScopeTable& table, CompileScope::Kind kind, std::string name, std::optional<size_t> parent) {
  CompileScope s;
  s.kind = kind;
  s.name = std::move(name);
  s.parent = parent;
  table.scopes.push_back(std::move(s));
  return table.scopes.size() - 1;
}

void analyze_scopes(const AstValue& statements, size_t scope, ScopeTable& table) {
  const AstList* items = statements.list_if();
  if (!items) return;
  for (const AstValue& item : *items) {
    if (const AstNode* node = item.node_if()) analyze_statement(*node, scope, table);
  }
}

void analyze_expression(const AstValue& expr, size_t scope, ScopeTable& table) {
  const AstNode* node = expr.node_if();
  if (!node) return;
  const AstNode& n = *node;
  switch (n.kind) {
    case NodeKind::Name:
      use(table, scope, text_field(n, FieldKey::Id));
      break;
    case NodeKind::Call:
      analyze_expression(field(n, FieldKey::Func), scope, table);
      analyze_each(field(n, FieldKey::Args), scope, table);
      if (const AstList* keywords = field(n, FieldKey::Keywords).list_if()) {
        for (const AstValue& kw : *keywords) {
          const AstList* pair = kw.list_if();
          if (pair && pair->size() >= 2) analyze_expression((*pair)[1], scope, table);
        }
      }
      break;
    case NodeKind::Attr:
      analyze_expression(field(n, FieldKey::Obj), scope, table);
      break;
    case NodeKind::List:
      analyze_each(field(n, FieldKey::Elements), scope, table);
      break;
    case NodeKind::Dict:
      analyze_each(field(n, FieldKey::Keys), scope, table);
      analyze_each(field(n, FieldKey::Values), scope, table);
      break;
    case NodeKind::BinOp:
      analyze_expression(field(n, FieldKey::Left), scope, table);
      analyze_expression(field(n, FieldKey::Right), scope, table);
      break;
    case NodeKind::BoolOp:
      analyze_each(field(n, FieldKey::Values), scope, table);
      break;
    case NodeKind::UnaryOp:
      analyze_expression(field(n, FieldKey::Operand), scope, table);
      break;
    case NodeKind::Compare:
      analyze_expression(field(n, FieldKey::Left), scope, table);
      analyze_each(field(n, FieldKey::Comparators), scope, table);
      break;
    case NodeKind::Subscript:
      analyze_expression(field(n, FieldKey::Obj), scope, table);
      analyze_expression(field(n, FieldKey::Index), scope, table);
      break;
    case NodeKind::Slice:
      analyze_expression(field(n, FieldKey::Start), scope, table);
      analyze_expression(field(n, FieldKey::Stop), scope, table);
      analyze_expression(field(n, FieldKey::Step), scope, table);
      break;
    case NodeKind::Lambda: {
      size_t inner = open_function_scope(n, scope, table);
      if (const AstList* defaults = field(n, FieldKey::Defaults).list_if()) {
        for (const AstValue& d : *defaults) {
          if (!d.is_null()) analyze_expression(d, scope, table);
        }
      }
      analyze_scopes(field(n, FieldKey::Body), inner, table);
      break;
    }
    case NodeKind::Comprehension:
      analyze_expression(field(n, FieldKey::Iter), scope, table);
      analyze_expression(field(n, FieldKey::Elt), scope, table);
      analyze_expression(field(n, FieldKey::Key), scope, table);
      analyze_expression(field(n, FieldKey::Value), scope, table);
      analyze_expression(field(n, FieldKey::Condition), scope, table);
      break;
    default:  // Num, Str
      break;
  }
}

void bind_scope_names(const AstNode& program, ScopeTable& table) {
  // Every kind binds in its scope, an import and a class name in a function
  // included; the tree walker reads the same records (walk/lower.cpp).
  for_each_binding(program, [&](const Binding& b) {
    if (b.class_member) return;  // a class variable or method: the class keeps it
    size_t scope = 0;
    if (b.scope) {
      auto found = table.by_node.find(b.scope);
      if (found == table.by_node.end()) return;  // in no body the compiler compiles
      scope = found->second;
    }
    table.scopes[scope].locals.emplace(b.name);
  });
}

void resolve_closures(ScopeTable& table, size_t scope) {
  // Children are resolved before their parent; the list is copied because
  // resolving never adds scopes, but it does write into the table.
  const std::vector<size_t> children = table.scopes[scope].children;
  for (size_t child : children) resolve_closures(table, child);
  if (table.scopes[scope].kind == CompileScope::Module) return;

  const NameSet used = table.scopes[scope].used;
  for (const std::string& name : used) {
    if (table.scopes[scope].locals.count(name)) continue;
    std::vector<size_t> path{scope};
    std::optional<size_t> at = table.scopes[scope].parent;
    while (at) {
      const CompileScope& a = table.scopes[*at];
      if (a.locals.count(name) || a.cellvars.count(name)) break;
      path.push_back(*at);
      at = a.parent;
    }
    // Stopped at the module scope, or ran out of parents: a global.
    if (!at || table.scopes[*at].kind == CompileScope::Module) continue;
    table.scopes[*at].cellvars.insert(name);
    for (size_t s : path) table.scopes[s].freevars.insert(name);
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
