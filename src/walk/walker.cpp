// The walker's life: creation with the builtin table and an empty module
// scope, the entries that run a program or one expression, and the
// teardown that frees what reference counts alone cannot.
#include "walk/walker.h"

#include "support/json.h"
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
  debug_scope = nullptr;
  global_scope = nullptr;
  call_stack.clear();
  // What is left are cycles, and values still held elsewhere, which
  // survive empty.
  heap.sweep();
}

namespace {

Status run_program(Walker& walker, const Json& program) {
  Ref<WalkTree> tree = lower_program(program);
  if (!tree->has_body) return walk_no_body_error();
  TreeScope running(walker, *tree);
  for (const Node* stmt : tree->body.stmts) {
    ExecResult r = walk_exec_statement(walker, *stmt);
    if (!r.ok()) return r.take_error();
    switch (r.value().kind) {
      case StmtOutcome::Kind::Normal: continue;
      case StmtOutcome::Kind::Return:
        if (walker.refuse_top_level_return) return walk_top_level_return_error(r.value());
        return {};
      case StmtOutcome::Kind::Break:
      case StmtOutcome::Kind::Continue: return walk_loop_control_error(r.value());
    }
  }
  return {};
}

RunResult eval_expression(Walker& walker, const Json& expression) {
  Ref<WalkTree> tree = lower_expression(expression);
  TreeScope running(walker, *tree);
  return walk_eval(walker, *tree->root);
}

// Runs an entry point's work on the deep stack (walk/deep_stack.h).
template <class R, class F>
R on_deep_stack(F&& work) {
  struct Job {
    F& work;
    std::optional<R> result;
  } job{work, std::nullopt};
  run_on_deep_stack([](void* p) {
    Job& j = *static_cast<Job*>(p);
    j.result.emplace(j.work());
  }, &job);
  return std::move(*job.result);
}

}  // namespace

Status walk_program(Walker& walker, const Json& program) {
  HeapScope making(walker.heap);
  return on_deep_stack<Status>([&] { return run_program(walker, program); });
}

RunResult walk_eval_expression(Walker& walker, const Json& expression) {
  HeapScope making(walker.heap);
  return on_deep_stack<RunResult>([&] { return eval_expression(walker, expression); });
}

}  // namespace tovik
