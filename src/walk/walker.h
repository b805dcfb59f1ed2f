// The tree-walking executor: runs a syntax tree in its JSON form for the
// REPL, the debuggers and `--walk`, with the value semantics, builtins and
// standard library the virtual machine uses, so a script behaves the same
// under both.
//
//   Walker w;                                  // scopes, builtins, buffers
//   w.output_sink = …;                          // optional: see output as it comes
//   w.debug_hook = …;                           // optional: the debugger
//   Status st = walk_program(w, ast_node_to_json(program));
//   // w.out_text, w.err_text, w.last_value; st.error() is placed and traced
//
// A program is lowered once into the compact node form of nodes.h and run
// from there. One walker runs any number of programs (the REPL's inputs):
// names bound by one stay visible to the next, and after an error the
// walker is back at top level, ready for the next.
//
// Limits and invariants:
// - Function calls nest on the machine stack, a deep one of the walker's own
//   (deep_stack.h), so a script recurses as deep as on the virtual machine:
//   the call past kMaxCallDepth fails with the machine's depth error. A call
//   that finds that stack nearly used up (frames are larger in sanitised
//   builds) fails with a 运行期错误 of its own; neither ever crashes. Where
//   a memory limit made the stack smaller, using it up is running out of
//   memory, and goes as a failed allocation goes (below).
// - Every call that a Call node makes (plain functions, bound methods and
//   class constructors alike) pushes a CallRecord, which is all a debugger
//   needs to list the calls when it stops, and so does every call back
//   (below). Error tracebacks list the plain function calls only, as the
//   virtual machine's do. With a hook installed, a call that ends also
//   keeps what a post-mortem needs of it (the record's returned calls;
//   post_mortem.h has the post-mortem's whole record).
// - Calls that the runtime makes back into the walker (Host::call_value:
//   映射's function, a 文本 method that 打印 calls, an 迭代 method that a
//   遍历 calls) nest at most kMaxNestedRuns deep, as run loops nest on the
//   machine; past that the call fails with the machine's error. Each enters
//   the call stack too, out of tracebacks (the machine lists none either)
//   but as a frame a debugger shows, at the position of the construct that
//   caused it (host_line, host_col).
// - The debug hook and the output sink each cost one predictable branch
//   when none is installed. With a hook installed, a statement its gate
//   (DebugGate) keeps from it costs a test of the statement's line and the
//   call depth, and an item of a comprehension a test of the gate's
//   request flag. While a hook operation runs, the hook is out of its slot,
//   so statements it causes to run are not reported to it.
// - Output the sink reports lost (stdout_write_error) ends the program at
//   the next statement or comprehension item, and at its end, with the
//   machine's error for it: nobody reads the output of the work left. The
//   sink is asked to flush at the end of every program and before 输入
//   waits for a line, as the machine flushes its buffered output.
// - An allocation that fails while the walker runs ends the program with
//   the out-of-memory error of both engines, past every handler of the
//   script, as on the machine; the walker is back where the entry found
//   it. A debugger's look at a stop (walk_eval_expression,
//   walk_display_text) throws the failure on instead, once the walker is
//   back: the look fails, never the program.
// - A walker, its scopes and its values belong to one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/display.h"
#include "runtime/host.h"
#include "runtime/objects.h"
#include "runtime/report.h"  // SourceLineProvider
#include "runtime/result.h"
#include "runtime/value.h"
#include "walk/call_record.h"
#include "walk/nodes.h"
#include "walk/post_mortem.h"
#include "walk/scope.h"

