// The 系统 module: the machine and the process a script runs in (system
// name and version, working directory, environment, host name, the script's
// own arguments) and external commands run to their end under a deadline.
//
// The environment and the working directory belong to the whole process;
// every read and change goes through support/process/process_state.h, whose one
// lock also covers time-zone reads and the start of a child, so a variable set
// on one thread never races a command started on another. Commands run through
// support/process/subprocess.h: a text through `sh -c` (running the line is the
// job), a list as words without a shell. The command is one more process of
// the tool's job, as under Python's subprocess.run: it reads the terminal
// whenever the job holds it (a password prompt on /dev/tty works), and the
// terminal's interrupt and stop reach it with the tool. Every process it
// starts ends at the deadline, when the tool is ended by a signal (the
// command having had the signal and a short grace to clean up, as under
// Python) and when the tool is killed outright; it inherits no descriptor
// beyond the three standard ones, and cannot hold the call past its
// deadline through a background process. 执行 holds what the command
// prints, up to a cap; 退出码 reads it and drops it as it comes, so a
// command run for its status alone runs to its end whatever it prints and
// costs no room for its output. A run cancelled at its own deadline ends
// the command's processes too, and the call ends as every cancelled call
// ends. The commands of 执行 and 退出码 are the user's: the terminal's
// settings are put back whenever the tool ends one
// (support/process/terminal.h).
//
// Texts from the system are decoded as UTF-8 with U+FFFD for bad bytes.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "builtins/stdin_reader.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/script_args.h"
#include "stdlib/modules.h"
#include "support/cancel.h"
#include "support/files/file_bytes.h"
#include "support/os_error.h"
#include "support/process/process_state.h"
#include "support/process/subprocess.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"
#include "support/time/clock.h"

