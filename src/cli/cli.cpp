#include "cli/cli.h"

#include <cxxabi.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

#include "cli/check_command.h"
#include "cli/debug_command.h"
#include "cli/doctor.h"
#include "cli/errcode_command.h"
#include "cli/format_command.h"
#include "cli/getting_started.h"
#include "cli/run_options.h"
#include "cli/runner.h"
#include "cli/script_streams.h"
#include "cli/spawn_probe.h"
#include "io/io.h"
#include "langdoc/ai_card.h"
#include "langdoc/lang_description.h"
#include "langdoc/table_dumps.h"
#include "dap/adapter.h"
#include "lsp/transport.h"
#include "mcp/eval_child.h"
#include "mcp/server.h"
#include "packages/commands.h"
#include "packages/console.h"
#include "runtime/exec_errors.h"
#include "runtime/report.h"
#include "services/check_symbols.h"
#include "services/run_report.h"
#include "services/timed_run.h"
#include "support/json/json.h"
#include "support/memory_reserve.h"
#include "support/os_error.h"
#include "support/process/script_output.h"
#include "support/process/terminal.h"
#include "support/process/worker_thread.h"
#include "support/text/utf8.h"
#include "walk/walker.h"

namespace tovik {

namespace {

constexpr std::string_view kNoMemoryLeftLine = "错误：内存不够用了，没法继续\n";

constexpr std::string_view kUsage =
    "用法：tovik-tl <文件.tvk> [选项]  # 跑源码 / --ast / --json-errors / --sandbox\n"
    "      tovik-tl                  # 没给文件就进交互式 REPL（等同 -i）\n"
    "      tovik-tl --stdin [选项] < 文件.tvk\n"
    "      tovik-tl --load-bytecode <字节码.json>\n"
    "      tovik-tl --dump-stdlib / --dump-methods / --dump-builtins\n"
    "      tovik-tl 错误 [码]        # 查错误码（R7.1-b）\n"
    "      tovik-tl 源码静态检查 [路径...] [--json]   # 源码检查（R7.1-c）\n"
    "      tovik-tl 格式化 [文件] [--stdin] [--check] [--write] [--indent N]\n"
    "      tovik-tl 安装/卸载/列表/发布/索引/检查   # 包管理（R7.6）\n"
    "      tovik-tl 医生 [--no-net]   # 环境自检（R8.4）\n"
    "      tovik-tl 新项目 <名字>     # 生成脚手架（R8.4）\n"
    "      tovik-tl 教程              # 教程索引（R8.4）\n"
    "      tovik-tl lsp               # 语言服务器（stdio，R7.3）\n"
    "      tovik-tl dap               # 调试适配器（stdio，R7.5）\n"
    "      tovik-tl 调试 <文件.tvk>   # 交互式调试（R7.5 收尾）\n"
    "      tovik-tl mcp               # MCP 服务器（stdio，R7.4）\n";

// What a command receives: the word that selected it and the words after it.
struct CommandCall {
  std::string_view word;
  std::span<const std::string> rest;
};
using CommandHandler = int (*)(const CommandCall&);

struct CommandRow {
  std::array<std::string_view, 6> words;  // the spellings; unused slots empty
  bool underscore_form;  // also accepted with every hyphen after "--" written "_"
  CommandHandler handler;
};

int help_command(const CommandCall&) {
  print_usage();
  return 0;
}

int usage_command(const CommandCall&) {
  print_usage();
  return 2;
}

// Any words after `lsp` are ignored.
int lsp_command(const CommandCall&) { return serve_lsp_stdio(); }
// Any words after `mcp` are ignored too.
int mcp_command(const CommandCall&) { return serve_mcp_stdio(); }

int dap_command(const CommandCall& call) { return serve_dap_stdio(dap_engine_name(call.rest)); }

// The commands that run a script for a person (this one, `--walk` and the
// default command) have the terminal's settings put back after a command
// the tool ended; the servers above, whose standard streams speak a
// protocol, leave the terminal to whoever started them.
int debug_command(const CommandCall& call) {
  keep_terminal_settings_for_commands();
  return run_debug_command(call.rest);
}

// The commands below are read on standard output: one whose text is lost
// there (a full disk, a closed pipe) fails with status 1 and says so.
int doctor_command(const CommandCall& call) {
  return check_stdout_written(run_doctor_command(has_no_net_flag(call.rest)));
}

int tutorial_command(const CommandCall&) {
  run_tutorial_command();
  return check_stdout_written(0);
}

int new_project_command(const CommandCall& call) {
  if (call.rest.empty() || call.rest[0].starts_with("-")) {
    write_stderr_text("用法：tovik 新项目 <名字>\n");
    return 2;
  }
  return check_stdout_written(run_new_project_command(call.rest[0]));
}

// The agent server's evaluation child (mcp/eval_child.h); not for people.
int eval_child_command(const CommandCall&) { serve_eval_child(); }

int spawn_probe_command(const CommandCall&) {
  run_mcp_spawn_probe();
  return 0;
}

// The package commands take their own word too: it selects the command.
int package_command(const CommandCall& call) {
  std::vector<std::string> args{std::string(call.word)};
  args.insert(args.end(), call.rest.begin(), call.rest.end());
  return check_stdout_written(run_package_command(args, standard_package_console()));
}

int errcode_command(const CommandCall& call) {
  ErrcodeCommandOutput result = run_errcode_command(call.rest.empty() ? std::string_view() : call.rest[0]);
  write_stdout_text(result.out);
  write_stderr_text(result.err);
  return check_stdout_written(result.status);
}

int walk_command(const CommandCall& call) {
  keep_terminal_settings_for_commands();
  if (call.rest.empty()) {
    write_stderr_text("用法：tovik-tl --walk AST.json [源文件.tvk]\n");
    return 2;
  }
  // The tree is a document, read as a bytecode document is (runner.h).
  const std::string& path = call.rest[0];
  auto text = read_named_input(path, InputKind::Tree);
  if (!text) {
    write_stderr_text(text.error().kind == FileReadError::Kind::NotUtf8
                          ? not_utf8_file_line(path)
                          : "读取文件失败：" + describe_read_error(text.error()) + "\n");
    return 1;
  }
  std::optional<std::string_view> source;
  if (call.rest.size() > 1) source = call.rest[1];
  // The report quotes the source file as a run reads its script, at each
  // request, so that /dev/zero or a pipe given there is not read without end.
  const auto source_line = [&source](uint32_t n) -> std::optional<std::string> {
    auto source_text = read_named_input(std::string(*source), InputKind::Script);
    if (!source_text) return std::nullopt;
    return source_line_from_text(source_text.value(), n);
  };
  // The program's output is written as a plain run writes it: nothing is
  // held back until the end, and the error stream is not dropped.
  AstRunResult result = run_ast_json(text.value(), source, script_streams_sink(), source_line);
  write_stdout_text(result.out);
  write_stderr_text(result.err);
  // A report of lost output has said what check_stdout_written would.
  if (result.output_lost) reset_stdout_failure();
  return check_stdout_written(result.ok ? 0 : 1);
}

int check_command(const CommandCall& call) { return check_stdout_written(run_check_command(call.rest)); }

int format_command(const CommandCall& call) { return check_stdout_written(run_format_command(call.rest)); }

// The text-producing rows: the text and a line feed on standard output.
template <std::string (*make_text)()>
int print_text_command(const CommandCall&) {
  write_stdout_text(make_text() + "\n");
  return check_stdout_written(0);
}

int check_symbols_command(const CommandCall&) {
  write_stdout_text(dump_check_symbols_json(build_check_symbols()) + "\n");
  return check_stdout_written(0);
}

// The command table: one row per command, every spelling of its first word.
// A word selects a row only when it equals a spelling exactly.
constexpr std::array<CommandRow, 26> kCommands = {{
    {{"-h", "--help", "帮助"}, false, help_command},
    {{"--usage"}, false, usage_command},
    {{"lsp", "--lsp"}, false, lsp_command},
    {{"dap", "--dap"}, false, dap_command},
    {{"mcp", "--mcp"}, false, mcp_command},
    {{"调试", "--debug"}, false, debug_command},
    {kPackageCommandWords, false, package_command},
    {{"静态检查", "源码静态检查", "--check"}, false, check_command},
    {{"格式化", "--format"}, false, format_command},
    {{"医生", "--doctor"}, false, doctor_command},
    {{"教程", "--tutorial"}, false, tutorial_command},
    {{"新项目", "--new"}, false, new_project_command},
    {{"--mcp-spawn-probe"}, false, spawn_probe_command},
    {{"--mcp-eval-child"}, false, eval_child_command},
    {{"错误", "--errcode"}, false, errcode_command},
    {{"--walk"}, false, walk_command},
    {{"--ai-card"}, true, print_text_command<render_ai_card>},
    {{"--lang-spec", "--dump-lang-spec"}, true, print_text_command<dump_lang_description_json>},
    {{"--dump-stdlib"}, true, print_text_command<dump_stdlib_json>},
    {{"--dump-methods"}, true, print_text_command<dump_methods_json>},
    {{"--dump-builtins"}, true, print_text_command<dump_builtins_json>},
    {{"--dump-val-size"}, true, print_text_command<dump_val_size_json>},
    {{"--dump-errcodes"}, true, print_text_command<dump_errcodes_json>},
    {{"--dump-check-symbols"}, true, check_symbols_command},
    {{"--dump-format-tables"}, true, print_text_command<dump_format_tables_json>},
}};

// `word` is `spelling` with every hyphen after the leading "--" written as
// an underscore (the hyphens all replaced, none kept).
bool is_underscore_spelling(std::string_view word, std::string_view spelling) {
  if (word.size() != spelling.size() || !spelling.starts_with("--") || !word.starts_with("--")) return false;
  for (size_t i = 2; i < word.size(); ++i) {
    char want = spelling[i] == '-' ? '_' : spelling[i];
    if (word[i] != want) return false;
  }
  return true;
}

const CommandRow* find_command(std::string_view word) {
  for (const CommandRow& row : kCommands) {
    for (std::string_view spelling : row.words) {
      if (spelling.empty()) break;
      if (word == spelling || (row.underscore_form && is_underscore_spelling(word, spelling))) return &row;
    }
  }
  return nullptr;
}

// Whether the words run a script whose outcome is one document.
template <class Word>
bool asks_for_a_document(std::span<const Word> args) noexcept {
  return (args.empty() || find_command(std::string_view(args[0])) == nullptr) && run_words_ask_for_a_document(args);
}

template <class Word>
int report_no_memory_left_for(std::span<const Word> args) noexcept {
  if (asks_for_a_document(args)) {
    flush_buffered_stdout();
    write_fd(1, kOutOfMemoryRunResultLine);
  } else {
    write_stderr_text(kNoMemoryLeftLine);
  }
  return 1;
}

// The process's words, for the report at its termination.
std::span<char* const> g_process_args;
std::terminate_handler g_earlier_terminate_handler = nullptr;

// Whether the failure on its way (none at all, when the runtime could not
// make it) is one of memory.
bool terminating_for_want_of_memory() noexcept {
  if (const std::type_info* failure = abi::__cxa_current_exception_type()) {
    return *failure == typeid(std::bad_alloc) || *failure == typeid(StackRoomShort) ||
           *failure == typeid(std::bad_array_new_length);
  }
  // Nothing on its way: the runtime found no memory to make the failure it
  // was throwing, where a small block cannot be had either.
  void* block = std::malloc(256);
  std::free(block);
  return block == nullptr;
}

[[noreturn]] void terminate_for_want_of_memory_without_a_signal() noexcept {
  if (terminating_for_want_of_memory()) {
    // Written straight out: the buffer of standard output may be held by
    // the thread that terminates.
    if (asks_for_a_document(g_process_args)) {
      write_fd(1, kOutOfMemoryRunResultLine);
    } else {
      write_fd(2, kNoMemoryLeftLine);
    }
    ::_exit(1);
  }
  if (g_earlier_terminate_handler != nullptr) g_earlier_terminate_handler();
  std::abort();
}

}  // namespace

int report_no_memory_left(std::span<const std::string> args) noexcept { return report_no_memory_left_for(args); }

int report_no_memory_left(std::span<char* const> args) noexcept { return report_no_memory_left_for(args); }

void end_without_a_signal_for_want_of_memory(std::span<char* const> args) noexcept {
  g_process_args = args;
  g_earlier_terminate_handler = std::set_terminate(terminate_for_want_of_memory_without_a_signal);
}

RunError no_working_thread_error(int err) {
  if (worker_refused_for_memory(err)) return out_of_memory_error();
  return run_error_generic("启动工作线程失败：" + os_error_text(err),
                           "栈的上限（ulimit -s）小于青简要的 " + std::to_string(kLeastWorkerStack >> 20) +
                               " MiB，它得在自己开的工作线程上运行，可系统不让开线程（进程数的上限 ulimit -u，"
                               "或者内存的上限）：放宽其中一个上限再试");
}

int report_no_working_thread(const std::vector<std::string>& args, int err) {
  try {
    const RunError error = no_working_thread_error(err);
    if (asks_for_a_document(std::span<const std::string>(args))) {
      write_stdout_text(run_result_error_json(error, 0.0) + "\n");
      return check_stdout_written(1);
    }
    report_run_error(error, "", {}, false);
    return 1;
  } catch (const std::bad_alloc&) {
    // The limits that left no room for the thread left none for the report.
    return report_no_memory_left(args);
  }
}

void print_usage() { write_stderr_text(kUsage); }

std::string dap_engine_name(std::span<const std::string> rest) {
  std::string engine = "树遍历";
  for (size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i] == "--engine" || rest[i] == "--执行器") engine = rest[++i];
  }
  return engine;
}

bool has_no_net_flag(std::span<const std::string> rest) {
  for (const std::string& w : rest)
    if (w == "--no-net" || w == "--no_net") return true;
  return false;
}

int cli_main(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!utf8::is_valid(args[i])) {
      write_stderr_text("第 " + std::to_string(i + 1) + " 个命令行参数不是有效的 UTF-8 文本，无法处理\n");
      return 2;
    }
  }
  // The last line of defence: a command that runs out of memory outside a
  // script's run (reading a huge input, say) fails with a message and
  // status 1 rather than ending by a signal.
  reset_stdout_failure();
  install_memory_reserve();
  try {
    if (const CommandRow* row = args.empty() ? nullptr : find_command(args[0])) {
      CommandCall call{args[0], std::span<const std::string>(args).subspan(1)};
      return row->handler(call);
    }
    keep_terminal_settings_for_commands();
    return run_file_or_repl(args);
  } catch (const std::bad_alloc&) {
    return report_no_memory_left(args);
  }
}

}  // namespace tovik
