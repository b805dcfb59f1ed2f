// Statements: the debug hook's turn before each one, the dispatch on the
// kind, the control-flow statements and the loops. Assignment, definitions
// and 尝试 / 抛出 / 导入 have files of their own.
#include <cmath>

#include "builtins/native_args.h"
#include "runtime/exec_errors.h"
#include "runtime/iter.h"
#include "support/unicode.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

ExecResult normal() { return StmtOutcome{}; }

}  // namespace

void walk_release_returned_calls(Walker& w) {
  // The places stay for the next pile; what they hold goes.
  for (size_t i = 0; i < w.debug_returned_count; ++i) {
    ReturnedCall& kept = w.debug_returned_slots[i];
    kept.scope = nullptr;
    kept.function = Value();
  }
  w.debug_returned_count = 0;
}

Status walk_statement_hook(Walker& w, const Node& stmt) {
  std::unique_ptr<DebugHook> hook = std::move(w.debug_hook);
  Status st = hook->on_statement(w, stmt, w.scope);
  w.debug_hook = std::move(hook);  // whatever the hook left in the slot goes
  return st;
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

// One pass of a loop body, and what it means for the loop: keep going
// (none), or end the loop with the result.
std::optional<ExecResult> after_pass(ExecResult pass) {
  if (!pass.ok()) return pass;
  switch (pass.value().kind) {
    case StmtOutcome::Kind::Normal:
    case StmtOutcome::Kind::Continue: return std::nullopt;
    case StmtOutcome::Kind::Break: return normal();
    case StmtOutcome::Kind::Return: return pass;
  }
  return std::nullopt;
}

}  // namespace

Status walk_pick_branch(Walker& w, const IfNode& node, const Block*& chosen) {
  if (!node.has_branches) return walk_node_error(node, "If 没有 branches（AST 不是前端产的？）");
  for (const IfNode::Branch& branch : node.branches) {
    if (!branch.is_pair) return walk_node_error(node, "If.branches 的一项不是 [条件, 块]");
    bool holds;
    TVK_CHECK(walk_eval_condition(w, *branch.condition, holds));
    if (!holds) continue;
    if (!branch.block.is_list) return walk_node_error(node, "If 的块不是语句列表");
    chosen = &branch.block;
    return {};
  }
  if (node.orelse.is_list) chosen = &node.orelse;
  return {};
}

namespace {

[[gnu::noinline]] ExecResult exec_if(Walker& w, const IfNode& node) {
  const Block* chosen = nullptr;
  TVK_CHECK(walk_pick_branch(w, node, chosen));
  return chosen ? walk_run_block(w, *chosen) : normal();
}

[[gnu::noinline]] ExecResult exec_while(Walker& w, const WhileNode& node) {
  if (!node.test) return walk_missing_field_error(node, "test");
  if (!node.body.is_list) return walk_not_a_block_error(node, "body");
  for (;;) {
    bool holds;
    TVK_CHECK(walk_eval_condition(w, *node.test, holds));
    if (!holds) return normal();
    if (std::optional<ExecResult> end = after_pass(walk_run_block(w, node.body))) return std::move(*end);
  }
}

[[gnu::noinline]] ExecResult exec_for(Walker& w, const ForNode& node) {
  if (!node.iter) return walk_missing_field_error(node, "iter");
  bool counted = false;
  Value iterable = TVK_TRY(walk_eval_iterable(w, *node.iter, counted));
  if (!node.target) return walk_missing_field_error(node, "target");
  if (!node.body.is_list) return walk_not_a_block_error(node, "body");
  const Value iterator = TVK_TRY(walk_iterate(w, node, std::move(iterable), counted));
  for (;;) {
    std::optional<Value> item = TVK_TRY(advance_iterator(iterator));
    if (!item) return normal();
    TVK_CHECK(walk_assign_target(w, *node.target, std::move(*item)));
    if (std::optional<ExecResult> end = after_pass(walk_run_block(w, node.body))) return std::move(*end);
  }
}

[[gnu::noinline]] ExecResult exec_loop(Walker& w, const LoopNode& node) {
  if (!node.times) return walk_missing_field_error(node, "times");
  const Value times = TVK_TRY(walk_eval(w, *node.times));
  const i128 count = TVK_TRY(loop_count(times));
  if (!node.body.is_list) return walk_not_a_block_error(node, "body");
  for (i128 pass = 0; pass < count; ++pass)
    if (std::optional<ExecResult> end = after_pass(walk_run_block(w, node.body))) return std::move(*end);
  return normal();
}

// ExprStmt and Return: their errors are the expression's, placed there.
[[gnu::noinline]] ExecResult exec_expr_stmt(Walker& w, const ExprStmtNode& node) {
  if (!node.expr) return walk_missing_field_error(node, "expr");
  Value v = TVK_TRY(walk_eval(w, *node.expr));
  if (!w.function_locals) w.last_value = std::move(v);
  return normal();
}

[[gnu::always_inline]] inline ExecResult exec_return(Walker& w, const ReturnNode& node) {
  StmtOutcome out;
  out.kind = StmtOutcome::Kind::Return;
  out.origin = &node;
  if (node.value) {
    const Value* quick = walk_quick_operand(w, *node.value);
    out.value = quick ? *quick : TVK_TRY(walk_eval_operand(w, *node.value));
  }
  return out;
}

// Every kind is_statement_kind (nodes.h) names, and only those.
[[gnu::always_inline]] inline ExecResult exec_placed(Walker& w, const Node& stmt) {
  switch (stmt.kind) {
    case NodeKind::ExprStmt: return exec_expr_stmt(w, static_cast<const ExprStmtNode&>(stmt));
    case NodeKind::Return: return exec_return(w, static_cast<const ReturnNode&>(stmt));
    case NodeKind::Assign: return walk_exec_assign(w, static_cast<const AssignNode&>(stmt));
    case NodeKind::If: return exec_if(w, static_cast<const IfNode&>(stmt));
    case NodeKind::While: return exec_while(w, static_cast<const WhileNode&>(stmt));
    case NodeKind::For: return exec_for(w, static_cast<const ForNode&>(stmt));
    case NodeKind::Loop: return exec_loop(w, static_cast<const LoopNode&>(stmt));
    case NodeKind::Pass: return normal();
    case NodeKind::Break:
    case NodeKind::Continue: {
      StmtOutcome out;
      out.kind = stmt.kind == NodeKind::Break ? StmtOutcome::Kind::Break : StmtOutcome::Kind::Continue;
      out.origin = &stmt;
      return out;
    }
    case NodeKind::FuncDef: return walk_exec_func_def(w, static_cast<const FuncDefNode&>(stmt));
    case NodeKind::ClassDef: return walk_exec_class_def(w, static_cast<const ClassDefNode&>(stmt));
    case NodeKind::Try: return walk_exec_try(w, static_cast<const TryNode&>(stmt));
    case NodeKind::Raise: return walk_exec_raise(w, static_cast<const RaiseNode&>(stmt));
    case NodeKind::Import: return walk_exec_import(w, static_cast<const ImportNode&>(stmt));
    default: return walk_not_implemented_error(stmt, stmt.kind_text());
  }
}

}  // namespace

