// The walker's life: creation with the builtin table and an empty module
// scope, the entries that run a program or one expression, and the
// teardown that frees what reference counts alone cannot.
#include "walk/walker.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "builtins/stdin_reader.h"
#include "runtime/exec_errors.h"
#include "support/json/json.h"
#include "walk/deep_stack.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

// Points the walker at a tree for the duration of a run.
class TreeScope {
 public:
  TreeScope(Walker& w, WalkTree& tree) : w_(w), saved_(w.tree) { w.tree = &tree; }
  ~TreeScope() { w_.tree = saved_; }
  TreeScope(const TreeScope&) = delete;
  TreeScope& operator=(const TreeScope&) = delete;

 private:
  Walker& w_;
  WalkTree* saved_;
};

}  // namespace

Walker::Walker() : builtins(walker_builtins()) {
  HeapScope making(heap);
  global_scope = Ref<WalkScope>::make();
  scope = global_scope;
}

Walker::~Walker() {
  last_value.reset();
  debug_hook.reset();
  output_sink.reset();
  scope = nullptr;
  global_scope = nullptr;
  call_stack.clear();
  post_mortem.forget_returned_calls();
  // What is left are cycles, and values still held elsewhere, which
  // survive empty.
  heap.sweep();
  walk_trim_scope_pool();
}

void walk_note_out_of_memory(Walker& walker) noexcept {
  if (walker.out_of_memory_noted || !walker.debug_hook) return;
  walker.out_of_memory_noted = true;
  walker.debug_hook->on_out_of_memory(walker);
}

namespace {

// Asks the sink to make what was written visible; output found lost then
// is noted as any other.
void flush_sink(Walker& walker) {
  if (!walker.output_sink) return;
  walker.output_sink->flush();
  if (walker.output_lost == 0)
    if (const int err = walker.output_sink->stdout_write_error()) walk_note_output_lost(walker, err);
}

// While the walker runs, 输入 flushes its sink before it waits for a line.
struct SinkFlushBeforeInput {
  explicit SinkFlushBeforeInput(Walker& walker) {
    if (walker.output_sink) scope.emplace([](void* w) { flush_sink(*static_cast<Walker*>(w)); }, &walker);
  }
  std::optional<InputFlushScope> scope;
};

Status run_program(Walker& walker, const Json& program) {
  Ref<WalkTree> tree = lower_program(program);
  if (!tree->has_body) return walk_no_body_error();
  TreeScope running(walker, *tree);
  try {
    // A 返回 ends the program quietly, as on the machine.
    RunResult result = Value();
    const StmtExit exit = walk_run_block(walker, tree->body, result);
    if (exit == StmtExit::Break || exit == StmtExit::Continue) return walk_loop_control_error(walker);
    if (!result.ok()) {
      walk_complete_traceback(walker, result.error());
      return result.take_error();
    }
  } catch (const std::bad_alloc&) {
    // The hook hears of it here, where the last statement's tree is still
    // alive and the walker has not been put back (on_deep_stack does that).
    walk_note_out_of_memory(walker);
    throw;
  }
  // Output the last statements left with the sink arrives now; lost there
  // or earlier, it fails the program as output lost earlier does.
  flush_sink(walker);
  if (walker.output_lost) [[unlikely]]
    return output_write_error(walker.output_lost);
  return {};
}

}  // namespace

// Beside its one user rather than in scope.cpp: a second use of the index's
// find there made the compiler stop inlining it into walk_lookup_name, the
// lookup every read of a module's name goes through.
void WalkScope::erase(Symbol name) noexcept {
  uint32_t i = 0;
  if (index_) {
    auto it = index_->find(name);
    if (it == index_->end()) return;
    i = static_cast<uint32_t>(it->second);
    index_->erase(it);
  } else {
    while (i < size_ && data_[i].name != name) ++i;
    if (i == size_) return;
  }
  // The value goes once the scope is consistent again, as in destroy_entries.
  Value gone = std::move(data_[i].value);
  for (; i + 1 < size_; ++i) {
    data_[i] = std::move(data_[i + 1]);
    if (index_) index_->find(data_[i].name)->second = i;
  }
  data_[--size_].~Entry();
}

namespace {

// The names an evaluated expression binds itself (its comprehensions'
// variables) are bound for the evaluation only: a debugger evaluates watches
// and hovers on its own, and they must not change what the program
// computes. Each name gets back the value it had in the scope of the
// evaluation, or is unbound there again. Nothing else can rebind them: a
// call the expression makes binds in a scope of its own, and what it changes
// stays.
class EvaluationBindings {
 public:
  EvaluationBindings(Walker& w, const WalkTree& tree) : w_(w), scope_(w.scope), locals_(w.function_locals) {
    saved_.reserve(tree.binds.size());
    bool shadows_enclosing = false;
    for (Symbol name : tree.binds) {
      const Value* value = scope_->find_own(name);
      saved_.push_back({name, value ? std::optional<Value>(*value) : std::nullopt});
      shadows_enclosing = shadows_enclosing || (locals_ && locals_->enclosing_depth(name));
    }
    // A variable of an enclosing function is read from that function's
    // scope; the expression's own variable of that name is read where it
    // is bound, as any other name the function does not bind is.
    if (shadows_enclosing) {
      own_locals_.emplace(*locals_);
      std::erase_if(own_locals_->enclosing, [&](const LocalSet::Enclosing& e) {
        return std::binary_search(tree.binds.begin(), tree.binds.end(), e.name);
      });
      w.function_locals = &*own_locals_;
    }
  }
  ~EvaluationBindings() {
    w_.function_locals = locals_;
    for (auto& [name, value] : saved_) {
      if (!value) {
        scope_->erase(name);
      } else if (Value* slot = scope_->find_own(name)) {
        *slot = std::move(*value);
      }
    }
  }
  EvaluationBindings(const EvaluationBindings&) = delete;
  EvaluationBindings& operator=(const EvaluationBindings&) = delete;

