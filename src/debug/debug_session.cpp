// The session record, its breakpoints and statement lines, the hook object
// the walker calls, and the driver that runs a program under it and says
// the end-of-session report.
#include "debug/debug_session.h"

#include <algorithm>

#include "debug/debug_hook.h"
#include "support/json.h"

namespace tovik {

namespace {

// The core's DebugHook: the session shared with the front end, and the
// front end's command source, which the hook owns.
class DebuggerHook final : public DebugHook {
 public:
  DebuggerHook(SharedDebugSession session, std::unique_ptr<DebugFrontend> frontend, Walker& walker)
      : session_(std::move(session)), frontend_(std::move(frontend)), walker_(walker) {}

  Status on_statement(Walker& walker, const Node& statement, const Ref<WalkScope>& scope) override {
    return debugger_on_statement(*session_, *frontend_, walker, statement, scope);
  }

  // The walker has entered the callee when it reports the call, so its
  // local-name table is the callee's.
  void on_call_enter(std::string_view function, const Ref<WalkScope>& scope, uint32_t line, uint32_t col) override {
    session_->frames.push_back(CallFrame{std::string(function), scope, line, col, walker_.function_locals});
  }

  void on_call_leave() override {
    if (!session_->frames.empty()) session_->frames.pop_back();
  }

 private:
  SharedDebugSession session_;
  std::unique_ptr<DebugFrontend> frontend_;
  Walker& walker_;
};

// The kinds of statement node, as the tree's JSON names them: the nodes
// before which the walker calls the hook.
constexpr std::string_view kStatementKinds[] = {
    "If",     "For",    "Try",    "Loop",    "Pass",     "While",    "Raise",    "Break",
    "Assign", "Return", "Import", "FuncDef", "ExprStmt", "ClassDef", "Continue",
};

void collect_statement_lines_into(const Json& value, std::set<int64_t>& lines) {
  if (value.is_arr()) {
    for (const Json& item : value.as_arr()) collect_statement_lines_into(item, lines);
    return;
  }
  if (!value.is_obj()) return;
  const Json* kind = value.find("类型");
  const Json* line = value.find("line");
  if (kind && kind->is_str() && line && line->is_int() &&
      std::ranges::find(kStatementKinds, kind->as_str()) != std::end(kStatementKinds)) {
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
  ~InstalledHook() { walker_.debug_hook.reset(); }
  InstalledHook(const InstalledHook&) = delete;
  InstalledHook& operator=(const InstalledHook&) = delete;

 private:
  Walker& walker_;
};

void say_post_mortem(DebugSession& session, Walker& walker, const RunError& error) {
  const int64_t error_line = error.line ? static_cast<int64_t>(*error.line) : session.current_line;
  std::optional<StopSnapshot> snapshot = std::move(session.last_snapshot);
  session.last_snapshot.reset();
  session.say("");
  std::string where;
  if (snapshot)
    where = "（最后执行到 第 " + std::to_string(snapshot->line) + " 行 · " + snapshot->frame_label + "）";
  session.say("程序在第 " + std::to_string(error_line) + " 行出错了 —— 出错时的现场" + where + "：");
  if (!snapshot) {
    session.say("（错误发生在任何语句之前，没有变量快照）");
    return;
  }
  print_variables(session, snapshot->frame_label, std::move(snapshot->variables), false, snapshot->in_global_scope,
                  walker);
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

void set_walker_output_sink(Walker& walker, std::unique_ptr<OutputSink> sink) { walker.output_sink = std::move(sink); }

std::string debug_frame_label(const DebugSession& session) {
  if (session.frames.empty()) return "模块顶层";
  return "函数「" + session.frames.back().name + "」";
}

RunError debug_quit_error() { return run_error_of_kind(kDebugQuitKind, "调试会话已结束"); }

Status run_debug_session(Walker& walker, const Json& program, const SharedDebugSession& session,
                         std::unique_ptr<DebugFrontend> frontend) {
  Status run;
  {
    InstalledHook installed(walker, std::make_unique<DebuggerHook>(session, std::move(frontend), walker));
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
