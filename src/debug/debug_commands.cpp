// The debugger's commands that do not resume the program (breakpoints,
// variables, evaluation, stack, source, help), and the two helpers they
// share with the debug adapter: breakpoint line parsing and evaluation in
// a frame's scope.
#include <charconv>

#include "contract/error_catalog.h"
#include "debug/debug_hook.h"
#include "pipeline/walk_tree.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Printed line by line by 帮助. The table is plain text that nothing checks against the dispatch, so
// a change to the words run_viewing_command compares, or to the argument forms they take, has to
// be made here by hand as well.
constexpr std::string_view kHelpLines[] = {
    "命令（中文或英文别名都行）：",
    "  继续 / c                跑到下一个断点（没有断点就跑完）",
    "  单步 / s                执行下一条语句（会进入被调用的函数）",
    "  下一步 / n              执行到本帧的下一条语句（不进入函数）",
    "  跳出 / o                跑完当前函数，回到调用它的地方",
    "  断点 / b                列出断点；「断点 12」或「断点 12,15」添加",
    "  取消断点 12             删掉某个断点；「清空断点」全删",
    "  变量 / v                看当前帧的变量（「变量 全部」连内建与临时变量）",
    "  查看 表达式 / p         在当前帧里求值，例如「查看 单价 * 数量」",
    "  栈 / bt                 看调用栈（由内到外，带行号）",
    "  源码 [行号] / l         看当前行（或指定行）附近的源码",
    "  帮助 / h                显示这张表",
    "  退出 / q                结束调试会话（程序不再往下跑）",
    "  （直接回车 = 重复上一条命令）",
};

// A line number of plain ASCII digits that fits in 64 bits.
std::optional<int64_t> parse_plain_line(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  // from_chars stops at the first character it cannot use and still succeeds, so the end must be
  // compared too: "12x" is refused. It also accepts a leading "-", which the last test rejects.
  if (ec != std::errc() || end != piece.data() + piece.size() || piece.front() == '-') return std::nullopt;
  return n;
}

