// The terminal debugger: options, loading and parsing the script, the
// terminal's writers and command source, and the run.
#include "cli/debug_command.h"

#include <algorithm>
#include <memory>
#include <unistd.h>

#include "builtins/stdin_reader.h"
#include "cli/script_streams.h"
#include "debug/debug_launch.h"
#include "io/io.h"
#include "pipeline/walk_tree.h"
#include "runtime/report.h"
#include "support/memory_reserve.h"
#include "support/options/command_options.h"
#include "support/text/unicode.h"

namespace tovik {

namespace {

constexpr std::string_view kUsageLine =
    "用法：tovik-tl 调试 脚本.tvk [--断点 12] [--不停在入口] [--命令 \"单步;变量;继续\"] [--执行器 树遍历]\n";
constexpr std::string_view kPrompt = "调试 > ";

struct DebugOptions {
  std::vector<std::string> breakpoint_texts;
  std::optional<std::string> commands;
  std::optional<std::string> engine;
  bool stop_on_entry = true;
  std::optional<std::string> path;
};

// The options in any order; a message for standard error when they are
// misused. A word that is no option is the script's path, a second one is
// too many.
constexpr OptionSpec kDebugOptions[] = {
    {"--断点", true, "-b", "--断点 需要一个行号"},
    {"--命令", true, "", "--命令 需要一个命令串"},
    {"--执行器", true, "", "--执行器 需要一个值"},
    {"--不停在入口"},
};

std::optional<std::string> read_options(std::span<const std::string> args, DebugOptions& options) {
  for (ScannedWord& w : scan_command_words(args, kDebugOptions, InlineValues::ValueOptions)) {
    const std::string_view name = w.option ? w.option->name : std::string_view();
    if (w.option && w.option->takes_value && !w.value) return missing_value_message(*w.option);
    if (name == "--断点") {
      options.breakpoint_texts.push_back(std::move(*w.value));
    } else if (name == "--命令") {
      options.commands = std::move(*w.value);
    } else if (name == "--执行器") {
      options.engine = std::move(*w.value);
    } else if (name == "--不停在入口") {
      options.stop_on_entry = false;
    } else if (options.path) {
      return "多余的参数：" + std::string(w.word);
    } else {
      options.path = std::string(w.word);
    }
  }
  return std::nullopt;
}

void console_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_stdout_text(line);
}

void prompt_text(std::string_view text) { write_stdout_text(text); }

// Commands from the --命令 list, or typed on standard input.
class TerminalFrontend final : public DebugFrontend {
 public:
  explicit TerminalFrontend(std::optional<std::vector<std::string>> commands) : commands_(std::move(commands)) {}

  void poll_requests(DebugSession&, Walker&) override {}
  // Nothing ever waits: statements with nothing to stop for run on.
  const std::atomic<bool>* request_signal() const override { return nullptr; }

  std::string wait_for_command(DebugSession&, Walker&) override {
    // Nobody reads the prompts and answers any more.
    if (stdout_write_failure() != 0) return "退出";
    // A command that ran out of memory gave back the reserve and the
    // stacks' room: the next one starts as a fresh start would.
    renew_held_room();
    if (commands_) {
      if (next_command_ < commands_->size()) {
        std::string command(trim_white_space((*commands_)[next_command_++]));
        prompt_writer_(std::string(kPrompt) + command + "\n");
        return command;
      }
      prompt_writer_(std::string(kPrompt) + "（命令用完了，自动继续）\n");
      return "继续";
    }
    // The prompt's line waits for the answer: an end signal ends it.
    write_stdout_prompt(kPrompt);
    std::optional<std::string> line = stdin_line_reader().read_line();
    if (!line || !utf8::is_valid(*line)) {
      prompt_writer_("（输入结束了）\n");
      return "退出";
    }
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    // A piped transcript shows the command after its prompt.
    if (!::isatty(0)) prompt_writer_(*line + "\n");
    return std::move(*line);
  }

 private:
  std::optional<std::vector<std::string>> commands_;
  ConsoleWriter prompt_writer_ = prompt_text;
  size_t next_command_ = 0;
};

}  // namespace

