// The session record, its breakpoints and statement lines, the hook object
// the walker calls, and the driver that runs a program under it and says
// the end-of-session report.
#include "debug/debug_session.h"

#include <algorithm>
#include <new>

#include "debug/debug_hook.h"
#include "support/json/json.h"
#include "walk/function.h"
#include "walk/post_mortem.h"

namespace tovik {

namespace {

CallFrame frame_of(const CallRecord& call, Ref<WalkScope> scope) {
  return CallFrame{std::string(call.function()), std::move(scope), call.line, call.col,
                   &walk_function_def(*call.callee).shape->locals};
}

// The core's DebugHook: the session shared with the front end, and the
// front end's command source, which the hook owns.
class DebuggerHook final : public DebugHook {
 public:
  DebuggerHook(SharedDebugSession session, std::unique_ptr<DebugFrontend> frontend, Walker& walker)
      : session_(std::move(session)), frontend_(std::move(frontend)), walker_(walker) {}

  Status on_statement(Walker& walker, const Node& statement, const Ref<WalkScope>& scope) override {
    Status st = debugger_on_statement(*session_, *frontend_, walker, statement, scope);
    session_->frames.clear();  // no frame holds a call's scope past the call
    refresh_gate();
    return st;
  }

  Status on_item(Walker& walker, const Node& comprehension, const Ref<WalkScope>& scope) override {
    Status st = debugger_on_item(*session_, *frontend_, walker, comprehension, scope);
    session_->frames.clear();
    refresh_gate();
    return st;
  }

  // While a try statement runs, the snapshot waits: a handler may still
  // take the error, and one whose handlers or 最终 parts run statements
  // would make a new snapshot at each of them, so an error passing a
  // handler in each of n frames would copy the call stack n times. The
  // calls it leaves meanwhile stay in the post-mortem's record, set aside
  // with what waits here while the handlers' types and the 最终 parts it
  // passes run (hold_failure, below), so the snapshot taken once the error
  // leaves the last try statement is the one it would have been, where the
  // error stands. A statement that starts otherwise makes it moot.
  void on_statement_failed(Walker& walker, const RunError&) override {
    const PostMortemRecord& record = walker.post_mortem;
    if (snapshot_at_ == record.serial() || !record.last_started()) return;
    if (deferred_at_ != record.serial()) {
      deferred_at_ = record.serial();
      deferred_scope_ = walker.scope;
      // A class body's names go with the class once the error leaves it.
      deferred_class_body_ = class_body_variables(walker);
    }
    if (walker.tries_running > 0) return;
    snapshot_at_ = record.serial();
    take_snapshot(walker);
    deferred_scope_ = nullptr;
    deferred_class_body_.clear();
  }

  // What the snapshot in waiting stands on goes aside while a try
  // statement's handlers' types are read and its 最终 part runs, and comes
  // back, under the serial the walker stands at again, when the error goes
  // on unchanged. The places stay from one hold to the next: an error
  // caught in a loop costs no allocation here.
  void hold_failure(Walker& walker) override {
    if (held_count_ == held_.size()) held_.emplace_back();
    Deferred& held = held_[held_count_];
    held.waiting = deferred_at_ == walker.post_mortem.serial();
    if (held.waiting) {
      held.scope = std::move(deferred_scope_);
      held.class_body.swap(deferred_class_body_);
      deferred_at_ = UINT64_MAX;
      deferred_class_body_.clear();
    }
    ++held_count_;
  }
  void resume_failure(Walker& walker) override {
    Deferred& held = held_[--held_count_];
    if (!held.waiting) return;
    deferred_at_ = walker.post_mortem.serial();
    deferred_scope_ = std::move(held.scope);
    deferred_class_body_.swap(held.class_body);
    held.class_body.clear();
  }
  void drop_failure(Walker&) override {
    Deferred& held = held_[--held_count_];
    held.scope = nullptr;
    held.class_body.clear();
  }

  // Memory ran out: the walker still stands where it failed. Its line is
  // kept without allocating; the call stack and the variables are copied
  // if there is room (the memory given back for the failure's report is
  // free now), the call stack first, as it takes far less.
  void on_out_of_memory(Walker& walker) noexcept override {
    DebugSession& s = *session_;
    const Node* last = walker.post_mortem.last_started();
    if (!last) return;
    s.out_of_memory = true;
    s.current_line = last->line ? static_cast<int64_t>(*last->line) : 1;
    s.out_of_memory_line = s.current_line;
    deferred_scope_ = walker.scope;
    for (const bool with_variables : {true, false}) {
      try {
        deferred_class_body_.clear();
        if (with_variables) deferred_class_body_ = class_body_variables(walker);
        take_snapshot(walker, with_variables);
        break;
      } catch (const std::bad_alloc&) {
        s.frames.clear();
        s.last_snapshot.reset();
      }
    }
    snapshot_at_ = walker.post_mortem.serial();
    deferred_scope_ = nullptr;
    deferred_class_body_.clear();
  }

