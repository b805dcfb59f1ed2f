// The hook's turn before every statement: where the program is, whether
// to stop there, the stop report, and the command loop that runs until a
// command resumes the program or the session is quit.
#include <array>
#include <new>
#include <optional>

#include "debug/debug_hook.h"
#include "support/memory_reserve.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Every spelling a command word can be typed in, to its canonical word.
struct CommandAlias {
  std::string_view canonical;
  std::array<std::string_view, 5> also;
};
constexpr CommandAlias kCommandAliases[] = {
    {"继续", {"c", "r", "run", "cont", "continue"}},
    {"单步", {"s", "step"}},
    {"下一步", {"n", "next"}},
    {"跳出", {"o", "out", "finish"}},
    {"断点", {"b", "break"}},
    {"取消断点", {"d", "delete"}},
    {"清空断点", {}},
    {"变量", {"v", "local", "locals"}},
    {"查看", {"p", "print", "求值"}},
    {"栈", {"w", "bt", "where", "调用栈"}},
    {"源码", {"l", "list"}},
    {"帮助", {"h", "?", "help"}},
    {"退出", {"q", "quit", "exit"}},
};

std::optional<std::string_view> canonical_word(std::string_view typed) {
  for (const CommandAlias& row : kCommandAliases) {
    if (typed == row.canonical) return row.canonical;
    for (std::string_view alias : row.also)
      if (!alias.empty() && typed == alias) return row.canonical;
  }
  return std::nullopt;
}

// The typed word and the rest of the line, trimmed.
std::pair<std::string_view, std::string_view> split_command(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size()) {
    size_t next = pos;
    if (is_white_space(utf8::decode(line, next))) return {line.substr(0, pos), trim_white_space(line.substr(pos))};
    pos = next;
  }
  return {line, {}};
}

std::string stop_reason(const DebugSession& s, bool paused) {
  if (paused) return "暂停";
  switch (s.step_mode) {
    case StepMode::Entry: return "停在入口";
    case StepMode::Continue: return "命中第 " + std::to_string(s.current_line) + " 行的断点";
    case StepMode::StepIn: return "单步";
    case StepMode::StepOver: return "下一步";
    case StepMode::StepOut: return "跳出";
  }
  return "";
}

// Whether the mode stops at this statement (the pause request aside).
bool mode_stops_here(const DebugSession& s) {
  const size_t depth = s.frames.size();
  switch (s.step_mode) {
    case StepMode::Entry: return true;
    // Breakpoints count only here: stepping over or out of a call runs
    // through the breakpoints inside it.
    case StepMode::Continue: return s.breakpoints.contains(s.current_line);
    case StepMode::StepIn: return true;
    case StepMode::StepOver: return depth <= s.stop_depth;
    case StepMode::StepOut: return depth < s.stop_depth;
  }
  return false;
}

void say_stop(DebugSession& s, std::string_view reason) {
  ++s.pause_count;
  s.stop_depth = s.frames.size();
  if (s.stop_notifier) s.stop_notifier(reason);
  s.say("");
  s.say("暂停（" + std::string(reason) + "） 第 " + std::to_string(s.current_line) + " 行 · " + debug_frame_label(s));
  s.say(source_listing_line(s, s.current_line, true));
  if (s.show_help_hint && !s.help_hint_shown) {
    s.help_hint_shown = true;
    s.say("（输入「帮助」看命令）");
  }
}

// Runs one resuming command: stores the mode the program goes on in.
void resume(DebugSession& s, std::string_view word) {
  if (word == "继续") {
    s.step_mode = StepMode::Continue;
  } else if (word == "单步") {
    s.step_mode = StepMode::StepIn;
  } else if (word == "下一步") {
    s.step_mode = StepMode::StepOver;
  } else if (s.frames.empty()) {  // 跳出 at the module level
    s.say("（已经在最外层了，按「继续」处理）");
    s.step_mode = StepMode::Continue;
  } else {
    s.step_mode = StepMode::StepOut;
  }
}

