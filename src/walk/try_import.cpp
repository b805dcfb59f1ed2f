// 尝试 … 捕获 … 为 … 最终, 抛出 and 导入.
#include "runtime/exec_errors.h"
#include "stdlib/mod.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

// The handler that takes the error, its body run: what the 尝试 holds
// until its 最终 part has run. None when no handler takes the error.
std::optional<ExecResult> handle(Walker& w, const TryNode& node, const RunError& error) {
  const Value caught = exception_value_from_error(error);
  for (const HandlerNode* h : node.handlers) {
    if (h->is_object && h->type) {
      RunResult type = walk_eval(w, *h->type);
      if (!type.ok()) return ExecResult(type.take_error());
      Result<bool> matches = catch_clause_matches(caught, type.value());
      if (!matches.ok()) {
        walk_place_error(matches.error(), *h);
        return ExecResult(matches.take_error());
      }
      if (!matches.value()) continue;
    }
    if (h->name) w.scope->store(h->name, caught);
    if (!h->body.is_list) return ExecResult(walk_not_a_block_error(*h, "body"));
    return walk_run_block(w, h->body);
  }
  return std::nullopt;
}

// Counts a try statement running (Walker::tries_running) for as long as it
// runs, whichever way it ends.
class TryRunning {
 public:
  explicit TryRunning(Walker& w) : w_(w) { ++w.tries_running; }
  ~TryRunning() { --w_.tries_running; }
  TryRunning(const TryRunning&) = delete;
  TryRunning& operator=(const TryRunning&) = delete;

 private:
  Walker& w_;
};

ExecResult run_try(Walker& w, const TryNode& node) {
  TryRunning running(w);
  ExecResult pending = walk_run_block(w, node.body);
  // The debugger's quit passes every handler.
  if (!pending.ok() && pending.error().kind != kDebugQuitKind) {
    if (std::optional<ExecResult> handled = handle(w, node, pending.error())) pending = std::move(*handled);
  }
  if (node.finalbody.is_list && !node.finalbody.stmts.empty()) {
    ExecResult final_part = walk_run_block(w, node.finalbody);
    if (!final_part.ok() || final_part.value().kind != StmtOutcome::Kind::Normal) return final_part;
  }
  return pending;
}

// What a part of a 尝试 that ran as a block ended with, as a function
// body's statement ends: Next for Normal, Ended with the value of a 返回 or
// with the error, Stray with the error for a 中断 or 继续 that no loop of
// the function takes.
BodyExit body_exit_of(ExecResult part, RunResult& result) {
  if (!part.ok()) {
    result = part.take_error();
    return BodyExit::Ended;
  }
  StmtOutcome& out = part.value();
  switch (out.kind) {
    case StmtOutcome::Kind::Normal: break;
    case StmtOutcome::Kind::Return: result = std::move(out.value); return BodyExit::Ended;
    case StmtOutcome::Kind::Break:
    case StmtOutcome::Kind::Continue: result = walk_loop_control_error(out); return BodyExit::Stray;
  }
  // A handler that ends normally leaves nothing pending: the function goes on.
  result = Value();
  return BodyExit::Next;
}

// The handlers and the 最终 part, once the body's statements ended with
// `exit`: out of the frame that stays open while the body runs.
[[gnu::noinline]] BodyExit finish_body_try(Walker& w, const TryNode& node, BodyExit exit, RunResult& result) {
  // An error goes to the handlers; a stray 中断 or 继续 is an outcome on
  // its way out, and the debugger's quit passes every handler.
  if (exit == BodyExit::Ended && !result.ok() && result.error().kind != kDebugQuitKind) {
    if (std::optional<ExecResult> handled = handle(w, node, result.error()))
      exit = body_exit_of(std::move(*handled), result);
  }
  if (node.finalbody.is_list && !node.finalbody.stmts.empty()) {
    ExecResult final_part = walk_run_block(w, node.finalbody);
    if (!final_part.ok() || final_part.value().kind != StmtOutcome::Kind::Normal)
      exit = body_exit_of(std::move(final_part), result);
  }
  return exit;
}

// The 尝试's parts, its body's statements run as the function body's own.
[[gnu::always_inline]] inline BodyExit run_body_try(Walker& w, const TryNode& node, RunResult& result) {
  TryRunning running(w);
  BodyExit exit = BodyExit::Next;
  for (const Node* stmt : node.body.stmts)
    if ((exit = walk_body_statement(w, *stmt, result)) != BodyExit::Next) break;
  if ((exit == BodyExit::Ended && !result.ok()) || !node.finalbody.stmts.empty())
    exit = finish_body_try(w, node, exit, result);
  return exit;
}

}  // namespace

BodyExit walk_run_body_try(Walker& w, const TryNode& node, RunResult& result) {
  if (!node.body.is_list) {
    result = walk_not_a_block_error(node, "body");
    walk_statement_failed(w, node, result.error());
    return BodyExit::Ended;
  }
  const BodyExit exit = run_body_try(w, node, result);
  if (exit == BodyExit::Ended && !result.ok()) [[unlikely]] {
    // The error leaves the last try statement: nothing can take it now.
    if (w.tries_running == 0) walk_complete_traceback(w, result.error());
    walk_statement_failed(w, node, result.error());
  }
  return exit;
}

ExecResult walk_exec_try(Walker& w, const TryNode& node) {
  if (!node.body.is_list) return walk_not_a_block_error(node, "body");
  ExecResult result = run_try(w, node);
  // The error leaves the last try statement: nothing can take it now.
  if (!result.ok() && w.tries_running == 0) [[unlikely]]
    walk_complete_traceback(w, result.error());
  return result;
}

ExecResult walk_exec_raise(Walker& w, const RaiseNode& node) {
  if (!node.value) return walk_raise_without_value_error();
  Value raised = TVK_TRY(walk_eval(w, *node.value));
  return run_error_from_raised_value(std::move(raised));
}

ExecResult walk_exec_import(Walker& w, const ImportNode& node) {
  if (!node.has_name) return walk_missing_field_error(node, "name");
  if (node.foreign) return boxed_error([&] { return foreign_import_error(node.name); });
  Value module = TVK_TRY(load_stdlib_module(node.name));
  w.scope->store(node.bind_as, std::move(module));
  return StmtOutcome{};
}

}  // namespace tovik
