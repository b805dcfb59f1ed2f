// Function and class definitions: function values that capture the scope
// they are defined in, and classes built from what their body binds.
#include <atomic>
#include <new>

#include "runtime/attr.h"
#include "runtime/exec_errors.h"
#include "walk/exec.h"
#include "walk/function.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

uint64_t next_walk_function_id() noexcept {
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// The name a class variable or a method binds in its class, and the table
// it went to; none for any other item.
std::pair<Symbol, WalkScope*> class_item_binding(const Node& stmt, WalkScope& members, WalkScope& methods) {
  if (stmt.kind == NodeKind::Assign) {
    const Node* target = static_cast<const AssignNode&>(stmt).target;
    if (target && target->kind == NodeKind::Name) return {static_cast<const NameNode*>(target)->name, &members};
  } else if (stmt.kind == NodeKind::FuncDef) {
    return {static_cast<const FuncDefNode&>(stmt).name, &methods};
  }
  return {nullptr, nullptr};
}

// Runs a class body as the machine runs it inline: in the scope around the
// class, so a comprehension's variable binds there and its methods capture
// it. Only the name an item of the body binds goes to the class's tables,
// and to the names the body's expressions read from then on before those
// around the class (frontend/ast/name_walk.h says which reads those are). A
// 返回 there is ignored, a 中断 or 继续 refused.
Status run_class_body(Walker& w, const ClassDefNode& node, WalkScope& members, WalkScope& methods,
                      const ClassBodyRun& run) {
  if (!node.body.is_list) return walk_not_a_block_error(node, "body");
  for (const Node* stmt : node.body.stmts) {
    w.class_member_stmt = stmt;
    w.class_members = &members;
    w.class_methods = &methods;
    w.class_body = &run;
    RunResult result = Value();
    const StmtExit exit = walk_run_statement(w, *stmt, result);
    if (exit == StmtExit::Break || exit == StmtExit::Continue) return walk_loop_control_error(w);
    if (!result.ok()) return result.take_error();
    const auto [name, table] = class_item_binding(*stmt, members, methods);
    if (const Value* bound = table ? table->find_own(name) : nullptr) run.names->store(name, *bound);
  }
  return {};
}

}  // namespace

RunResult walk_make_function(Walker& w, const Node& node, const FunctionShape& shape, std::string name) {
  auto* def = new WalkFunctionDef();
  Ref<Object> keep(def);
  def->tree = Ref<WalkTree>(w.tree);
  def->shape = &shape;
  def->defaults.resize(shape.params.size());
  for (size_t i = 0; i < shape.defaults.size(); ++i) {
    if (!shape.defaults[i]) continue;
    Value v = TVK_TRY(walk_eval(w, *shape.defaults[i]));
    if (i < def->defaults.size()) def->defaults[i] = std::move(v);
  }
  if (!shape.body.is_list) return walk_not_a_block_error(node, "body");

  auto* fn = new WalkFunctionObject();
  Value result = Value::object(Tag::WalkFunction, fn);
  fn->id = next_walk_function_id();
  fn->definition = keep;
  w.scope->join_current_heap();  // the scope and the function may now hold each other
  fn->scope = w.scope;
  fn->name = std::move(name);
  return result;
}

Status walk_exec_func_def(Walker& w, const FuncDefNode& node) {
  if (!node.has_name) return walk_missing_field_error(node, "name");
  Value fn = TVK_TRY(walk_make_function(w, node, node.shape, node.shape.name));
  // A method goes to its class's table.
  WalkScope& into = &node == w.class_member_stmt ? *w.class_methods : *w.scope;
  into.store(node.name, std::move(fn));
  return {};
}

Status walk_exec_class_def(Walker& w, const ClassDefNode& node) {
  if (!node.has_name) return walk_missing_field_error(node, "name");
  Value base_value;
  if (node.base_name) {
    // Read as a name is read: a local or an enclosing function's name not
    // bound yet fails as such.
    const NameNode& base_name = *node.base_name;
    const Value* found = walk_name_value(w, base_name);
    if (!found) {
      if (walk_name_is_scoped(w, base_name)) return walk_eval(w, base_name).take_error();
      return walk_unknown_base_error(*base_name.name);
    }
    base_value = *found;
  }

  Ref<WalkScope> members = Ref<WalkScope>::make(), methods = Ref<WalkScope>::make(), names = Ref<WalkScope>::make();
  const Node* saved_stmt = w.class_member_stmt;
  WalkScope* saved_members = w.class_members;
  WalkScope* saved_methods = w.class_methods;
  const ClassBodyRun* saved_body = w.class_body;
  const ClassBodyRun run{names.get(), w.call_depth, saved_body};
  const auto put_back = [&] {
    w.class_member_stmt = saved_stmt;
    w.class_members = saved_members;
    w.class_methods = saved_methods;
    w.class_body = saved_body;
  };
  Status body;
  try {
    body = run_class_body(w, node, *members, *methods, run);
  } catch (const std::bad_alloc&) {
    // A debugger hears of it while the body's names still stand; then the
    // walker is put back, for the 最终 parts the failure runs on its way
    // out.
    walk_note_out_of_memory(w);
    put_back();
    throw;
  }
  put_back();

  std::vector<WalkScope::Entry> attributes = members->take_entries();
  std::vector<WalkScope::Entry> defined = methods->take_entries();
  names->take_entries();
  if (!body.ok()) return body.take_error();
  if (w.debug_hook) [[unlikely]]
    w.post_mortem.statement_resumes(node);
  Ref<ClassObject> base;
  if (node.base_name) {
    TVK_CHECK(check_class_base(base_value));
    base = Ref<ClassObject>(&base_value.as_class());
  }

  auto* cls = new ClassObject();
  Value result = Value::object(Tag::Class, cls);
  cls->name = *node.name;
  cls->attributes = Ref<AttributeTable>::make();
  if (base) {
    cls->methods = base->methods;
    if (base->attributes) cls->attributes->map = base->attributes->map;
    cls->ancestor_ids = base->ancestor_ids;
    cls->ancestor_ids.push_back(base->id);
    cls->base = base;
  }
  // As the machine builds a class: its methods first, then its class
  // variables set on it.
  for (WalkScope::Entry& e : defined) cls->methods.set(*e.name, std::move(e.value));
  for (WalkScope::Entry& e : attributes) cls->attributes->map.set(*e.name, std::move(e.value));
  cls->id = next_object_id();
  w.scope->store(node.name, std::move(result));
  return {};
}

}  // namespace tovik
