// Statements: the debug hook's turn before each one, the dispatch on the
// kind, the control-flow statements and the loops. Assignment, definitions
// and 尝试 / 抛出 / 导入 have files of their own.
#include <cmath>

#include "builtins/native_args.h"
#include "runtime/exec_errors.h"
#include "runtime/iter.h"
#include "support/text/unicode.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

// The hook out of its slot while one of its operations runs, so statements
// it causes to run are not reported to it, and back in it however the
// operation ends (whatever the hook left in the slot goes): an allocation
// the hook's own work fails in goes the way of the program's, and the hook
// must still be there to hear of it (on_out_of_memory).
class HookTurn {
 public:
  explicit HookTurn(Walker& w) noexcept : w_(w), hook_(std::move(w.debug_hook)) {}
  ~HookTurn() { w_.debug_hook = std::move(hook_); }
  HookTurn(const HookTurn&) = delete;
  HookTurn& operator=(const HookTurn&) = delete;
  DebugHook* operator->() const noexcept { return hook_.get(); }

 private:
  Walker& w_;
  std::unique_ptr<DebugHook> hook_;
};

}  // namespace

Status walk_statement_hook(Walker& w, const Node& stmt) {
  HookTurn hook(w);
  return hook->on_statement(w, stmt, w.scope);
}

ErrorBox walk_output_lost_error(const Walker& w, const Node& at) {
  ErrorBox e = boxed_error([&] { return output_write_error(w.output_lost); });
  e->line = at.line;
  e->col = at.col;
  return e;
}

namespace {

// The passes of a 循环: a number of any kind the count can be read from.
Result<i128> loop_count(const Value& v) {
  switch (v.tag()) {
    case Tag::Bool: return i128{v.as_bool() ? 1 : 0};
    case Tag::Int: return v.as_int();
    case Tag::Float:
      if (std::isfinite(v.as_float())) return saturating_f64_to_i128(v.as_float());
      break;
    case Tag::Text:
      if (std::optional<i128> n = parse_i128_text(trim_white_space(v.as_text()))) return *n;
      break;
    default: break;
  }
  return boxed_error([&] { return loop_count_error(v); });
}

Status pick_branch(Walker& w, const IfNode& node, const Block*& chosen) {
  if (!node.has_branches) return walk_node_error(node, "If 没有 branches（AST 不是前端产的？）");
  for (const IfNode::Branch& branch : node.branches) {
    if (!branch.is_pair) return walk_node_error(node, "If.branches 的一项不是 [条件, 块]");
    bool holds;
    if (!walk_quick_condition(w, *branch.condition, holds)) TVK_CHECK(walk_eval_condition(w, *branch.condition, holds));
    if (!holds) continue;
    if (!branch.block.is_list) return walk_node_error(node, "If 的块不是语句列表");
    chosen = &branch.block;
    return {};
  }
  if (node.orelse.is_list) chosen = &node.orelse;
  return {};
}

}  // namespace

const Block* walk_pick_branch(Walker& w, const IfNode& node, RunResult& result) {
  const Block* chosen = nullptr;
  Status picked = pick_branch(w, node, chosen);
  if (!picked.ok()) [[unlikely]] {
    walk_statement_failed(w, node, picked.error());
    result = picked.take_error();
    return nullptr;
  }
  return chosen;
}

bool walk_statement_turn(Walker& w, const Node& stmt, RunResult& result) {
  Status turn = w.output_lost ? Status(walk_output_lost_error(w, stmt)) : walk_statement_hook(w, stmt);
  if (turn.ok()) return true;
  result = turn.take_error();
  return false;
}

