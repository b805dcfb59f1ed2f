// 尝试 … 捕获 … 为 … 最终, 抛出 and 导入.
#include <new>
#include <optional>

#include "runtime/exec_errors.h"
#include "stdlib/mod.h"
#include "walk/exec.h"
#include "walk/post_mortem.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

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

// Where the walker stood when a try statement with a 最终 part started, as
// far as a failed allocation leaves it elsewhere: each call the statement
// made puts the walker back on the failure's way out, but for its scope
// (the frame of such a call held the statement's scope, and went with the
// failure: it is held here) and the count of calls back open. The
// statement puts those back before its 最终 part runs.
class TryStart {
 public:
  explicit TryStart(const Walker& w) noexcept : scope_(w.scope.get()), callback_depth_(w.callback_depth) {
    if (scope_) retain(scope_);
  }
  ~TryStart() {
    if (scope_) release(scope_);
  }
  TryStart(const TryStart&) = delete;
  TryStart& operator=(const TryStart&) = delete;

  void put_back(Walker& w) const noexcept {
    w.scope = Ref<WalkScope>(scope_);
    w.callback_depth = callback_depth_;
  }

 private:
  WalkScope* scope_;
  size_t callback_depth_;
};

// The handler that takes the error in `result`, its body run: how the
// handler ended, as a statement ends; none when no handler takes it, the
// error left in `result` as it was. A handler's type is read once the body
// has failed: a failure to read or match it ends the statement in the
// error's place (`place` says where it stands).
std::optional<StmtExit> handle(Walker& w, const TryNode& node, RunResult& result, TryFailurePlace& place) {
  const Value caught = exception_value_from_error(result.error());
  for (const HandlerNode* h : node.handlers) {
    if (h->is_object && h->type) {
      place.before_handler_type(*h);
      const auto fail = [&](ErrorBox error) {
        place.handler_type_failed(*h);
        result = std::move(error);
        return StmtExit::Ended;
      };
      RunResult type = walk_eval(w, *h->type);
      if (!type.ok()) return fail(type.take_error());
      Result<bool> matches = catch_clause_matches(caught, type.value());
      if (!matches.ok()) {
        walk_place_error(matches.error(), *h);
        return fail(matches.take_error());
      }
      if (!matches.value()) continue;
    }
    if (h->name) w.scope->store(h->name, caught);
    if (!h->body.is_list) {
      result = walk_not_a_block_error(*h, "body");
      return StmtExit::Ended;
    }
    // The error is taken: what the handler does takes its place.
    result = Value();
    return walk_run_block(w, h->body, result);
  }
  return std::nullopt;
}

// The 最终 part, if there is one, once what the body or a handler did is
// pending in `exit` and `result`: whether it ended otherwise than Next and
// so took the place of what was pending; else that stays, the 中断 or 继续
// on its way out included.
[[gnu::always_inline]] inline bool run_final_part(Walker& w, const TryNode& node, StmtExit& exit, RunResult& result) {
  if (!node.finalbody.is_list || node.finalbody.stmts.empty()) return false;
  const Node* pending_control = w.loop_control_at;
  RunResult final_result = Value();
  const StmtExit final_exit = walk_run_block(w, node.finalbody, final_result);
  if (final_exit == StmtExit::Next) {
    w.loop_control_at = pending_control;
    return false;
  }
  exit = final_exit;
  result = std::move(final_result);
  return true;
}

// Memory that ran out in the body or in a handler (std::bad_alloc, being
// handled by the caller) goes past every handler, as on the machine, but
// runs the 最终 part on its way out, with the room the failure gave back,
// the walker put back where the statement started. Whatever the part ends
// with, a 返回, a 中断 or 继续, an error of its own, the failure goes on:
// no 最终 part swallows it, as none cancels the debugger's quit, which
// alone takes its place (at a stop in the part, the session is quit). A
// failure of the part's own goes on instead. A debugger hears of the
// failure first, where the walker stands (a call the failure left has told
// it already), and of one of the part's own anew.
[[gnu::cold, gnu::noinline]] StmtExit final_part_past_failure(Walker& w, const TryNode& node, RunResult& result,
                                                             const TryStart& start) {
  walk_note_out_of_memory(w);
  if (!node.finalbody.is_list) throw;
  start.put_back(w);
  const Node* pending_control = w.loop_control_at;
  const bool noted = w.out_of_memory_noted;
  w.out_of_memory_noted = false;
  RunResult final_result = Value();
  walk_run_block(w, node.finalbody, final_result);
  w.out_of_memory_noted = noted;
  w.loop_control_at = pending_control;
  if (final_result.ok() || final_result.error().kind != kDebugQuitKind) throw;
  result = std::move(final_result);
  return StmtExit::Ended;
}

