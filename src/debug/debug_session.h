// The debug session: the core that both debuggers share, the terminal's
// `调试` and the debug adapter. A front end creates a session, installs its
// output sink in a walker and calls run_debug_session; the session's hook
// then decides before every statement whether to stop, and while stopped
// runs commands of the debugger's command language that the front end
// supplies, one line at a time.
//
//   SharedDebugSession s = create_debug_session(path, lines, collect_statement_lines(tree),
//                                                walker.global_scope, {12}, true, true, console);
//   Status st = run_debug_session(walker, tree, s, std::make_unique<MyFrontend>());
//
// The core never reads input or writes to a stream: commands come from the
// DebugFrontend and every line of debugger text goes to the session's
// ConsoleWriter, one call per line, without its terminator.
//
// Invariants:
// - While the hook handles a statement, `frames` lists the walker's
//   user-function calls (methods and constructors included), outermost
//   first: the hook fills it from the walker's call stack when a statement
//   reaches it and empties it when the program goes on, so a call with
//   nothing to stop for costs the session nothing and no frame keeps a
//   call's scope alive past its end. Code that runs on the hook's behalf
//   (an evaluated expression) neither stops nor changes frames, since the
//   walker takes the hook out of its slot while calling it.
// - Once `quit` is set it stays set: no later statement stops, every later
//   statement fails with the quit signal (kDebugQuitKind), so no 最终 part
//   or handler can run on or cancel the end of the session.
// - The hook sees only the statements the walker's gate lets through, and
//   keeps the gate in step with what it stops for (the step mode, the
//   breakpoints in 继续, a pause or quit, the front end's requests), so a
//   statement with nothing to stop for costs the walker a test of its line
//   and depth. While the front end's requests wait, each item of a
//   comprehension hears them too, and a pause stops there. The post-mortem's snapshot, of the last statement started,
//   is therefore taken when a statement fails, from the walker's record of
//   that statement and the calls that have returned since it started.
// - Everything runs on the thread that runs the script. The front ends'
//   operations receive the session already in hand and never reach for the
//   shared pointer themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"
#include "support/json/json_out.h"
#include "walk/walker.h"

namespace tovik {

class Json;

// One line of debugger text, without its line feed; empty for an empty line.
using ConsoleWriter = std::function<void(std::string_view)>;

// What the hook does at the statements after a resuming command.
enum class StepMode : uint8_t {
  Entry = 0,     // stop at the next statement ("停在入口")
  Continue = 1,  // stop at breakpoints only
  StepIn = 2,    // 单步: the next statement, wherever it is
  StepOver = 3,  // 下一步: the next statement with no more frames than at the stop
  StepOut = 4,   // 跳出: the next statement with fewer frames than at the stop
};

// One user-function call (a method or a constructor too) that the walker
// reported. `locals` is the function's local-name table, kept so that an
// expression evaluated in this frame resolves names as the function does.
struct CallFrame {
  std::string name;
  Ref<WalkScope> scope;
  int64_t call_line = 0;
  int64_t call_col = 0;
  const LocalSet* locals = nullptr;
};

// One line of a call-stack listing: a position and who is there.
struct StackEntry {
  int64_t line = 0;
  std::string label;  // 函数「名字」 or 模块顶层
};

// One name bound in a scope, with its value (another handle on the object).
// `class_body`: a name a class body running at the stop has bound, which
// an expression evaluated there reads before the scope's.
struct DebugVariable {
  std::string name;
  Value value;
  bool class_body = false;
};

// Where the program was before its latest statement: what the post-mortem
// report shows when the run fails.
struct StopSnapshot {
  std::string frame_label;
  std::vector<StackEntry> stack;
  std::vector<DebugVariable> variables;  // as frame_variables orders them
  int64_t line = 0;
  bool in_global_scope = false;
  bool variables_lost = false;  // memory ran out: the place is known, the variables are not
};

struct DebugSession {
  std::string file_name;
  std::vector<std::string> source_lines;  // line n is element n-1
  std::vector<CallFrame> frames;          // outermost first; empty at module level (see above)
  std::optional<std::pair<std::string, std::string>> last_command;  // (canonical word, argument)
  std::optional<StopSnapshot> last_snapshot;
  ConsoleWriter console;
  Ref<WalkScope> current_scope;  // the scope of the statement about to run
  Ref<WalkScope> global_scope;   // the walker's module scope, never changed
  std::set<std::string> hidden_names;
  std::set<int64_t> breakpoints;
  std::set<int64_t> statement_lines;
  uint64_t pause_count = 0;
  ConsoleWriter stop_notifier;  // empty unless a front end announces stops
  int64_t current_line = 1;
  size_t stop_depth = 0;
  bool stop_on_entry = true;
  bool show_help_hint = true;
  bool pause_requested = false;
  bool quit = false;
  // Memory ran out while the program ran, at out_of_memory_line, known
  // even when no snapshot could be taken (the 最终 parts the failure runs
  // on its way out may stop at lines of their own).
  bool out_of_memory = false;
  int64_t out_of_memory_line = 1;
  bool help_hint_shown = false;
  StepMode step_mode = StepMode::Entry;