namespace {

// ExprStmt: its errors are the expression's, placed there.
Status exec_expr_stmt(Walker& w, const ExprStmtNode& node) {
  if (!node.expr) return walk_missing_field_error(node, "expr");
  Value v = TVK_TRY(walk_eval(w, *node.expr));
  if (!w.function_locals) w.last_value = std::move(v);
  return {};
}

// The statements walk_statement leaves to walk_run_other_statement; with
// its cases, every kind is_statement_kind (nodes.h) names, and only those.
Status exec_other(Walker& w, const Node& stmt) {
  switch (stmt.kind) {
    case NodeKind::ExprStmt: return exec_expr_stmt(w, static_cast<const ExprStmtNode&>(stmt));
    case NodeKind::Assign: return walk_exec_assign(w, static_cast<const AssignNode&>(stmt));
    case NodeKind::Pass: return {};
    case NodeKind::FuncDef: return walk_exec_func_def(w, static_cast<const FuncDefNode&>(stmt));
    case NodeKind::ClassDef: return walk_exec_class_def(w, static_cast<const ClassDefNode&>(stmt));
    case NodeKind::Raise: return walk_exec_raise(w, static_cast<const RaiseNode&>(stmt));
    case NodeKind::Import: return walk_exec_import(w, static_cast<const ImportNode&>(stmt));
    default: return walk_not_implemented_error(stmt, stmt.kind_text());
  }
}

}  // namespace

StmtExit walk_run_while(Walker& w, const WhileNode& node, RunResult& result) {
  return walk_while_here(w, node, result);
}

Value walk_for_iterator(Walker& w, const ForNode& node, RunResult& result) {
  const auto fail = [&](ErrorBox error) {
    walk_fail_statement(w, node, std::move(error), result);
    return Value();
  };
  if (!node.iter) return fail(walk_missing_field_error(node, "iter"));
  if (!node.constant_run.empty()) [[unlikely]] {
    // Its literals evaluate to the run's values, and nothing sees the list.
    if (!node.target) return fail(walk_missing_field_error(node, "target"));
    if (!node.body.is_list) return fail(walk_not_a_block_error(node, "body"));
    return Value::constant_run_cursor(node.constant_run.data());
  }
  bool counted = false;
  RunResult iterable = walk_eval_iterable(w, *node.iter, counted);
  if (!iterable.ok()) return fail(iterable.take_error());
  if (!node.target) return fail(walk_missing_field_error(node, "target"));
  if (!node.body.is_list) return fail(walk_not_a_block_error(node, "body"));
  RunResult iterator = walk_iterate(w, node, iterable.take(), counted);
  if (!iterator.ok()) return fail(iterator.take_error());
  return iterator.take();
}

namespace {

// The next item of a constant run's cursor, as advance_iterator gives one.
Result<std::optional<Value>> next_constant(Value& cursor) noexcept {
  const Value* item = cursor.take_constant_run_item();
  return item ? std::optional<Value>(*item) : std::optional<Value>();
}

[[gnu::always_inline]] inline int next_for_item(Walker& w, const ForNode& node, Value& iterator,
                                                RunResult& result) {
  Result<std::optional<Value>> item =
      iterator.is_constant_run_cursor() ? next_constant(iterator) : advance_iterator(iterator);
  if (!item.ok()) [[unlikely]] {
    walk_fail_statement(w, node, item.take_error(), result);
    return -1;
  }
  if (!item.value()) return 0;
  Status bound = walk_assign_target(w, *node.target, std::move(*item.value()));
  if (!bound.ok()) [[unlikely]] {
    walk_fail_statement(w, node, bound.take_error(), result);
    return -1;
  }
  return 1;
}

}  // namespace

int walk_for_next(Walker& w, const ForNode& node, Value& iterator, RunResult& result) {
  if (w.debug_hook) [[unlikely]]
    w.post_mortem.statement_resumes(node);
  return next_for_item(w, node, iterator, result);
}

// A 遍历 in a frame of its own takes its items there, a call fewer an item.
StmtExit walk_run_for(Walker& w, const ForNode& node, RunResult& result) {
  return walk_for_here(w, node, result, [](Walker& walker, const ForNode& loop, Value& iterator, RunResult& out) {
    if (walker.debug_hook) [[unlikely]]
      walker.post_mortem.loop_resumes(loop);
    return next_for_item(walker, loop, iterator, out);
  });
}

