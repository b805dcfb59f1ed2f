// The 日志 module: leveled log lines on the script's standard output.
//
// Each thread has its own threshold level and prefix, kept from its first
// use to its end and across imports (an import does not reset them), so a
// timed run's worker thread starts from the defaults: level 信息, no prefix.
// A line is written whatever its level when its rank reaches the threshold;
// 静默 ranks above every writing level and so silences them all. Values are
// shown by their plain display text (an instance's 文本 method is not
// called), and every line goes through Host::write_stdout as one piece
// with its line feed: a record longer than the output buffer then goes out
// in one write, line feed and all, so another program appending to the
// same file between two writes cannot land inside it, and no end leaves a
// record without its line feed.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/display.h"
#include "runtime/host.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"

namespace tovik {

namespace {

struct LogLevel {
  std::string_view name;
  int rank;
};

// From the least to the most severe; 级别们 lists them in this order.
constexpr std::array<LogLevel, 5> kLogLevels{{
    {"调试", 10},
    {"信息", 20},
    {"警告", 30},
    {"错误", 40},
    {"静默", 99},
}};

constexpr std::optional<int> log_level_rank(std::string_view name) {
  for (const LogLevel& level : kLogLevels)
    if (level.name == name) return level.rank;
  return std::nullopt;
}

struct LogState {
  std::string level = "信息";
  std::string prefix;  // empty: no prefix
};

LogState& log_state() {
  thread_local LogState state;
  return state;
}

RunResult log_levels(std::span<const Value>, Host&) {
  std::vector<std::string> names;
  for (const LogLevel& level : kLogLevels) names.emplace_back(level.name);
  return texts_to_list_value(std::move(names));
}

RunResult log_set_level(std::span<const Value> args, Host&) {
  const DisplayText name(args[0]);
  if (!log_level_rank(name)) {
    std::string known;
    for (const LogLevel& level : kLogLevels) {
      if (!known.empty()) known += "、";
      known += level.name;
    }
    return run_error(ErrorKind::ValueError, "不认识级别「" + std::string(name.view()) + "」，可用的有：" + known);
  }
  log_state().level = name.view();
  return Value::null();
}

RunResult log_get_level(std::span<const Value>, Host&) { return Value::text(log_state().level); }

RunResult log_set_prefix(std::span<const Value> args, Host&) {
  log_state().prefix = DisplayText(args[0]).view();
  return Value::null();
}

// One line: the prefix, the level in brackets, then the values, joined by
// blanks; nothing when the level ranks below the thread's threshold.
RunResult emit_log_line(std::string_view level, std::span<const Value> args, Host& host) {
  const LogState& state = log_state();
  if (log_level_rank(level).value_or(0) < log_level_rank(state.level).value_or(20)) return Value::null();
  std::string line;
  if (!state.prefix.empty()) line = state.prefix + " ";
  line += "[";
  line += level;
  line += "]";
  for (const Value& v : args) {
    line += ' ';
    line += DisplayText(v).view();
  }
  line += '\n';
  host.write_stdout(line);
  return Value::null();
}

RunResult log_debug(std::span<const Value> args, Host& host) { return emit_log_line("调试", args, host); }
RunResult log_info(std::span<const Value> args, Host& host) { return emit_log_line("信息", args, host); }
RunResult log_warn(std::span<const Value> args, Host& host) { return emit_log_line("警告", args, host); }
RunResult log_error(std::span<const Value> args, Host& host) { return emit_log_line("错误", args, host); }

constexpr NativeFunctionDef kLogFunctions[] = {
    {"级别们", {}, 0, false, log_levels, "列出所有级别，从低到高：调试、信息、警告、错误、静默。"},
    {"设级别", {"级别"}, 1, false, log_set_level, "设定本线程的输出门槛：低于它的日志不写；设级别(\"静默\") 全部不写。"},
    {"取级别", {}, 0, false, log_get_level, "取出当前的输出门槛，一开始是「信息」。"},
    {"设前缀", {"前缀"}, 1, false, log_set_prefix, "给每行日志加一个固定前缀；设前缀(\"\") 去掉它。"},
    {"调试", {}, 0, true, log_debug, "写一行调试日志：调试(\"x =\", x) → [调试] x = 3；默认门槛下不显示。"},
    {"信息", {}, 0, true, log_info, "写一行信息日志：信息(\"启动\", 3) → [信息] 启动 3。"},
    {"警告", {}, 0, true, log_warn, "写一行警告日志：警告(\"磁盘快满了\") → [警告] 磁盘快满了。"},
    {"错误", {}, 0, true, log_error, "写一行错误日志；只是记一笔，脚本照常往下跑。"},
};
static_assert(native_rows_well_formed(kLogFunctions));

}  // namespace

const NativeModule kLogModule{"日志", NativeFamily::Library, kLogFunctions};

}  // namespace tovik