void walk_statement_failed(Walker& w, const Node& stmt, RunError& error) {
  // An expression statement's and a 返回's errors are their expression's.
  if (stmt.kind != NodeKind::ExprStmt && stmt.kind != NodeKind::Return) walk_place_error(error, stmt);
  if (w.debug_hook && error.kind != kDebugQuitKind) {
    std::unique_ptr<DebugHook> hook = std::move(w.debug_hook);
    hook->on_statement_failed(w, error);
    w.debug_hook = std::move(hook);
  }
}

ExecResult walk_exec_statement(Walker& w, const Node& stmt) {
  if (w.debug_hook && !walk_statement_passes(w, stmt)) [[unlikely]] {
    Status turn = walk_statement_stop(w, stmt);
    if (!turn.ok()) return turn.take_error();
  }
  ExecResult r = exec_placed(w, stmt);
  if (!r.ok()) [[unlikely]]
    walk_statement_failed(w, stmt, r.error());
  return r;
}

BodyExit walk_run_body_statement(Walker& w, const Node& stmt, RunResult& result) {
  return walk_body_statement(w, stmt, result);
}

BodyExit walk_run_other_statement(Walker& w, const Node& stmt, RunResult& result) {
  ExecResult r = exec_placed(w, stmt);
  if (!r.ok()) [[unlikely]] {
    walk_statement_failed(w, stmt, r.error());
    result = r.take_error();
    return BodyExit::Ended;
  }
  StmtOutcome& out = r.value();
  switch (out.kind) {
    case StmtOutcome::Kind::Normal: return BodyExit::Next;
    case StmtOutcome::Kind::Return: result = std::move(out.value); return BodyExit::Ended;
    case StmtOutcome::Kind::Break:
    case StmtOutcome::Kind::Continue: result = walk_loop_control_error(out); return BodyExit::Stray;
  }
  return BodyExit::Next;
}

Status walk_item_turn(Walker& w, const Node& comprehension) {
  if (w.output_lost) return walk_output_lost_error(w, comprehension);
  const std::atomic<bool>* requests = w.debug_gate.requests;
  if (!requests || !requests->load(std::memory_order_relaxed)) return {};
  std::unique_ptr<DebugHook> hook = std::move(w.debug_hook);
  Status st = hook->on_item(w, comprehension, w.scope);
  w.debug_hook = std::move(hook);
  return st;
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

ExecResult walk_run_block(Walker& w, const Block& block) {
  for (const Node* stmt : block.stmts) {
    ExecResult r = walk_exec_statement(w, *stmt);
    if (!r.ok() || r.value().kind != StmtOutcome::Kind::Normal) return r;
  }
  return normal();
}

ErrorBox walk_loop_control_error(const StmtOutcome& outcome) {
  ErrorBox e = boxed_error(no_loop_error);
  if (outcome.origin) walk_place_error(*e, *outcome.origin);
  return e;
}

}  // namespace tovik