StmtExit walk_run_loop(Walker& w, const LoopNode& node, RunResult& result) {
  return walk_loop_here(w, node, result);
}

i128 walk_loop_count(Walker& w, const LoopNode& node, RunResult& result) {
  const auto fail = [&](ErrorBox error) {
    walk_fail_statement(w, node, std::move(error), result);
    return i128{-1};
  };
  if (!node.times) return fail(walk_missing_field_error(node, "times"));
  RunResult times = walk_eval(w, *node.times);
  if (!times.ok()) return fail(times.take_error());
  Result<i128> count = loop_count(times.value());
  if (!count.ok()) return fail(count.take_error());
  if (!node.body.is_list) return fail(walk_not_a_block_error(node, "body"));
  return std::max<i128>(count.value(), 0);
}

int walk_while_condition(Walker& w, const WhileNode& node, RunResult& result) {
  bool holds;
  Status st = walk_eval_condition(w, *node.test, holds);
  if (!st.ok()) [[unlikely]] {
    walk_fail_statement(w, node, st.take_error(), result);
    return -1;
  }
  return holds ? 1 : 0;
}

StmtExit walk_fail_statement(Walker& w, const Node& stmt, ErrorBox error, RunResult& result) {
  walk_statement_failed(w, stmt, *error);
  result = std::move(error);
  return StmtExit::Ended;
}

void walk_statement_failed(Walker& w, const Node& stmt, RunError& error) {
  // An expression statement's and a 返回's errors are their expression's.
  if (stmt.kind != NodeKind::ExprStmt && stmt.kind != NodeKind::Return) walk_place_error(error, stmt);
  if (w.debug_hook && error.kind != kDebugQuitKind) HookTurn(w)->on_statement_failed(w, error);
}

StmtExit walk_run_statement(Walker& w, const Node& stmt, RunResult& result) {
  return walk_statement(w, stmt, result);
}

StmtExit walk_run_block(Walker& w, const Block& block, RunResult& result) {
  for (const Node* stmt : block.stmts)
    if (const StmtExit exit = walk_statement(w, *stmt, result); exit != StmtExit::Next) return exit;
  return StmtExit::Next;
}

StmtExit walk_run_other_statement(Walker& w, const Node& stmt, RunResult& result) {
  if (stmt.kind == NodeKind::Break || stmt.kind == NodeKind::Continue) {
    w.loop_control_at = &stmt;
    return stmt.kind == NodeKind::Break ? StmtExit::Break : StmtExit::Continue;
  }
  Status done = exec_other(w, stmt);
  if (!done.ok()) [[unlikely]] {
    walk_statement_failed(w, stmt, done.error());
    result = done.take_error();
    return StmtExit::Ended;
  }
  return StmtExit::Next;
}

Status walk_item_turn(Walker& w, const Node& comprehension) {
  if (w.output_lost) return walk_output_lost_error(w, comprehension);
  const std::atomic<bool>* requests = w.debug_gate.requests;
  if (!requests || !requests->load(std::memory_order_relaxed)) return {};
  HookTurn hook(w);
  return hook->on_item(w, comprehension, w.scope);
}

void walk_note_output_lost(Walker& w, int err) {
  w.output_lost = err;
  // The check sits behind the hook's slot, which every statement tests
  // already; a walker without a hook gets one that is never called.
  struct NoHook final : DebugHook {
    Status on_statement(Walker&, const Node&, const Ref<WalkScope>&) override { return {}; }
  };
  if (!w.debug_hook) w.debug_hook = std::make_unique<NoHook>();
}

ErrorBox walk_loop_control_error(const Walker& w) {
  ErrorBox e = boxed_error(no_loop_error);
  if (w.loop_control_at) walk_place_error(*e, *w.loop_control_at);
  return e;
}

}  // namespace tovik