  // The gate lets through what this session may stop at: every statement
  // in the entry and step-in modes and once quit or asked to pause, those
  // at most stop_depth (step over) or fewer (step out) calls deep, and in
  // 继续 the lines that hold a breakpoint and a statement.
  void refresh_gate() {
    const DebugSession& s = *session_;
    DebugGate& gate = walker_.debug_gate;
    gate.requests = frontend_->request_signal();
    gate.lines.clear();
    if (s.quit || s.pause_requested) {
      gate.depth = INT64_MAX;
      return;
    }
    switch (s.step_mode) {
      case StepMode::Entry:
      case StepMode::StepIn: gate.depth = INT64_MAX; return;
      case StepMode::StepOver: gate.depth = static_cast<int64_t>(s.stop_depth); return;
      case StepMode::StepOut: gate.depth = static_cast<int64_t>(s.stop_depth) - 1; return;
      case StepMode::Continue: break;
    }
    gate.depth = -1;
    if (s.breakpoints.empty() || s.statement_lines.empty()) return;
    const int64_t last = std::min(*s.breakpoints.rbegin(), std::max<int64_t>(*s.statement_lines.rbegin(), 1));
    if (last < 1) return;
    gate.lines.assign(static_cast<size_t>(last) + 1, 0);
    for (int64_t line : s.breakpoints) {
      if (line > last) break;
      if (line >= 1) gate.lines[static_cast<size_t>(line)] = 1;
    }
  }

 private:
  // The snapshot of the last statement started: its line, the calls open
  // then (those still open and those that have returned since) and, unless
  // told otherwise, the variables of its scope.
  void take_snapshot(Walker& walker, bool with_variables = true) {
    DebugSession& s = *session_;
    load_debug_frames(s, walker);
    const size_t open = s.frames.size();
    const std::span<const ReturnedCall> returned = walker.post_mortem.returned_calls();
    for (auto it = returned.rbegin(); it != returned.rend(); ++it) s.frames.push_back(frame_of(it->call, it->scope));
    // With no call ended since, the statement ran where the walker stood
    // when it failed, in the class body running there if any.
    const bool in_returned_call = s.frames.size() > open;
    const Ref<WalkScope> scope = in_returned_call ? s.frames.back().scope : deferred_scope_;
    const Node& statement = *walker.post_mortem.last_started();
    s.current_line = statement.line ? static_cast<int64_t>(*statement.line) : 1;
    s.current_scope = scope;
    StopSnapshot snapshot;
    snapshot.frame_label = debug_frame_label(s);
    snapshot.stack = build_call_stack(s);
    if (with_variables)
      snapshot.variables = frame_variables(
          in_returned_call ? std::vector<DebugVariable>() : std::move(deferred_class_body_), *scope);
    snapshot.variables_lost = !with_variables;
    snapshot.line = s.current_line;
    snapshot.in_global_scope = scope.get() == s.global_scope.get();
    s.last_snapshot = std::move(snapshot);
    s.frames.clear();
  }

  SharedDebugSession session_;
  std::unique_ptr<DebugFrontend> frontend_;
  Walker& walker_;
  uint64_t snapshot_at_ = UINT64_MAX;
  // The statement whose first failure came while a try statement ran, the
  // scope it ran in and the names of the class body it ran in, if any.
  uint64_t deferred_at_ = UINT64_MAX;
  Ref<WalkScope> deferred_scope_;
  std::vector<DebugVariable> deferred_class_body_;
  // What try statements that an error is going out of hold aside
  // (hold_failure), innermost last: held_count_ of held_'s places.
  struct Deferred {
    bool waiting = false;  // a snapshot was waiting; else nothing is held
    Ref<WalkScope> scope;
    std::vector<DebugVariable> class_body;
  };
  std::vector<Deferred> held_;
  size_t held_count_ = 0;
};

void collect_statement_lines_into(const Json& value, std::set<int64_t>& lines) {
  if (value.is_arr()) {
    for (const Json& item : value.as_arr()) collect_statement_lines_into(item, lines);
    return;
  }
  if (!value.is_obj()) return;
  const Json* kind = value.find("类型");
  const Json* line = value.find("line");
  std::optional<NodeKind> known = kind && kind->is_str() ? node_kind_from_name(kind->as_str()) : std::nullopt;
  if (known && is_statement_kind(*known) && line && line->is_int()) {
    const __int128 n = line->as_int();
    if (n >= 1 && n <= INT64_MAX) lines.insert(static_cast<int64_t>(n));
  }
  for (const JsonMember& member : value.as_obj()) collect_statement_lines_into(member.value, lines);
}

// Takes the hook back out of the walker however the run ends.
class InstalledHook {
 public:
  InstalledHook(Walker& walker, std::unique_ptr<DebugHook> hook) : walker_(walker) {
    walker_.debug_hook = std::move(hook);
  }
  ~InstalledHook() {
    walker_.debug_hook.reset();
    walker_.debug_gate = DebugGate();
    walker_.post_mortem.forget_returned_calls();
  }
  InstalledHook(const InstalledHook&) = delete;
  InstalledHook& operator=(const InstalledHook&) = delete;

