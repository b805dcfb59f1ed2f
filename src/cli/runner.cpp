// The runner: the default command. It scans the options, starts the REPL
// when there is nothing to run, reads the script (standard input, with
// invalid bytes replaced, wins over a path; a file must be UTF-8 and has
// its line ends normalised; a bytecode document is read as its bytes either
// way, runner.h's InputKind), takes it down the one road of
// pipeline/script.h and runs the document on a fresh machine, or prints what
// an option asks for instead.
//
// --sandbox and --json-result run the script (or a loaded document) on the
// timed path instead (services/timed_run.h) and print its result document; the
// status is 0 only for an "ok": true document.
//
// Exit statuses: 0 for success; 1 for a script that fails (a syntax or run
// error, reported after everything the script wrote), a document the loader
// refuses, a file that is missing or not UTF-8; 2 for a bad option, a
// directory, an unreadable file and standard input that cannot be read.
// Reports quote source lines only of the text being run: a loaded document
// never makes the runner open the file it names.
#include "cli/runner.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>

#include "cli/run_options.h"
#include "contract/version.h"
#include "frontend/ast/ast_dump.h"
#include "frontend/lex/tokenizer.h"
#include "io/io.h"
#include "langdoc/ai_card.h"
#include "langdoc/lang_description.h"
#include "pipeline/script.h"
#include "repl/repl.h"
#include "runtime/errors.h"
#include "runtime/script_args.h"
#include "services/run_report.h"
#include "services/sandbox_workers.h"
#include "services/timed_run.h"
#include "support/json/json.h"
#include "support/process/process_state.h"
#include "support/process/script_output.h"
#include "support/text/utf8.h"
#include "vm/engine.h"

