// The 正则 module: matching, searching, finding, replacing and splitting with
// the regular expressions of support/regex/regex.h.
//
// Patterns, texts and templates are the display texts of the arguments, so
// any value is accepted (the pattern 123 is the text "123"). Compiled
// patterns are kept in a small cache per thread, keyed by pattern text, so a
// loop that calls these functions compiles each pattern once. Every result is
// a new text or list; a group that took no part in a match gives the empty
// text where a group's text is returned, and is left out by 拆分.
//
// A match that would need more backtracking state than the matcher allows is
// a 值错误 rather than an answer of "no match", so a script never mistakes a
// pattern too costly for its text for one that does not match. The matcher
// stops when the run is cancelled (a timed run's deadline), and so does the
// call.
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "support/regex/regex.h"
#include "support/regex/regex_template.h"

namespace tovik {

namespace {

// The longest text 替换 builds; past it the call fails instead of growing
// without bound (an empty pattern with a long template multiplies the text).
constexpr size_t kMaxReplaceBytes = size_t{1} << 31;

// The compiled pattern of the argument's display text, through the thread's
// cache. The pointer lives until the next compile on this thread.
Result<const Regex*> compiled(const Value& pattern) {
  thread_local RegexCache cache;
  std::string error;
  const Regex* re = cache.get(DisplayText(pattern), error);
  if (re == nullptr) return run_error(ErrorKind::ValueError, std::move(error));
  return re;
}

RunError too_deep_error() {
  return run_error(ErrorKind::ValueError, "正则匹配要记住的回溯位置太多（超过 " +
                                              std::to_string(kRegexMaxBacktrackFrames) +
                                              " 个），请简化模式（少用嵌套的重复）或缩短文本");
}

// The outcome as found / not found, or the error of a match too deep or of
// a run cancelled while matching.
Result<bool> found(RegexOutcome outcome) {
  if (outcome == RegexOutcome::kMatch) [[likely]]
    return true;
  if (outcome == RegexOutcome::kTooDeep) return too_deep_error();
  if (outcome == RegexOutcome::kCancelled) return cancelled_error();
  return false;
}

Value group_value(const RegexMatcher& m, size_t n) { return Value::text(m.group_text(n)); }

// The texts of groups 1..count of the last match, the absent ones empty.
Value groups_list(const RegexMatcher& m) {
  ValueVector items;
  items.reserve(m.group_count());
  for (size_t g = 1; g <= m.group_count(); ++g) items.push_back(group_value(m, g));
  return make_list(std::move(items));
}

RunResult regex_match(std::span<const Value> args, Host&) {
  const Regex* re = TVK_TRY(compiled(args[0]));
  const DisplayText text(args[1]);
  RegexMatcher m(*re, text);
  return Value::boolean(TVK_TRY(found(m.match_at(0))));
}

RunResult regex_search(std::span<const Value> args, Host&) {
  const Regex* re = TVK_TRY(compiled(args[0]));
  const DisplayText text(args[1]);
  RegexMatcher m(*re, text);
  if (!TVK_TRY(found(m.search(0)))) return Value::text(std::string());
  return group_value(m, 0);
}

RunResult regex_find_all(std::span<const Value> args, Host&) {
  const Regex* re = TVK_TRY(compiled(args[0]));
  const DisplayText text(args[1]);
  RegexMatcher m(*re, text);
  ValueVector items;
  while (TVK_TRY(found(m.next()))) {
    switch (m.group_count()) {
      case 0: items.push_back(group_value(m, 0)); break;
      case 1: items.push_back(group_value(m, 1)); break;
      default: items.push_back(groups_list(m)); break;
    }
  }
  return make_list(std::move(items));
}

RunResult regex_replace(std::span<const Value> args, Host&) {
  const Regex* re = TVK_TRY(compiled(args[0]));
  const DisplayText templ(args[1]);
  const DisplayText text_arg(args[2]);
  const std::string_view text = text_arg;
  RegexMatcher m(*re, text);
  RegexTemplate replacement;
  bool parsed = false;
  std::string out;
  size_t copied = 0;  // the text before this offset is in `out` already
  while (TVK_TRY(found(m.next()))) {
    // A faulty template is an error only once something matches.
    if (!parsed) {
      std::string error;
      if (!replacement.parse(templ, m.group_count(), error)) return run_error(ErrorKind::ValueError, std::move(error));
      parsed = true;
      out.reserve(text.size());  // most replacements keep the size near the text's
    }
    const RegexSpan whole = m.group(0);
    out.append(text, copied, whole.start - copied);
    replacement.expand(m, out);
    copied = whole.end;
    if (out.size() > kMaxReplaceBytes)
      return run_error(ErrorKind::ValueError, "替换的结果太大，超出了 2 GB 的上限");
  }
  if (!parsed) return args[2].is_text() ? args[2] : Value::text(text);
  out.append(text, copied);
  return Value::text(out);
}

RunResult regex_split(std::span<const Value> args, Host&) {
  const Regex* re = TVK_TRY(compiled(args[0]));
  const DisplayText text(args[1]);
  RegexMatcher m(*re, text);
  ValueVector pieces;
  size_t copied = 0;
  while (TVK_TRY(found(m.next()))) {
    const RegexSpan whole = m.group(0);
    pieces.push_back(Value::text(std::string_view(text).substr(copied, whole.start - copied)));
    for (size_t g = 1; g <= m.group_count(); ++g)
      if (m.group(g).matched()) pieces.push_back(group_value(m, g));
    copied = whole.end;
  }
  pieces.push_back(Value::text(std::string_view(text).substr(copied)));
  return make_list(std::move(pieces));
}

RunResult regex_groups(std::span<const Value> args, Host&) {
  const Regex* re = TVK_TRY(compiled(args[0]));
  const DisplayText text(args[1]);
  RegexMatcher m(*re, text);
  if (!TVK_TRY(found(m.search(0)))) return make_list();
  return groups_list(m);
}

constexpr NativeFunctionDef kRegexFunctions[] = {
    {"匹配", {"模式", "文本"}, 2, false, regex_match,
     "看文本是否从开头就符合模式，得到真或假；要整段符合就在模式末尾加 $"},
    {"搜索", {"模式", "文本"}, 2, false, regex_search, "找出文本里第一处符合模式的片段；找不到得空文本"},
    {"查找全部", {"模式", "文本"}, 2, false, regex_find_all,
     "找出所有互不重叠的匹配，得到列表；模式有分组时列表里放分组的文本，例如 查找全部('\\d+', 'a1b22') 得 ['1', '22']"},
    {"替换", {"模式", "替换为", "文本"}, 3, false, regex_replace,
     "把文本里每一处匹配换成替换为；替换为里可用 \\1 或 \\g<1> 引用分组"},
    {"拆分", {"模式", "文本"}, 2, false, regex_split, "按匹配把文本切成列表；模式里的分组文本也放进结果"},
    {"分组", {"模式", "文本"}, 2, false, regex_groups, "找第一处匹配，得到各分组文本的列表；找不到得空列表"},
};
static_assert(native_rows_well_formed(kRegexFunctions));

}  // namespace

const NativeModule kRegexModule{"正则", NativeFamily::Library, kRegexFunctions};

}  // namespace tovik