// A signed decimal with an optional leading "+" or "-".
std::optional<int64_t> parse_signed_line(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // With the "+" gone, from_chars would read the rest of "+-5" as -5, so a second sign is
    // refused here.
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// An overflow can only go in the direction of b, so the sign of b picks the limit: INT64_MAX - 2
// plus 5 gives INT64_MAX.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

void list_breakpoints(const DebugSession& s) {
  if (s.breakpoints.empty()) {
    s.say("（还没有断点，用「断点 行号」加）");
    return;
  }
  s.say("断点：");
  for (int64_t line : s.breakpoints) {
    std::string text = "  第 " + std::to_string(line) + " 行";
    // Breakpoints on lines without a statement are kept in the set, so the listing marks them
    // rather than leaving them out.
    if (!s.statement_lines.contains(line)) text += "  ← 这一行没有可停的语句，不会停";
    s.say(text);
  }
}

// Passes the typed argument to the parser as a span of one string, which has to live until the
// parser returns.
LineNumbers parse_argument_lines(std::string_view argument) {
  const std::string text(argument);
  return parse_line_numbers(std::span<const std::string>(&text, 1));
}

void add_breakpoints(DebugSession& s, std::string_view argument) {
  LineNumbers parsed = parse_argument_lines(argument);
  // The parser may have collected lines before the bad piece, so this test comes first: "12,x"
  // sets no breakpoint at all, not even 12.
  if (parsed.bad_piece) {
    s.say("看不懂这个行号：「" + *parsed.bad_piece + "」——写成「断点 12」，多个用逗号或空格隔开");
    return;
  }
  // Reached when the argument holds only separators, such as a lone comma.
  if (parsed.lines.empty()) {
    s.say("（没写行号）");
    return;
  }
  // Both groups are inserted into the session; verified and unverified differ only in whether a
  // statement starts on the line.
  BreakpointLines set = set_breakpoints(s, parsed.lines);
  if (!set.verified.empty()) s.say("已设断点：" + format_line_list(set.verified));
  if (!set.unverified.empty())
    s.say("提示：" + format_line_list(set.unverified) + " 上没有可停的语句（" + std::string(kNotAStatementLine) +
          "）——这个断点不会触发");
}

void delete_breakpoints(DebugSession& s, std::string_view argument) {
  if (argument.empty()) {
    s.say("用法：取消断点 行号（一次删一个，多个用逗号隔开）");
    return;
  }
  LineNumbers parsed = parse_argument_lines(argument);
  if (parsed.bad_piece) {
    s.say("看不懂这个行号：「" + *parsed.bad_piece + "」");
    return;
  }
  std::vector<int64_t> removed;
  // Only lines that hold a breakpoint are collected, so the closing message never claims to have
  // deleted one that was not there.
  for (int64_t line : parsed.lines)
    if (s.breakpoints.contains(line)) removed.push_back(line);
  if (removed.empty()) {
    s.say("（这几个行号上本来就没有断点）");
    return;
  }
  for (int64_t line : removed) s.breakpoints.erase(line);
  s.say("已删除：" + format_line_list(removed));
}

void show_expression(DebugSession& s, Walker& walker, std::string_view argument) {
  if (argument.empty()) {
    s.say("用法：查看 表达式（例如 查看 单价 * 数量）");
    return;
  }
  Result<Json> parsed = walker_expression_tree(argument);
  // A parse failure is turned into a RunResult, so bad syntax and a failed evaluation share the
  // error report below.
  RunResult value = parsed.ok() ? evaluate_in_scope(s, walker, parsed.value(), s.current_scope)
                                : RunResult(parsed.take_error());
  if (value.ok()) {
    s.say("  " + std::string(argument) + " = " + debug_display_text(walker, value.value()));
    return;
  }
  const RunError& e = value.error();
  std::string text = "错误：" + std::string(error_title_for_kind(e.kind));
  if (!e.message.empty()) text += "（" + e.message + "）";
  s.say(text);
  if (e.hint) s.say("  提示：" + *e.hint);
}

void show_source(const DebugSession& s, std::string_view argument) {
  int64_t target = s.current_line;
  if (!argument.empty()) {
    std::optional<int64_t> n = parse_signed_line(argument);
    if (!n) {
      s.say("用法：源码 [行号]（不写就按当前行）");
      return;
    }
    target = *n;
  }
  // Saturating: a target near either end of the 64-bit range must not wrap.
  const int64_t count = static_cast<int64_t>(s.source_lines.size());
  int64_t first = saturating_add(target, -5);
  if (first < 2) first = 1;
  int64_t last = saturating_add(target, 5);
  if (last >= count) last = count;
  s.say("源码（第 " + std::to_string(first) + "–" + std::to_string(last) + " 行，标记的是第 " +
        std::to_string(target) + " 行）：");
  // A target far outside the file leaves first above last, and then only the heading is said.
  for (int64_t n = first; n <= last; ++n) s.say(source_listing_line(s, n, n == target));
}

}  // namespace

// Compares canonical words only, so aliases must be resolved before the call. A word not handled
// here does nothing and says nothing.
void run_viewing_command(DebugSession& s, Walker& walker, std::string_view word, std::string_view argument) {
  if (word == "断点") {
    if (argument.empty()) {
      list_breakpoints(s);
    } else {
      add_breakpoints(s, argument);
    }
  } else if (word == "取消断点") {
    delete_breakpoints(s, argument);
  } else if (word == "清空断点") {
    // Counted before the clear, since the message needs the old size.
    const size_t count = s.breakpoints.size();
    s.breakpoints.clear();
    s.say("已清空 " + std::to_string(count) + " 个断点");
  } else if (word == "变量") {
    const bool show_all = argument == "全部" || argument == "all" || argument == "-a";
    // Comparing scope pointers tells whether the program stands at module level, where
    // print_variables adds the builtins.
    print_variables(s, debug_frame_label(s), frame_variables(class_body_variables(walker), *s.current_scope),
                    show_all, s.current_scope.get() == s.global_scope.get(), walker);
  } else if (word == "查看") {
    show_expression(s, walker, argument);
  } else if (word == "栈") {
    print_call_stack(s);
  } else if (word == "源码") {
    show_source(s, argument);
  } else if (word == "帮助") {
    for (std::string_view line : kHelpLines) s.say(line);
  }
}