namespace tovik {

namespace {

// The script text and the name reports give it; for a bytecode document on
// standard input that was not all UTF-8, the bytes read too.
struct ScriptInput {
  std::string text;
  std::string label;
  std::string replaced_bytes;
};

// Standard input (which wins over a path) or the file, or the exit status
// of a failed reading after its message.
std::optional<ScriptInput> read_script_input(const RunOptions& o, int& status) {
  // A source from a pipe or a device is read only until a NUL, or standard
  // input's byte that is not UTF-8, that cannot be code settles what the run
  // reports; a bytecode document until one after which reading it as JSON
  // fails whatever follows.
  const InputKind kind = o.load_bytecode ? InputKind::Bytecode : InputKind::Script;
  if (o.read_stdin) {
    auto bytes = read_all_stdin(input_settled_at_stop(kind));
    if (!bytes) {
      write_stderr_text("读不了标准输入：" + describe_read_error(bytes.error()) + "\n");
      status = 2;
      return std::nullopt;
    }
    ScriptInput input{utf8::decode_lossy(bytes.value()), "<stdin>", {}};
    // A document's messages name places in the bytes read (input_document_unread).
    if (o.load_bytecode && input.text != bytes.value()) input.replaced_bytes = std::move(bytes.value());
    return input;
  }
  const std::string& path = *o.file_path;
  if (is_directory(path)) {
    write_stderr_text("「" + path + "」是个目录。要整个目录一起处理请用：「tovik 格式化 " + path +
                      " --check」或「… --write」；只想看一个文件就把文件名写全\n");
    status = 2;
    return std::nullopt;
  }
  auto text = read_named_input(path, kind);
  if (!text) {
    const FileReadError& e = text.error();
    switch (e.kind) {
      case FileReadError::Kind::NotFound:
        write_stderr_text("找不到文件「" + path + "」\n");
        status = 1;
        break;
      case FileReadError::Kind::NotUtf8:
        write_stderr_text(not_utf8_file_line(path));
        status = 1;
        break;
      case FileReadError::Kind::PermissionDenied:
        write_stderr_text("没有权限读取「" + path + "」\n");
        status = 2;
        break;
      case FileReadError::Kind::Other:
        write_stderr_text("读不了文件「" + path + "」：" + describe_read_error(e) + "\n");
        status = 2;
        break;
    }
    return std::nullopt;
  }
  return ScriptInput{std::move(text.value()), path, {}};
}

// Runs a loaded machine with the script's output written as it is
// produced (the machine flushes it before 输入 waits for a line and at the
// end of the run), so prompts show in time and nothing waits for the end.
// The error report of a failure comes after everything the script wrote.
int run_machine(Vm& vm, std::string_view label, const std::vector<std::string>& lines, bool json_errors) {
  vm.output_mode = OutputMode::PassThrough;
  Status status = run_main_code(vm);
  vm.flush_output();
  if (status.ok()) return 0;
  report_run_error(status.error(), label, lines, json_errors);
  return 1;
}

constexpr std::string_view kLoadFailure = "字节码加载失败：";

int report_load_failure(const std::string& message) {
  write_stderr_text(std::string(kLoadFailure) + message + "\n");
  return 1;
}

// The JSON reader's message for a document from standard input whose bytes
// were not all UTF-8, or none when it reads as JSON. Each run of bytes that
// was not UTF-8 stands in the text as U+FFFD's three, so the place the
// message names is told in the bytes of the input, as the person who has
// the input counts them.
std::optional<std::string> input_document_unread(const ScriptInput& input) {
  if (input.replaced_bytes.empty()) return std::nullopt;
  JsonParseResult parsed = parse_json(input.text, JsonNonFinite::Accept,
                                      [&](size_t at) { return utf8::lossy_input_offset(input.replaced_bytes, at); });
  if (parsed) return std::nullopt;
  return std::move(parsed.error());
}

// The input is a bytecode document. Reports name the source file the
// document records; they quote its lines only when that name is the input
// being run, whose text is at hand, so a document can never make the tool
// read some other file.
int run_bytecode(const RunOptions& o, const ScriptInput& input) {
  set_script_args(o.script_args);
  VmLoad loaded = load_bytecode_json(input.text);
  if (!loaded.ok()) return report_load_failure(loaded.error);
  const std::string& recorded = loaded.vm->program().filename;
  std::vector<std::string> lines;
  if (recorded == input.label) lines = split_source_lines(input.text);
  return run_machine(*loaded.vm, recorded, lines, o.json_errors);
}

// When the timed run started, in nanoseconds of the monotonic clock.
std::atomic<int64_t> timed_run_start_ns{0};

int64_t monotonic_ns() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// What an end signal writes in place of the document the run would have
// given: one that says so, so a reader of the result still gets one.
size_t end_of_timed_run(int signal, uint64_t, char* out, size_t room) noexcept {
  const int64_t elapsed = std::max<int64_t>(monotonic_ns() - timed_run_start_ns.load(), 0);
  return run_result_signal_document(signal, static_cast<uint64_t>((elapsed + 5'000) / 10'000), out, room);
}

// --sandbox / --json-result: a timed run, its document on standard output.
// The script's own arguments are not set on this path.
int run_timed(const RunOptions& o, const ScriptInput& input, TimedInput kind) {
  timed_run_start_ns = monotonic_ns();
  set_end_signal_epilogue(end_of_timed_run);
  const TimedRunDocument document =
      run_script_timed(input.text, input.label, timed_request_from_env(o.timeout_secs), kind);
  // The run's own document, once it is there; an end signal that comes in
  // the middle of its writing finishes it instead of adding the other.
  set_end_signal_epilogue(nullptr);
  write_stdout_text(document.text + "\n");
  const int status = check_stdout_written(document.ok ? 0 : 1);
  // A worker abandoned at the deadline may still be on its way out; leaving
  // through main would run static destructors under it. Everything this
  // path writes went straight to the descriptor, so nothing is lost.
  if (live_sandbox_workers() > 0) std::_Exit(status);
  return status;
}

}  // namespace

SettledAtStop input_settled_at_stop(InputKind kind) {
  switch (kind) {
    case InputKind::Script: return tokenizing_stops_at_final_char;
    case InputKind::Bytecode: return json_reading_with_non_finite_stops_at_final_char;
    case InputKind::Tree: return json_reading_stops_at_final_char;
  }
  return nullptr;
}

Expected<std::string, FileReadError> read_named_input(const std::string& path, InputKind kind) {
  auto text = read_text_file(path, input_settled_at_stop(kind));
  if (text && kind == InputKind::Script) text.value() = normalize_line_ends(text.value());
  return text;
}

TimedRunRequest timed_request_from_env(double timeout_secs) {
  auto allowed = [](std::string_view name) { return env_get(name) == "1"; };
  TimedRunRequest request;
  request.timeout_secs = timeout_secs;
  request.output_char_limit = kSandboxOutputCharLimit;
  request.allow_write = allowed("TOVIK_SANDBOX_ALLOW_WRITE");
  request.allow_python_import = allowed("TOVIK_SANDBOX_ALLOW_PYTHON");
  request.allow_network = false;
  return request;
}

int run_file_or_repl(std::span<const std::string> words) {
  RunOptionScan scan = scan_run_options(words);
  if (scan.error) {
    write_stderr_text(*scan.error + "\n");
    return 2;
  }
  const RunOptions& o = scan.options;
  if (o.version) {
    write_stdout_text("青简 tovik " + std::string(kToolVersion) + "\n");
    return check_stdout_written(0);
  }
  if (o.ai_card) {
    write_stdout_text(render_ai_card() + "\n");
    return check_stdout_written(0);
  }
  if (o.lang_description) {
    write_stdout_text(dump_lang_description_json() + "\n");
    return check_stdout_written(0);
  }
  if (!o.file_path && !o.read_stdin) return run_repl();

  int status = 0;
  std::optional<ScriptInput> input = read_script_input(o, status);
  if (!input) return status;
  const bool timed = o.sandbox || o.json_result;
  if (o.load_bytecode) {
    if (std::optional<std::string> unread = input_document_unread(*input)) {
      if (!timed) return report_load_failure(*unread);
      // The document the timed run gives a document it cannot load.
      write_stdout_text(run_result_error_json(run_error_generic(std::string(kLoadFailure) + *unread), 0.0) + "\n");
      return check_stdout_written(1);
    }
    // A loaded document runs under the sandbox too when one is asked for.
    if (timed) return run_timed(o, *input, TimedInput::Document);
    return run_bytecode(o, *input);
  }

  // The one road: a syntax or internal compiler error is reported the same
  // way whatever the mode.
  const std::vector<std::string> lines = split_source_lines(input->text);
  auto compile = [&](ScriptStage until) {
    Result<CompiledScript> script = compile_script(input->text, input->label, until);
    if (!script.ok()) report_run_error(script.error(), input->label, lines, o.json_errors);
    return script;
  };
  if (o.dump_bytecode) {
    Result<CompiledScript> script = compile(ScriptStage::Document);
    if (!script.ok()) return 1;
    write_stdout_text(script.value().document + "\n");
    return check_stdout_written(0);
  }
  if (timed) return run_timed(o, *input, TimedInput::Source);
  Result<CompiledScript> script = compile(o.ast ? ScriptStage::Tree : ScriptStage::Document);
  if (!script.ok()) return 1;
  if (o.ast) {
    write_stdout_text(print_ast_text(script.value().tree, 0) + "\n");
    return check_stdout_written(0);
  }
  set_script_args(o.script_args);
  // The tree is not needed to run: its memory goes before the document is
  // loaded, so a long program does not hold both at once.
  const std::string document = std::move(script.value().document);
  script = Result<CompiledScript>(CompiledScript{});
  VmLoad loaded = load_bytecode_json(document);
  if (!loaded.ok()) return report_load_failure(loaded.error);
  return run_machine(*loaded.vm, input->label, lines, o.json_errors);
}

}  // namespace tovik