std::vector<std::string> split_debug_commands(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("；")) {
      plain += ';';
      i += std::string_view("；").size();
    } else {
      plain += text[i++];
    }
  }
  std::vector<std::string> commands;
  size_t start = 0;
  for (;;) {
    const size_t semi = plain.find(';', start);
    std::string_view piece = trim_white_space(std::string_view(plain).substr(start, semi - start));
    if (!piece.empty()) commands.emplace_back(piece);
    if (semi == std::string::npos) return commands;
    start = semi + 1;
  }
}

std::vector<int64_t> unstoppable_breakpoints(std::span<const int64_t> lines, const DebugSession& session) {
  std::vector<int64_t> out;
  for (int64_t line : lines)
    if (!session.statement_lines.contains(line)) out.push_back(line);
  return out;
}

std::optional<std::string> source_line_of(std::span<const std::string> source_lines, uint64_t line) {
  const uint64_t index = line == 0 ? 0 : line - 1;
  if (index >= source_lines.size()) return std::nullopt;
  return source_lines[index];
}

std::string render_debug_error(std::span<const std::string> source_lines, std::string_view file_name,
                               const RunError& error) {
  return render_error_report(error, file_name, [source_lines](uint32_t n) { return source_line_of(source_lines, n); });
}

int run_debug_command(std::span<const std::string> args) {
  DebugOptions options;
  if (std::optional<std::string> misuse = read_options(args, options)) {
    write_stderr_text(*misuse + "\n");
    return 2;
  }
  if (!options.path) {
    write_stderr_text(kUsageLine);
    return 2;
  }
  const std::string engine = options.engine.value_or("树遍历");
  if (engine != "树遍历") {
    write_stderr_text("Telv 版的调试器只支持「树遍历」执行器（给的是「" + engine + "」）\n");
    write_stderr_text("—— 字节码执行器的调试钩子还没搬过来；要用它请用 Python 版 `tovik 调试 --执行器 " + engine +
                      "`\n");
    return 2;
  }
  const std::string& path = *options.path;
  Expected<DebugSource, DebugSourceError> loaded = load_debug_source(path, DebugSourceRoad::AsARun);
  if (!loaded) {
    // A script that is not UTF-8 is refused as a run refuses it.
    if (!loaded.error().directory && loaded.error().read.kind == FileReadError::Kind::NotUtf8) {
      write_stderr_text(not_utf8_file_line(path));
      return 1;
    }
    write_stderr_text("读不了文件「" + path + "」：" + describe_read_error(loaded.error().read) + "\n");
    return 2;
  }
  std::vector<std::string> source_lines = std::move(loaded.value().lines);

  Result<Json> program = walker_tree(loaded.value().text, path);
  if (!program) {
    write_stderr_text(render_debug_error(source_lines, path, program.error()));
    return 1;
  }
  LineNumbers breakpoints = parse_line_numbers(options.breakpoint_texts);
  if (breakpoints.bad_piece) {
    write_stderr_text("看不懂这个断点行号：「" + *breakpoints.bad_piece + "」——写法是 --断点 12 或 --断点 12,15\n");
    return 2;
  }
  std::optional<std::vector<std::string>> commands;
  if (options.commands) commands = split_debug_commands(*options.commands);

  DebugLaunch launch = launch_debug_session(
      program.take(), {path, source_lines, breakpoints.lines, options.stop_on_entry, true, console_line,
                       script_streams_sink()});
  const SharedDebugSession& session = launch.session;
  if (options.engine) write_stdout_text("（调试执行器：树遍历；默认是树遍历）\n");
  std::vector<int64_t> unstoppable = unstoppable_breakpoints(breakpoints.lines, *session);
  std::ranges::sort(unstoppable);
  if (!unstoppable.empty()) {
    write_stderr_text("提示：" + format_line_list(unstoppable) +
                      " 上没有可停的语句（空行 / 注释 / 「否则」「捕获」「最终」这类起头的行——它们是块的一部分，"
                      "不是独立语句），这几个断点不会触发\n");
  }
  Status run = run_debug_session(*launch.walker, launch.program, session,
                                 std::make_unique<TerminalFrontend>(std::move(commands)));
  if (!run.ok()) {
    write_stderr_text(render_debug_error(source_lines, path, run.error()));
    // A report of lost output has said what check_stdout_written would.
    if (launch.walker->output_lost != 0) reset_stdout_failure();
    return check_stdout_written(1);
  }
  return check_stdout_written(0);
}

}  // namespace tovik