// Normalises each text, then splits it at white space: "１２，１５" becomes "12 15" and yields 12 and
// 15. The first bad piece ends the parse, with the lines read so far still in the result, so
// callers must look at bad_piece before using them.
LineNumbers parse_line_numbers(std::span<const std::string> texts) {
  LineNumbers out;
  for (const std::string& text : texts) {
    // Full-width digits and commas as their ASCII forms, commas as blanks.
    std::string normal;
    normal.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
      const size_t start = pos;
      // decode moves pos past the character, so start to pos spans its bytes and any other
      // character is copied unchanged.
      const char32_t c = utf8::decode(text, pos);
      if (c >= U'０' && c <= U'９') {
        normal += static_cast<char>('0' + (c - U'０'));
      } else if (c == U'，' || c == U',') {
        normal += ' ';
      } else {
        normal.append(text, start, pos - start);
      }
    }
    // Pieces between runs of Unicode white space.
    size_t pos = 0, piece_start = 0;
    // Takes the text from piece_start up to end as one number; false means bad_piece is set and
    // parsing must stop.
    auto take_piece = [&](size_t end) -> bool {
      // Neighbouring separators leave empty pieces, which are skipped, so "12, 15" is not an
      // error.
      if (end == piece_start) return true;
      std::string_view piece(normal.data() + piece_start, end - piece_start);
      std::optional<int64_t> line = parse_plain_line(piece);
      if (!line) {
        out.bad_piece = std::string(piece);
        return false;
      }
      out.lines.push_back(*line);
      return true;
    };
    while (pos < normal.size()) {
      const size_t start = pos;
      // The piece ends where the white space starts, and the next begins after all its bytes, as
      // pos has already moved past them.
      if (is_white_space(utf8::decode(normal, pos))) {
        if (!take_piece(start)) return out;
        piece_start = pos;
      }
    }
    // The last piece has no white space after it to trigger the loop.
    if (!take_piece(normal.size())) return out;
  }
  return out;
}

// Frames run from the outermost call to the innermost, so the back one is where the program
// stands.
Ref<WalkScope> debug_current_scope(const DebugSession& session) {
  return session.frames.empty() ? session.global_scope : session.frames.back().scope;
}

// Evaluates with the walker temporarily moved into the given scope. The session's frames must be
// loaded for a function's scope to find its local names; with no match, as at module level, locals
// stays null.
RunResult evaluate_in_scope(const DebugSession& session, Walker& walker, const Json& expression,
                            const Ref<WalkScope>& scope) {
  // The local-name table of the call that owns the scope: a name the
  // function assigns somewhere is read from its own scope only, so one not
  // yet assigned fails instead of showing an outer variable of that name.
  const LocalSet* locals = nullptr;
  for (auto frame = session.frames.rbegin(); frame != session.frames.rend(); ++frame) {
    if (frame->scope.get() == scope.get()) {
      locals = frame->locals;
      break;
    }
  }
  // Put back however the evaluation ends, a failure thrown included.
  struct Frame {
    // The walker's own scope is moved into saved_scope before the new one is put in its place; the
    // other order would lose it.
    Frame(Walker& w, Ref<WalkScope> scope, const LocalSet* locals)
        : walker(w), saved_scope(std::move(w.scope)), saved_locals(w.function_locals) {
      w.scope = std::move(scope);
      w.function_locals = locals;
    }
    ~Frame() {
      walker.scope = std::move(saved_scope);
      walker.function_locals = saved_locals;
    }
    Walker& walker;
    Ref<WalkScope> saved_scope;
    const LocalSet* saved_locals;
  } frame(walker, scope, locals);
  // The result is built before frame's destructor restores the walker, so the whole evaluation
  // sees the borrowed scope.
  return walk_eval_expression(walker, expression);
}

}  // namespace tovik