namespace tovik {

class Json;
class Walker;

// The debugger's attachment (see the contract above for when it is called).
class DebugHook {
 public:
  virtual ~DebugHook() = default;
  // Before every statement that the walker's DebugGate lets through (every
  // statement, unless the hook's owner narrows the gate), with the scope
  // the user sees there. An error replaces the statement's result unchanged
  // (the debugger's quit is the kind kDebugQuitKind, which no 捕获 catches).
  virtual Status on_statement(Walker& walker, const Node& statement, const Ref<WalkScope>& scope) = 0;
  // When a statement fails (the quit aside), innermost statement first, on
  // the error's way out; the walker is still where the error left it, and
  // its call_stack and its record's returned calls show the calls open when
  // the last statement started.
  virtual void on_statement_failed(Walker& walker, const RunError& error) {
    (void)walker;
    (void)error;
  }
  // When an allocation fails while the program runs (never for one the
  // hook's own operations make), before the walker unwinds: its call stack,
  // scope and last statement still show where the program stood. Once for
  // each failure, and again for one of a 最终 part that the failure runs
  // on its way out. Little memory is left, and the hook must expect
  // allocations to fail (std::bad_alloc is not let out).
  virtual void on_out_of_memory(Walker& walker) noexcept { (void)walker; }
  // Before each item of a comprehension, while the gate's request flag is
  // set: a long comprehension runs no statement for the hook to hear the
  // front end's requests at. An error ends the comprehension unchanged.
  virtual Status on_item(Walker& walker, const Node& comprehension, const Ref<WalkScope>& scope) {
    (void)walker;
    (void)comprehension;
    (void)scope;
    return {};
  }
  // A try statement is about to read its handlers' types and run its 最终
  // part while an error goes out of it (TryFailurePlace, post_mortem.h):
  // what the hook keeps of where that error stands goes aside, since the
  // statements and calls those parts run start afresh. resume_failure puts
  // it back when the error goes on from the try statement unchanged, the
  // walker standing again where the error stood (the record's last
  // statement and returned calls as they were, under a serial of their
  // own); drop_failure lets it go when another outcome took the error's
  // place. Holds nest: each is resumed or dropped,
  // innermost first, unless the hook has left its slot for good meanwhile.
  virtual void hold_failure(Walker& walker) { (void)walker; }
  virtual void resume_failure(Walker& walker) { (void)walker; }
  virtual void drop_failure(Walker& walker) { (void)walker; }
};

// Which statements the debug hook is called for. A statement goes to the
// hook when the walker is at most `depth` calls deep (the step modes), when
// `lines` marks the line it starts on (a statement without a line counts as
// line 1), or when `requests` is set (a front end has requests waiting; any
// thread may set it; the items of comprehensions then reach the hook too).
// Everything else runs on at the cost of these tests, so the hook's owner
// keeps the gate in step with what it stops for.
struct DebugGate {
  int64_t depth = INT64_MAX;  // the default lets every statement through
  std::vector<uint8_t> lines;
  const std::atomic<bool>* requests = nullptr;

  [[gnu::always_inline]] bool lets_through(size_t calls, const Node& statement) const noexcept {
    if (static_cast<int64_t>(calls) <= depth) return true;
    const uint32_t line = statement.line.value_or(1);
    if (line < lines.size() && lines[line]) return true;
    return requests && requests->load(std::memory_order_relaxed);
  }
};

// Receives every piece of program output as it is written, after capture.
// A sink may hold output back (a buffer, as a plain run's standard output
// has one) as long as it makes everything written so far visible when asked
// to flush: before the program waits for input (输入) and when a program
// ends, however it ends; the sink's owner writes nothing of its own
// (reports, prompts, listings) without flushing it first.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void write(std::string_view text, bool error_stream) = 0;
  virtual void flush() {}
  // The system's error number of a write to standard output that did not
  // arrive (a closed pipe, a full disk), 0 while everything arrived.
  virtual int stdout_write_error() const { return 0; }
};

// Hands the walker's output to `sink` as it is written, keeping no copy
// (out_text and err_text stay empty): what the REPL, the debuggers and
// `--walk` show as it comes, for as long as a program writes.
void walk_stream_output(Walker& walker, std::unique_ptr<OutputSink> sink);

// The kind of the debugger's quit signal: never caught, never placed.
inline constexpr std::string_view kDebugQuitKind = "$调试退出";

// A class body running, for as long as it runs: what its expressions read
// as the class's own names (every name its items bound so far, the latest
// binding winning), the call depth it runs at, which tells a stop in the
// body from one in a call it made, and the class body that was running
// when its class statement started, if any: around it in the same frame (a
// class statement in a class body) or in a frame further out (the body
// that made the call this one runs in). Depths never grow outwards.
struct ClassBodyRun {
  WalkScope* names = nullptr;
  size_t depth = 0;
  const ClassBodyRun* outer = nullptr;
};

class Walker final : public Host, private TextHook {
 public:
  Walker();
  ~Walker() override;
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // The value of the last expression statement run outside any function.
  std::optional<Value> last_value;
  std::unique_ptr<OutputSink> output_sink;
  std::unique_ptr<DebugHook> debug_hook;
  // The hook has heard of the allocation failure now unwinding.
  bool out_of_memory_noted = false;
  DebugGate debug_gate;
  // The post-mortem's record, kept while a hook is installed
  // (walk/post_mortem.h says what it records and when).
  PostMortemRecord post_mortem;
  const BuiltinTable& builtins;
  // The local-name set of the function body running now; null at top level
  // (the debugger installs a frame's set to evaluate an expression there).
  // A class body runs in the scope around it, with that scope's set.
  const LocalSet* function_locals = nullptr;
  // The system's error number of a write to standard output that the sink
  // reported lost; 0 while everything arrived.
  int output_lost = 0;
  Ref<WalkScope> global_scope;
  Ref<WalkScope> scope;
  std::vector<CallRecord> call_stack;
  std::string out_text;
  std::string err_text;