// Runs one typed command line: the program's next step when the command
// resumes it (success) or quits the session (the quit signal), none while
// the stop goes on.
std::optional<Status> take_command(DebugSession& s, Walker& walker, std::string_view typed) {
  const std::string_view line = trim_white_space(typed);
  std::string word, argument;
  if (line.empty()) {
    if (!s.last_command) {
      s.say("（还没有上一条命令）");
      return std::nullopt;
    }
    word = s.last_command->first;
    argument = s.last_command->second;
  } else {
    auto [typed_word, typed_argument] = split_command(line);
    std::optional<std::string_view> canonical = canonical_word(typed_word);
    if (!canonical) {
      s.say("不认识这个命令：「" + std::string(typed_word) + "」——输入「帮助」看有哪些");
      return std::nullopt;
    }
    word = *canonical;
    argument = typed_argument;
    s.last_command = std::pair{word, argument};
  }
  if (word == "退出") {
    s.quit = true;
  } else if (is_resuming_word(word)) {
    if (!s.quit) {
      resume(s, word);
      return Status();
    }
  } else {
    run_viewing_command(s, walker, word, argument);
  }
  return std::nullopt;
}

constexpr std::string_view kCommandMemoryShort = "内存不够用了：这条命令要的内存超出了系统能给的";

// The loop of one stop: commands until one resumes (success) or the
// session is quit (the quit signal). A command that runs out of memory (a
// value too large to show, an expression too large to read) fails alone,
// saying so after whatever it said, and the program stays stopped where it
// was, as after any command's error.
Status command_loop(DebugSession& s, DebugFrontend& frontend, Walker& walker) {
  for (;;) {
    // A command that ran out of memory gave back the reserve and the
    // stacks' room: the next one starts as a fresh start would, and may run
    // out too.
    renew_held_room();
    const std::string typed = frontend.wait_for_command(s, walker);
    try {
      if (std::optional<Status> next = take_command(s, walker, typed)) return std::move(*next);
    } catch (const std::bad_alloc&) {
      // The failure gave the reserve back, which these lines take; with no
      // room even for them, the failure goes unsaid.
      try {
        s.say("错误：" + std::string(kCommandMemoryShort));
        s.say("  提示：" + std::string(kViewMemoryShortHint));
      } catch (const std::bad_alloc&) {
      }
    }
    if (s.quit) return debug_quit_error();
  }
}

}  // namespace

bool is_resuming_word(std::string_view word) {
  return word == "继续" || word == "单步" || word == "下一步" || word == "跳出";
}

std::string source_listing_line(const DebugSession& session, int64_t line, bool marked) {
  const size_t width = std::to_string(session.source_lines.size()).size();
  std::string out = marked ? "→ " : "  ";
  const std::string number = std::to_string(line);
  if (number.size() < width) out.append(width - number.size(), ' ');
  out += number;
  out += " │ ";
  if (line >= 1 && static_cast<uint64_t>(line) <= session.source_lines.size())
    out += session.source_lines[static_cast<size_t>(line - 1)];
  return out;
}

Status debugger_on_item(DebugSession& s, DebugFrontend& frontend, Walker& walker, const Node& comprehension,
                        const Ref<WalkScope>& scope) {
  if (s.quit) return debug_quit_error();
  load_debug_frames(s, walker);
  frontend.poll_requests(s, walker);
  if (s.quit) return debug_quit_error();
  if (!s.pause_requested) return {};
  s.pause_requested = false;
  s.current_line = comprehension.line ? static_cast<int64_t>(*comprehension.line) : 1;
  s.current_scope = scope;
  say_stop(s, stop_reason(s, true));
  return command_loop(s, frontend, walker);
}

Status debugger_on_statement(DebugSession& s, DebugFrontend& frontend, Walker& walker, const Node& statement,
                             const Ref<WalkScope>& scope) {
  // Once quit, nothing runs on: not the rest of the program, not a 最终
  // part on the way out (whose 返回 would otherwise cancel the quit).
  if (s.quit) return debug_quit_error();
  load_debug_frames(s, walker);
  frontend.poll_requests(s, walker);
  if (s.quit) return debug_quit_error();

  s.current_line = statement.line ? static_cast<int64_t>(*statement.line) : 1;
  s.current_scope = scope;

  const bool paused = s.pause_requested;
  if (paused) {
    s.pause_requested = false;
  } else if (!mode_stops_here(s)) {
    return {};
  }
  say_stop(s, stop_reason(s, paused));
  return command_loop(s, frontend, walker);
}

}  // namespace tovik