namespace tovik {

namespace {

constexpr double kDefaultCommandTimeout = 10.0;
constexpr double kMinCommandTimeout = 0.1;

RunResult sys_name(std::span<const Value>, Host&) { return Value::text("Linux"); }

RunResult sys_machine(std::span<const Value>, Host&) { return Value::text("x86_64"); }

RunResult sys_processor(std::span<const Value>, Host&) { return Value::text("未知"); }

// The output of `uname -v`, trimmed; "" when it cannot be had.
RunResult sys_version(std::span<const Value>, Host&) {
  CommandSpec spec;
  spec.argv = {"uname", "-v"};
  spec.timeout = wait_duration(kDefaultCommandTimeout);
  const CommandRun run = run_command(spec);
  if (run.status != CommandRun::Status::Finished) return Value::text("");
  return Value::text(trim_white_space(utf8::decode_lossy(run.out)));
}

RunResult sys_current_dir(std::span<const Value>, Host&) {
  std::string dir;
  if (const int err = current_directory(dir))
    return run_error(ErrorKind::RuntimeError, "取当前目录失败：" + os_error_text(err));
  return Value::text(utf8::decode_lossy(dir));
}

RunResult sys_change_dir(std::span<const Value> args, Host&) {
  using Outcome = DirectoryChange::Outcome;
  const std::string path = value_to_display_string(args[0]);
  const DirectoryChange change = change_directory(path);
  switch (change.outcome) {
    case Outcome::Changed: return Value::text(utf8::decode_lossy(change.directory));
    case Outcome::NotDirectory: return run_error(ErrorKind::ValueError, "「" + path + "」不是目录");
    case Outcome::ChangeFailed:
      return run_error(ErrorKind::RuntimeError, "切换到「" + path + "」失败：" + os_error_text(change.error));
    case Outcome::ReadBackFailed:
      return run_error(ErrorKind::RuntimeError, "取当前目录失败：" + os_error_text(change.error));
  }
  return Value::null();
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_env(std::string_view name) {
  std::optional<std::string> value = env_get(name);
  if (value && !utf8::is_valid(*value)) return std::nullopt;
  return value;
}

RunResult sys_getenv(std::span<const Value> args, Host&) {
  if (std::optional<std::string> value = utf8_env(value_to_display_string(args[0]))) return Value::text(*value);
  return Value::text(args.size() > 1 ? value_to_display_string(args[1]) : std::string());
}

RunResult sys_setenv(std::span<const Value> args, Host&) {
  const std::string name = value_to_display_string(args[0]);
  const std::string value = value_to_display_string(args[1]);
  if (value.find('\0') != std::string::npos)
    return run_error(ErrorKind::ValueError, "环境变量「" + name + "」的值不能含有空字符（\\0）");
  if (const int err = env_set(name, value)) {
    if (err == EINVAL)
      return run_error(ErrorKind::ValueError,
                       "「" + name + "」不能当环境变量名：名字不能是空的，也不能含有「=」或空字符（\\0）");
    return run_error(ErrorKind::RuntimeError, "设置环境变量「" + name + "」失败：" + os_error_text(err));
  }
  return Value::null();
}

// A host-name source as text: valid UTF-8 and trimmed, else none.
std::optional<std::string> hostname_file(const char* path) {
  Outcome<std::string> bytes = read_file_bytes(path);
  if (!bytes.ok() || !utf8::is_valid(bytes.value())) return std::nullopt;
  return std::string(trim_white_space(bytes.value()));
}

RunResult sys_hostname(std::span<const Value>, Host&) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
    if (std::optional<std::string> value = utf8_env(name); value && !value->empty()) return Value::text(*value);
  for (const char* path : {"/proc/sys/kernel/hostname", "/etc/hostname"})
    if (std::optional<std::string> value = hostname_file(path); value && !value->empty()) return Value::text(*value);
  return Value::text("");
}

RunResult sys_args(std::span<const Value>, Host&) { return texts_to_list_value(script_args()); }

// ---- commands -----------------------------------------------------------------

struct CommandOutcome {
  std::string stdout_text;
  int exit_code = -1;  // 0..255, or -1 when a signal ended the child
  std::string stderr_text;
};

// The optional 超时 of 执行 and 退出码: 10 seconds when absent, at least 0.1
// (NaN too), and at most a year.
Result<double> command_timeout(std::span<const Value> args) {
  if (args.size() < 2) return kDefaultCommandTimeout;
  double seconds = TVK_TRY(native_arg_to_f64(args[1]));
  if (!(seconds >= kMinCommandTimeout)) seconds = kMinCommandTimeout;
  if (seconds > kMaxWaitSeconds)
    return run_error(ErrorKind::ValueError, "超时不能超过一年（" + float_to_positional_string(kMaxWaitSeconds) +
                                                " 秒），但给了 " + value_to_display_string(args[1]) + " 秒");
  return seconds;
}

// A list is the program and its arguments, each by its display text; any
// other value is a command line for the shell.
Result<std::vector<std::string>> command_words(const Value& command) {
  if (!command.is_list()) return shell_argv(value_to_display_string(command));
  const std::vector<Value> items = TVK_TRY(native_arg_to_items(command));
  if (items.empty()) return run_error(ErrorKind::ValueError, "命令列表不能是空的");
  std::vector<std::string> words;
  words.reserve(items.size());
  for (const Value& item : items) words.push_back(value_to_display_string(item));
  return words;
}

// The command run to its end; its outputs are left empty unless kept.
Result<CommandOutcome> run_command_with_deadline(const Value& command, double timeout, bool keep_output) {
  CommandSpec spec;
  spec.argv = TVK_TRY(command_words(command));
  const auto holds_nul = [](const std::string& word) { return word.find('\0') != std::string::npos; };
  if (std::any_of(spec.argv.begin(), spec.argv.end(), holds_nul))
    return run_error(ErrorKind::RuntimeError, "执行命令失败：nul byte found in provided data");
  spec.timeout = wait_duration(timeout);
  spec.terminal = true;
  spec.keep_output = keep_output;
  // What the script printed goes out first, as before 输入 waits: a command
  // that writes the file the script's output goes to (by its name, or on
  // the terminal) comes after it, as a shell's next command would.
  flush_output_before_input();
  CommandRun run = run_command(spec);
  using Status = CommandRun::Status;
  switch (run.status) {
    case Status::Finished: break;
    case Status::TimedOut:
      if (cancel_requested()) return cancelled_error();
      return run_error(ErrorKind::RuntimeError, "命令执行超过 " + float_to_positional_string(timeout) + " 秒，已终止");
    case Status::OutputTooLarge:
      return run_error(ErrorKind::RuntimeError,
                       "命令的输出超过了 " + byte_size_text(spec.output_limit) + " 的上限，已终止");
    case Status::SpawnFailed:
    case Status::WaitFailed: return run_error(ErrorKind::RuntimeError, "执行命令失败：" + os_error_text(run.error));
  }
  return CommandOutcome{utf8::decode_lossy(run.out), run.exit_code, utf8::decode_lossy(run.err)};
}

RunResult sys_run(std::span<const Value> args, Host&) {
  const double timeout = TVK_TRY(command_timeout(args));
  CommandOutcome outcome = TVK_TRY(run_command_with_deadline(args[0], timeout, true));
  return Value::text(std::move(outcome.stdout_text) + outcome.stderr_text);
}

RunResult sys_exit_code(std::span<const Value> args, Host&) {
  const double timeout = TVK_TRY(command_timeout(args));
  const CommandOutcome outcome = TVK_TRY(run_command_with_deadline(args[0], timeout, false));
  return Value::integer(outcome.exit_code);
}

constexpr NativeFunctionDef kSystemFunctions[] = {
    {"系统名", {}, 0, false, sys_name, "操作系统的名字，例如 Linux。"},
    {"系统版本", {}, 0, false, sys_version, "操作系统内核的版本说明；取不到时是空文本。"},
    {"机器架构", {}, 0, false, sys_machine, "处理器架构，例如 x86_64。"},
    {"处理器", {}, 0, false, sys_processor, "处理器的型号说明；取不到时是「未知」。"},
    {"当前目录", {}, 0, false, sys_current_dir, "当前工作目录的绝对路径。"},
    {"改目录", {"路径"}, 1, false, sys_change_dir, "切换当前工作目录，返回切换后的绝对路径：改目录(\"..\")。"},
    {"环境变量", {"名字", "默认"}, 1, false, sys_getenv, "读环境变量；没有设置时返回默认值（默认是空文本）：环境变量(\"HOME\")。"},
    {"设环境变量", {"名字", "值"}, 2, false, sys_setenv, "设置环境变量，之后启动的命令也能看到。"},
    {"执行", {"命令", "超时"}, 1, false, sys_run,
     "执行外部命令，返回它的标准输出和错误输出：执行(\"ls -l\") 交给 shell，执行([\"ls\", \"-l\"]) 不经 shell；超时默认 10 秒。"},
    {"退出码", {"命令", "超时"}, 1, false, sys_exit_code, "执行外部命令，返回它的退出码（被信号终止时是 -1）；超时默认 10 秒。"},
    {"主机名", {}, 0, false, sys_hostname, "这台机器的主机名；取不到时是空文本。"},
    {"参数", {}, 0, false, sys_args, "运行脚本时写在脚本名后面的参数，一个文本列表。"},
};
static_assert(native_rows_well_formed(kSystemFunctions));

}  // namespace

const NativeModule kSystemModule{"系统", NativeFamily::Library, kSystemFunctions};

}  // namespace tovik