 private:
  Walker& w_;
  Ref<WalkScope> scope_;
  const LocalSet* locals_;
  std::optional<LocalSet> own_locals_;
  std::vector<std::pair<Symbol, std::optional<Value>>> saved_;
};

RunResult eval_expression(Walker& walker, const Json& expression) {
  // At a stop in a class body the expression reads names as the body's own
  // expressions there do; in a call the body made, as that call does.
  const bool in_class_body = walker.class_body && walker.class_body->depth == walker.call_depth;
  Ref<WalkTree> tree = lower_expression(expression, in_class_body);
  TreeScope running(walker, *tree);
  EvaluationBindings bindings(walker, *tree);
  RunResult r = walk_eval(walker, *tree->root);
  // A debugger evaluates while the program stands in a try statement.
  if (!r.ok()) walk_complete_traceback(walker, r.error());
  return r;
}

// What an entry point found the walker holding, put back when an
// allocation fails: the failure unwinds through calls that restore these
// only on their ordinary ways out.
struct EntryState {
  explicit EntryState(const Walker& w)
      : scope(w.scope), function_locals(w.function_locals), call_depth(w.call_depth),
        callback_depth(w.callback_depth), calls(w.call_stack.size()), class_member_stmt(w.class_member_stmt),
        class_members(w.class_members), class_methods(w.class_methods), class_body(w.class_body) {}
  void restore(Walker& w) {
    w.scope = scope;
    w.function_locals = function_locals;
    w.call_depth = call_depth;
    w.callback_depth = callback_depth;
    if (w.call_stack.size() > calls) w.call_stack.resize(calls);
    w.class_member_stmt = class_member_stmt;
    w.class_members = class_members;
    w.class_methods = class_methods;
    w.class_body = class_body;
  }
  Ref<WalkScope> scope;
  const LocalSet* function_locals;
  size_t call_depth;
  size_t callback_depth;
  size_t calls;
  const Node* class_member_stmt;
  WalkScope* class_members;
  WalkScope* class_methods;
  const ClassBodyRun* class_body;
};

// What an entry point does when an allocation fails in its work: end with
// the machine's out-of-memory error, or throw the failure again to its
// caller, who fails its own request with it (a debugger showing a value at
// a stop). Either way the walker is back where the entry found it first.
enum class OutOfMemory { Fails, Thrown };

// Runs an entry point's work on the deep stack (walk/deep_stack.h). An
// allocation that fails there ends the work as `out_of_memory` says.
// Nothing may unwind past the switch of stacks, so the failure is caught
// where the deep stack begins; one that comes back while the error is made
// (no memory even for that), or any other exception, is carried over the
// switch and thrown again on the caller's stack.
template <class R, OutOfMemory out_of_memory = OutOfMemory::Fails, class F>
R on_deep_stack(Walker& walker, F&& work) {
  struct Job {
    Walker& walker;
    F& work;
    std::optional<R> result;
    std::exception_ptr failure;
  } job{walker, work, std::nullopt, nullptr};
  run_on_deep_stack([](void* p) {
    Job& j = *static_cast<Job*>(p);
    EntryState entry(j.walker);
    try {
      try {
        j.result.emplace(j.work());
      } catch (const std::bad_alloc& failure) {
        j.result.reset();
        j.walker.out_of_memory_noted = false;
        entry.restore(j.walker);
        if constexpr (out_of_memory == OutOfMemory::Thrown) throw;
        j.result.emplace(out_of_memory_error(failure, CallStack::Walker));
      }
    } catch (...) {
      j.result.reset();
      j.walker.out_of_memory_noted = false;
      entry.restore(j.walker);
      j.failure = std::current_exception();
    }
  }, &job);
  walk_trim_scope_pool();
  if (job.failure) std::rethrow_exception(job.failure);
  return std::move(*job.result);
}

}  // namespace

Status walk_program(Walker& walker, const Json& program) {
  HeapScope making(walker.heap);
  SinkFlushBeforeInput flushing(walker);
  Status st = on_deep_stack<Status>(walker, [&] { return run_program(walker, program); });
  // A program that failed leaves its output with the sink too.
  if (!st.ok()) flush_sink(walker);
  return st;
}

RunResult walk_eval_expression(Walker& walker, const Json& expression) {
  HeapScope making(walker.heap);
  SinkFlushBeforeInput flushing(walker);
  return on_deep_stack<RunResult, OutOfMemory::Thrown>(walker, [&] { return eval_expression(walker, expression); });
}

Result<std::string> walk_display_text(Walker& walker, const Value& value) {
  HeapScope making(walker.heap);
  SinkFlushBeforeInput flushing(walker);
  return on_deep_stack<Result<std::string>, OutOfMemory::Thrown>(walker,
                                                                 [&] { return walker.display_value(value, true); });
}

}  // namespace tovik