  // Says one line of debugger text.
  void say(std::string_view text) const {
    if (console) console(text);
  }
};

using SharedDebugSession = std::shared_ptr<DebugSession>;

// The command source of a front end. Both operations get the session in
// hand and must work on it, never through the shared pointer.
class DebugFrontend {
 public:
  virtual ~DebugFrontend() = default;
  // Before every statement; must not block. May change breakpoints, set
  // `pause_requested` or `quit`.
  virtual void poll_requests(DebugSession& session, Walker& walker) = 0;
  // While stopped: blocks until one command line is available. A front end
  // that has no more input returns "退出".
  virtual std::string wait_for_command(DebugSession& session, Walker& walker) = 0;
  // A flag the front end keeps set while requests wait for poll_requests,
  // from any thread; null when poll_requests never has anything to do. The
  // hook sees a statement it would not stop at only while the flag is set.
  // By default the flag is always set: poll_requests runs before every
  // statement.
  virtual const std::atomic<bool>* request_signal() const {
    static const std::atomic<bool> always{true};
    return &always;
  }
};

// A new session: hidden names are the builtins and 空, the step mode
// Entry with stop_on_entry and Continue otherwise, and the initial lines
// added as by set_breakpoints.
SharedDebugSession create_debug_session(std::string file_name, std::vector<std::string> source_lines,
                                        std::set<int64_t> statement_lines, Ref<WalkScope> global_scope,
                                        std::span<const int64_t> initial_breakpoints, bool stop_on_entry,
                                        bool show_help_hint, ConsoleWriter console);

// Why a breakpoint line holds no statement to stop at, as both debuggers
// explain an unverified breakpoint.
inline constexpr std::string_view kNotAStatementLine =
    "空行 / 注释 / 「否则」「捕获」「最终」这类起头的行——它们是块的一部分，不是独立语句";

// The lines given to set_breakpoints split by whether a statement starts
// there; each list ascending, a line given twice listed twice.
struct BreakpointLines {
  std::vector<int64_t> verified;
  std::vector<int64_t> unverified;
};
BreakpointLines set_breakpoints(DebugSession& session, std::span<const int64_t> lines);

// Every line on which a statement of the program (in its JSON form) starts,
// at any depth: the lines where the walker can stop.
std::set<int64_t> collect_statement_lines(const Json& program);


// Runs the program under the session's hook with the front end as command
// source and says the end-of-session report. Success when the program ended
// or the session was quit; any other error is returned unchanged after the
// post-mortem report. No hook is left in the walker afterwards.
Status run_debug_session(Walker& walker, const Json& program, const SharedDebugSession& session,
                         std::unique_ptr<DebugFrontend> frontend);

// The reason texts a stop is announced with ("命中第 12 行的断点" and so on)
// go to `stop_notifier`; the label of the innermost frame is this:
// 函数「名字」, or 模块顶层 when no frame is open.
std::string debug_frame_label(const DebugSession& session);

// ---- the command language's helpers -------------------------------------------------

// Breakpoint line texts ("12", "12,15", "１２，15", "12 15") to lines in
// input order, or the first piece that is not a plain decimal line number.
struct LineNumbers {
  std::vector<int64_t> lines;
  std::optional<std::string> bad_piece;
};
LineNumbers parse_line_numbers(std::span<const std::string> texts);

// The scope expressions are evaluated in while stopped: the innermost
// call's, else the module scope.
Ref<WalkScope> debug_current_scope(const DebugSession& session);

// Evaluates an expression node (JSON form) in `scope`: names resolve
// through that scope and its parents, then the builtins. A name the
// function running in `scope` binds as a local but has not assigned yet
// fails as it would inside the function. The walker's scope is restored
// afterwards, and so is every binding of the program: a comprehension's
// variables live only for the evaluation, so that a watch or a hover never
// changes what the program computes. What the expression prints, the calls
// it makes and what they change stay.
RunResult evaluate_in_scope(const DebugSession& session, Walker& walker, const Json& expression,
                            const Ref<WalkScope>& scope);

// ---- call stack and variables ---------------------------------------------------------

// Innermost first: the current line in the innermost frame, then each
// caller at the line of its call, the module level last.
std::vector<StackEntry> build_call_stack(const DebugSession& session);
// Says "调用栈（由内到外）：" and one line per entry; builds the stack when
// none is given.
void print_call_stack(const DebugSession& session, const std::vector<StackEntry>* stack = nullptr);
// The scope's own names (not its parents'), sorted by their UTF-8 bytes.
std::vector<DebugVariable> snapshot_scope_variables(const WalkScope& scope);
// The names the class body running in a frame has bound so far, each
// marked class_body, sorted by name; none when no class body runs there
// (the frame's call runs none, or the body made that call: that is a frame
// of its own). `frames_out` counts frames out from the innermost (0), as
// variables_as_json numbers them; of class bodies nested in one frame, the
// innermost's, whose names an expression there reads.
std::vector<DebugVariable> class_body_variables(const Walker& walker, size_t frames_out = 0);
// One frame's variables as an expression evaluated there reads them: the
// class body's names first, then the scope's own names that they do not
// hide, each part sorted by name.
std::vector<DebugVariable> frame_variables(std::vector<DebugVariable> class_body, const WalkScope& scope);
// Says one frame's variables (a class body's first, as frame_variables
// orders them); at the module level the builtins and 空 join the scope's,
// and without show_all hidden names are left out with a hint.
void print_variables(const DebugSession& session, std::string_view frame_label,
                     std::vector<DebugVariable> variables, bool show_all, bool in_global_scope, Walker& walker);
bool is_hidden_name(const DebugSession& session, std::string_view name);
// "第 3 行、第 7 行"; empty for no lines.
std::string format_line_list(std::span<const int64_t> lines);
// The variables of one frame for the debug adapter: index 0 the innermost
// call, index frames.size() the module level, beyond that none; a frame
// running a class body lists as frame_variables does. Objects
// {"name", "value", "type", "variablesReference": 0}, hidden names skipped.
std::vector<JsonOut> variables_as_json(const DebugSession& session, Walker& walker, size_t frame_index);
// The display text the listings use: the value as 打印 shows it, an
// instance through its 文本 method, or the plain display when that fails.
// Memory that runs out while the text is made throws std::bad_alloc with
// the walker put back (walk_display_text): the command or request that
// asked fails alone (kViewMemoryShortHint), and the program goes on.
std::string debug_display_text(Walker& walker, const Value& value);

// What both debuggers add when a command or request at a stop runs out of
// memory (a value too large to show, an expression too large to read):
// that alone failed, and how to look at a large value.
inline constexpr std::string_view kViewMemoryShortHint =
    "程序没有受影响，可以接着调试；很大的值可以只看一部分，比如「长度(列表)」「列表[:10]」";

}  // namespace tovik