 private:
  Walker& walker_;
};

constexpr std::string_view kNoSnapshotForMemory = "（内存不够用了，没有变量快照）";

// The variables' listing. After memory ran out (an allocation that failed,
// or a native that reported it), showing a value (the list that filled the
// memory, say) may need more than there is: the listing then ends with a
// line that says so.
void say_variables_after_failure(DebugSession& session, StopSnapshot& snapshot, Walker& walker) {
  if (snapshot.variables_lost) {
    session.say(kNoSnapshotForMemory);
    return;
  }
  try {
    print_variables(session, snapshot.frame_label, std::move(snapshot.variables), false, snapshot.in_global_scope,
                    walker);
  } catch (const std::bad_alloc&) {
    session.say(kNoSnapshotForMemory);
  }
}

void say_post_mortem(DebugSession& session, Walker& walker, const RunError& error) {
  const int64_t error_line = error.line            ? static_cast<int64_t>(*error.line)
                             : session.out_of_memory ? session.out_of_memory_line
                                                     : session.current_line;
  std::optional<StopSnapshot> snapshot = std::move(session.last_snapshot);
  session.last_snapshot.reset();
  session.say("");
  std::string where;
  if (snapshot)
    where = "（最后执行到 第 " + std::to_string(snapshot->line) + " 行 · " + snapshot->frame_label + "）";
  session.say("程序在第 " + std::to_string(error_line) + " 行出错了 —— 出错时的现场" + where + "：");
  if (!snapshot) {
    session.say(session.out_of_memory ? kNoSnapshotForMemory : "（错误发生在任何语句之前，没有变量快照）");
    return;
  }
  say_variables_after_failure(session, *snapshot, walker);
  print_call_stack(session, &snapshot->stack);
  session.say("（想复盘就改脚本、带上同一组断点再跑一次）");
}

}  // namespace

SharedDebugSession create_debug_session(std::string file_name, std::vector<std::string> source_lines,
                                        std::set<int64_t> statement_lines, Ref<WalkScope> global_scope,
                                        std::span<const int64_t> initial_breakpoints, bool stop_on_entry,
                                        bool show_help_hint, ConsoleWriter console) {
  auto session = std::make_shared<DebugSession>();
  const BuiltinTable& builtins = walker_builtins();
  session->hidden_names.insert(builtins.names.begin(), builtins.names.end());
  session->hidden_names.insert("空");
  session->file_name = std::move(file_name);
  session->source_lines = std::move(source_lines);
  session->statement_lines = std::move(statement_lines);
  session->current_scope = global_scope;
  session->global_scope = std::move(global_scope);
  session->console = std::move(console);
  session->stop_on_entry = stop_on_entry;
  session->show_help_hint = show_help_hint;
  session->step_mode = stop_on_entry ? StepMode::Entry : StepMode::Continue;
  (void)set_breakpoints(*session, initial_breakpoints);
  return session;
}

BreakpointLines set_breakpoints(DebugSession& session, std::span<const int64_t> lines) {
  BreakpointLines out;
  for (int64_t line : lines) {
    session.breakpoints.insert(line);
    (session.statement_lines.contains(line) ? out.verified : out.unverified).push_back(line);
  }
  std::ranges::sort(out.verified);
  std::ranges::sort(out.unverified);
  return out;
}

std::set<int64_t> collect_statement_lines(const Json& program) {
  std::set<int64_t> lines;
  collect_statement_lines_into(program, lines);
  return lines;
}

void load_debug_frames(DebugSession& session, const Walker& walker) {
  session.frames.clear();
  for (const CallRecord& call : walker.call_stack) session.frames.push_back(frame_of(call, Ref<WalkScope>(call.scope)));
}

std::string debug_frame_label(const DebugSession& session) {
  if (session.frames.empty()) return "模块顶层";
  return "函数「" + session.frames.back().name + "」";
}

RunError debug_quit_error() { return run_error_of_kind(kDebugQuitKind, "调试会话已结束"); }

Status run_debug_session(Walker& walker, const Json& program, const SharedDebugSession& session,
                         std::unique_ptr<DebugFrontend> frontend) {
  Status run;
  {
    auto hook = std::make_unique<DebuggerHook>(session, std::move(frontend), walker);
    hook->refresh_gate();
    InstalledHook installed(walker, std::move(hook));
    run = walk_program(walker, program);
  }
  DebugSession& s = *session;
  if (run.ok()) {
    if (s.quit) {
      s.say("（调试会话已结束，程序没有跑完）");
    } else {
      s.say("（程序正常结束，本次共暂停 " + std::to_string(s.pause_count) + " 次）");
    }
    return run;
  }
  if (run.error().kind == kDebugQuitKind) {
    s.quit = true;
    s.say("（调试会话已结束，程序没有跑完）");
    return {};
  }
  say_post_mortem(s, walker, run.error());
  return run;
}

}  // namespace tovik