  // ---- Host -----------------------------------------------------------------
  Result<std::string> display_value(const Value& v, bool top_level) override;
  std::optional<Value> find_method(const Value& v, std::string_view name) override;
  RunResult iterate(Value v) override;
  RunResult call_value(const Value& callee, std::vector<Value> args) override;
  void write_stdout(std::string_view text) override;
  void write_stderr(std::string_view text) override;

  // ---- for the executor's own files -------------------------------------------
  size_t call_depth = 0;
  // A deep recursion's measure of the machine stack one level takes, and
  // where the call entered last stands on it (calls.cpp).
  const char* last_call_frame = nullptr;
  ptrdiff_t level_bytes = 512;
  // Calls back from natives open now (bounded by kMaxNestedRuns).
  size_t callback_depth = 0;
  // Where a call back into the script stands on the call stack: the
  // position of the construct that handed the walker to the runtime as its
  // Host and runs now (a native's call, a 遍历 or a comprehension asking an
  // instance's 迭代 for its iterator). Every such construct sets it for as
  // long as it runs (HostSite, exec.h); a body called back keeps the
  // position of the construct that called it back until one of its own
  // constructs sets another.
  uint32_t host_line = 0, host_col = 0;
  // While a class body runs: the statement of the body running now, and
  // the tables that take the name it binds instead of the scope: a class
  // variable's, and a method's apart, for a class variable is no method
  // even when it holds a function, and wins over a method of its name.
  const Node* class_member_stmt = nullptr;
  WalkScope* class_members = nullptr;
  WalkScope* class_methods = nullptr;
  // And the class body running now (ClassBodyRun), with those around it.
  const ClassBodyRun* class_body = nullptr;
  // The try statements running now: while one runs, an error leaving a call
  // only notes that call (RunError::calls_left).
  size_t tries_running = 0;
  WalkTree* tree = nullptr;  // the tree whose nodes run now
  // The 中断 or 继续 that ran last: the one a loop is taking (or that
  // reached a body with no loop to take it).
  const Node* loop_control_at = nullptr;
  // Every container the walker made (a call's scope once a function made in
  // the call captures it): a module scope holds its functions and each
  // function holds the scope it was defined in, and scripts build cycles of
  // their own. The walker empties them all when it goes.
  ObjectHeap heap;

 private:
  Result<std::optional<std::string>> instance_text(const Value& instance) override;
};

// Runs the statements of the program node's `body`. An error ends the run
// and is returned placed and traced; the walker stays usable.
Status walk_program(Walker& walker, const Json& program);

// Tells the debug hook, once per failure, that an allocation failed: called
// by the innermost call the failure leaves, while the calls below it and
// their scopes still stand, and by the program's body.
void walk_note_out_of_memory(Walker& walker) noexcept;

// Evaluates one expression node in the walker's current scope (the
// debugger points `scope` and `function_locals` at a frame first). The
// names the expression binds itself, its comprehensions' variables, are
// bound for the evaluation only: afterwards the scope holds what it held
// before. What the expression prints and what its calls change stays. An
// allocation that fails, in the expression or in a call it makes, is
// thrown again, std::bad_alloc, once the walker is back where this entry
// found it, as walk_display_text throws it.
RunResult walk_eval_expression(Walker& walker, const Json& expression);

// The value as 打印 shows it, an instance through its 文本 method (whose
// error is the result): an entry point as walk_eval_expression is, for a
// debugger that shows values at a stop. An allocation that fails while the
// text is made (a list too large to show, a 文本 method that fills the
// heap) is thrown again, std::bad_alloc, once the walker is back where
// this entry found it: the caller fails what asked for the text, and the
// program goes on.
Result<std::string> walk_display_text(Walker& walker, const Value& value);

// What `--walk` does with the text of a tree and an optional source path.
// With a sink, the program's output goes to it as it is written and none is
// kept: `out` stays empty and `err` holds only the failure's text. The
// report of a failure quotes the source's lines through `line_of` when it
// is given (the command line reads the file as a run reads its script, so
// a pipe or a device is not read without end), else through
// ast_source_line.
struct AstRunResult {
  bool ok = false;
  bool output_lost = false;  // the failure is the sink's lost output, which the report tells
  std::string out;  // the captured standard output
  std::string err;  // failure: the captured error stream and the report
};
AstRunResult run_ast_json(std::string_view ast_text, std::optional<std::string_view> source_path,
                          std::unique_ptr<OutputSink> sink = nullptr, SourceLineProvider line_of = {});

// Line `line` of the file at `path`, read afresh as UTF-8 (a line ends at a
// line feed, a carriage return before it dropped, or at a lone carriage
// return, as the tokenizer counts lines); none when unreadable or out of range.
std::optional<std::string> ast_source_line(std::string_view path, uint32_t line);

}  // namespace tovik