// An error that ended the body, in `result`: the handlers, then the 最终
// part, where the error stands set aside before either runs anything, and
// put back if the error goes on.
[[gnu::noinline]] StmtExit finish_failed_try(Walker& w, const TryNode& node, RunResult& result,
                                             const TryStart* start) {
  TryFailurePlace place(w);
  StmtExit exit = StmtExit::Ended;
  bool goes_on = true;
  std::optional<StmtExit> handled;
  try {
    handled = handle(w, node, result, place);
  } catch (const std::bad_alloc&) {
    if (!start) throw;
    return final_part_past_failure(w, node, result, *start);
  }
  if (handled) {
    exit = *handled;
    goes_on = false;
  }
  if (goes_on && node.finalbody.is_list && !node.finalbody.stmts.empty()) place.before_final_part();
  if (run_final_part(w, node, exit, result)) goes_on = false;
  if (goes_on) place.error_goes_on();
  return exit;
}

// The handlers and the 最终 part, once the body's statements ended with
// `exit`: out of the frame that stays open while the body runs. An error
// goes to the handlers; a 中断 or 继续 is on its way out to its loop, and
// the debugger's quit passes every handler. `start` is where the statement
// started when it has a 最终 part.
[[gnu::noinline]] StmtExit finish_try(Walker& w, const TryNode& node, StmtExit exit, RunResult& result,
                                      const TryStart* start) {
  if (exit == StmtExit::Ended && !result.ok() && result.error().kind != kDebugQuitKind)
    return finish_failed_try(w, node, result, start);
  run_final_part(w, node, exit, result);
  return exit;
}

// The 尝试's parts, its body's statements run in this frame. One without
// a 最终 part lets a failed allocation pass; one with a 最终 part keeps
// where it started, to run the part on the failure's way out.
template <bool kFinalPart>
[[gnu::always_inline]] inline StmtExit run_try(Walker& w, const TryNode& node, RunResult& result) {
  TryRunning running(w);
  StmtExit exit = StmtExit::Next;
  if constexpr (kFinalPart) {
    const TryStart start(w);
    try {
      for (const Node* stmt : node.body.stmts)
        if ((exit = walk_inner_statement(w, *stmt, result)) != StmtExit::Next) break;
    } catch (const std::bad_alloc&) {
      return final_part_past_failure(w, node, result, start);
    }
    return finish_try(w, node, exit, result, &start);
  } else {
    for (const Node* stmt : node.body.stmts)
      if ((exit = walk_inner_statement(w, *stmt, result)) != StmtExit::Next) break;
    if (exit == StmtExit::Ended && !result.ok()) exit = finish_try(w, node, exit, result, nullptr);
    return exit;
  }
}

}  // namespace

StmtExit walk_run_try(Walker& w, const TryNode& node, RunResult& result) {
  if (!node.body.is_list) [[unlikely]]
    return walk_fail_statement(w, node, walk_not_a_block_error(node, "body"), result);
  const StmtExit exit =
      node.finalbody.stmts.empty() ? run_try<false>(w, node, result) : run_try<true>(w, node, result);
  if (exit == StmtExit::Ended && !result.ok()) [[unlikely]] {
    // The error leaves the last try statement: nothing can take it now.
    if (w.tries_running == 0) walk_complete_traceback(w, result.error());
    walk_statement_failed(w, node, result.error());
  }
  return exit;
}

Status walk_exec_raise(Walker& w, const RaiseNode& node) {
  if (!node.value) return walk_raise_without_value_error();
  Value raised = TVK_TRY(walk_eval(w, *node.value));
  return run_error_from_raised_value(std::move(raised));
}

Status walk_exec_import(Walker& w, const ImportNode& node) {
  if (!node.has_name) return walk_missing_field_error(node, "name");
  if (node.foreign) return boxed_error([&] { return foreign_import_error(node.name); });
  Value module = TVK_TRY(load_stdlib_module(node.name));
  w.scope->store(node.bind_as, std::move(module));
  return {};
}

}  // namespace tovik
