// What a person or a debugger client sees of a stopped or failed program:
// the call stack innermost first, one frame's variables, lists of lines.
#include <algorithm>
#include <set>

#include "debug/debug_session.h"
#include "walk/post_mortem.h"

namespace tovik {

namespace {

void sort_by_name(std::vector<DebugVariable>& variables) {
  // std::string compares as unsigned bytes: the UTF-8 order, a prefix first.
  // A class body's names come before the rest, which they hide.
  std::ranges::sort(variables, [](const DebugVariable& a, const DebugVariable& b) {
    if (a.class_body != b.class_body) return a.class_body;
    return a.name < b.name;
  });
}

// Pads by bytes, which equals columns only for ASCII text such as the line numbers it is given;
// longer text is left as it is.
std::string pad_left(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::vector<StackEntry> build_call_stack(const DebugSession& session) {
  const std::vector<CallFrame>& frames = session.frames;
  std::vector<StackEntry> stack;
  stack.reserve(frames.size() + 1);
  if (frames.empty()) {
    stack.push_back(StackEntry{session.current_line, "模块顶层"});
    return stack;
  }
  stack.push_back(StackEntry{session.current_line, "函数「" + frames.back().name + "」"});
  // Each caller stands at the line of the call below it.
  for (size_t k = frames.size() - 1; k >= 1; --k)
    stack.push_back(StackEntry{frames[k].call_line, "函数「" + frames[k - 1].name + "」"});
  stack.push_back(StackEntry{frames.front().call_line, "模块顶层"});
  return stack;
}

// Without a stack it builds one from the session's frames. The post-mortem passes its saved stack,
// because the frames have been cleared by then.
void print_call_stack(const DebugSession& session, const std::vector<StackEntry>* stack) {
  std::vector<StackEntry> built;
  if (!stack) {
    built = build_call_stack(session);
    stack = &built;
  }
  session.say("调用栈（由内到外）：");
  for (size_t i = 0; i < stack->size(); ++i) {
    const StackEntry& e = (*stack)[i];
    session.say("  #" + std::to_string(i) + " 第 " + pad_left(std::to_string(e.line), 4) + " 行  " + e.label);
  }
}

std::vector<DebugVariable> snapshot_scope_variables(const WalkScope& scope) {
  std::vector<DebugVariable> variables;
  variables.reserve(scope.entries().size());
  for (const WalkScope::Entry& e : scope.entries()) variables.push_back(DebugVariable{*e.name, e.value});
  sort_by_name(variables);
  return variables;
}

std::vector<DebugVariable> class_body_variables(const Walker& walker, size_t frames_out) {
  const WalkScope* names = walk_class_body_names(walker, frames_out);
  // No class body is running at that depth, so there is nothing to put before the scope's own
  // names.
  if (!names) return {};
  std::vector<DebugVariable> variables = snapshot_scope_variables(*names);
  for (DebugVariable& v : variables) v.class_body = true;
  return variables;
}

// Puts the class body's names first, then those scope names that none of them hides.
std::vector<DebugVariable> frame_variables(std::vector<DebugVariable> class_body, const WalkScope& scope) {
  std::vector<DebugVariable> variables = std::move(class_body);
  // Fixed before anything is appended, so the search covers only the class body's part.
  const size_t own = variables.size();
  for (DebugVariable& v : snapshot_scope_variables(scope)) {
    const auto hides = [&](const DebugVariable& c) { return c.name == v.name; };
    if (std::find_if(variables.begin(), variables.begin() + static_cast<ptrdiff_t>(own), hides) ==
        variables.begin() + static_cast<ptrdiff_t>(own))
      variables.push_back(std::move(v));
  }
  return variables;
}

// The session's hidden names hold the builtins and 空, so a script's variable that reuses one is
// hidden too.
bool is_hidden_name(const DebugSession& session, std::string_view name) {
  if (name.size() >= 2 && name.starts_with("__")) return true;
  return session.hidden_names.contains(std::string(name));
}

// The walker's rendering can fail; the plain rendering then stands in, so a listing still shows
// something for the value.
std::string debug_display_text(Walker& walker, const Value& value) {
  Result<std::string> shown = walk_display_text(walker, value);
  if (shown.ok()) return shown.take();
  return value_to_display_string(value);
}

void print_variables(const DebugSession& session, std::string_view frame_label, std::vector<DebugVariable> variables,
                     bool show_all, bool in_global_scope, Walker& walker) {
  session.say("当前帧（" + std::string(frame_label) + "）的变量：");
  if (in_global_scope) {
    // At the module level the names a script can always read join the
    // listing; a global that reuses a builtin's name is listed once.
    std::set<std::string_view> given;
    for (const DebugVariable& v : variables) given.insert(v.name);
    const BuiltinTable& builtins = walker.builtins;
    // given holds views into the names in variables, and growing that vector could move the
    // strings. The additions therefore wait here until the lookups are done.
    std::vector<DebugVariable> added;
    for (size_t i = 0; i < builtins.entries.size(); ++i) {
      if (!given.contains(builtins.names[i])) added.push_back(DebugVariable{builtins.names[i], builtins.entries[i].second});
    }
    if (!given.contains("空")) added.push_back(DebugVariable{"空", Value()});
    for (DebugVariable& v : added) variables.push_back(std::move(v));
  }
  // Sorted again because the builtins were appended at the end.
  sort_by_name(variables);
  bool dropped = false;
  if (!show_all) {
    const size_t before = variables.size();
    std::erase_if(variables, [&](const DebugVariable& v) { return is_hidden_name(session, v.name); });
    // Remembers that something was left out, so the closing hint appears only when 全部 would show
    // more.
    dropped = variables.size() != before;
  }
  if (variables.empty()) session.say("  （没有）");
  for (const DebugVariable& v : variables) session.say("  " + v.name + " = " + debug_display_text(walker, v.value));
  if (dropped) session.say("  （另有内建/临时变量没显示，要看用「变量 全部」）");
}

std::string format_line_list(std::span<const int64_t> lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "、";
    out += "第 " + std::to_string(lines[i]) + " 行";
  }
  return out;
}

// Index 0 is the innermost call and index n the module level. With two frames, 0 reads frames[1],
// 1 reads frames[0], 2 reads the global scope, and anything higher gives an empty list. The frames
// must still be loaded.
std::vector<JsonOut> variables_as_json(const DebugSession& session, Walker& walker, size_t frame_index) {
  const size_t n = session.frames.size();
  if (frame_index > n) return {};
  const WalkScope& scope = frame_index < n ? *session.frames[n - 1 - frame_index].scope : *session.global_scope;
  std::vector<JsonOut> out;
  for (const DebugVariable& v :
       frame_variables(class_body_variables(walker, frame_index), scope)) {
    // Hidden names are always left out here; there is no counterpart to 全部.
    if (is_hidden_name(session, v.name)) continue;
    // In the Debug Adapter Protocol a variablesReference of 0 marks a value with no children to
    // expand, so each value is sent as one piece of text.
    out.push_back(json_out_object_from_pairs({
        {"name", JsonOut::string(v.name)},
        {"value", JsonOut::string(debug_display_text(walker, v.value))},
        {"type", JsonOut::string(value_type_name(v.value))},
        {"variablesReference", JsonOut::integer(0)},
    }));
  }
  return out;
}

}  // namespace tovik
