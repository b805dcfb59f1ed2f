// launch and configurationDone: preparing a run and running it.
#include <utility>

#include "dap/adapter.h"
#include "dap/events.h"
#include "dap/request_context.h"
#include "dap/requests.h"
#include "debug/debug_launch.h"
#include "io/io.h"
#include "pipeline/walk_tree.h"
#include "runtime/errors.h"
#include "support/json/json_out.h"
#include "support/address_space.h"
#include "support/memory_reserve.h"
#include "support/os_error.h"
#include "walk/walker.h"

namespace tovik {

namespace {

constexpr std::string_view kMissingProgram =
    "启动配置里少了 program（要调试的 .tvk 文件路径）。launch.json 里写成：{\"type\": \"tovik\", \"request\": "
    "\"launch\", \"name\": \"调试青简脚本\", \"program\": \"${file}\"}";
constexpr std::string_view kNotLaunched = "还没 launch：先说清楚要跑哪个脚本";
constexpr std::string_view kAlreadyRunning = "脚本正在调试中，不能再 launch 一次：先 terminate，或者等它跑完";

// The message why the script cannot be debugged.
std::string source_refusal(const std::string& path, const DebugSourceError& error) {
  if (error.directory) return "「" + path + "」是个目录 —— 调试要指向一个 .tvk 文件";
  if (error.read.os_error == kNotRegularFile)
    return "「" + path + "」" + std::string(kNotRegularFileText) + " —— 调试要指向一个 .tvk 文件";
  switch (error.read.kind) {
    case FileReadError::Kind::NotFound: return "找不到文件「" + path + "」";
    case FileReadError::Kind::NotUtf8: return "文件「" + path + "」不是 UTF-8 编码，读不了";
    default: return "读不了文件「" + path + "」：" + os_error_text(error.read.os_error);
  }
}

// `stopOnEntry` when it is a boolean, else `停在入口` when it is, else false.
bool resolve_stop_on_entry(const Json& arguments) {
  for (std::string_view key : {"stopOnEntry", "停在入口"}) {
    const Json* value = arguments.find(key);
    if (value && value->is_bool()) return value->as_bool();
  }
  return false;
}

// The first non-empty text among the keys, or none.
std::optional<std::string_view> first_text(const Json& arguments, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::optional<std::string_view> text = dap_text_argument(&arguments, key);
    if (text && !text->empty()) return text;
  }
  return std::nullopt;
}

// The editor's breakpoints that belong to the script: those given for its
// path and those given without one. They stay recorded for later launches.
std::vector<int64_t> script_breakpoints(const DapAdapter& adapter, std::string_view program_path) {
  std::vector<int64_t> lines;
  for (const PendingBreakpoints& pending : adapter.pending_breakpoints) {
    if (pending.source.empty() || dap_same_source_path(pending.source, program_path))
      lines.insert(lines.end(), pending.lines.begin(), pending.lines.end());
  }
  return lines;
}

}  // namespace

std::string dap_engine_refusal(std::string_view engine, std::string_view separator) {
  std::string name(engine);
  return "Telv 版的调试适配器只支持「树遍历」执行器（给的是「" + name + "」）" + std::string(separator) +
         "—— 字节码执行器的调试钩子还没搬过来；要用它请用 Python 版 `tovik dap --执行器 " + name + "`";
}

DapCommandWord dap_launch(DapRequest& request) {
  DapAdapter& adapter = request.adapter;
  auto refuse = [&](std::string_view text) {
    dap_send_error_response(adapter, request.message, text);
    return std::nullopt;
  };
  if (adapter.running) return refuse(kAlreadyRunning);
  const Json* arguments = request.arguments;
  if (!arguments || arguments->as_obj().empty()) return refuse(kMissingProgram);
  std::optional<std::string_view> program = first_text(*arguments, {"program", "脚本", "文件"});
  if (!program) return refuse(kMissingProgram);
  std::string_view engine = first_text(*arguments, {"执行器", "engine"}).value_or(kDapDefaultEngine);
  if (engine != kDapDefaultEngine) return refuse(dap_engine_refusal(engine, ""));

  std::string path(*program);
  Expected<DebugSource, DebugSourceError> source = load_debug_source(path, DebugSourceRoad::RegularFileOnly);
  if (!source) return refuse(source_refusal(path, source.error()));
  bool stop_on_entry = resolve_stop_on_entry(*arguments);
  Result<Json> tree = walker_tree(source.value().text, path);
  if (!tree) return refuse(dap_error_text(tree.error(), true));

  adapter.program_path = path;
  adapter.source_lines = source.value().lines;
  DebugLaunch launch = launch_debug_session(
      tree.take(), {path, std::move(source.value().lines), script_breakpoints(adapter, path), stop_on_entry,
                    false, [&adapter](std::string_view text) { dap_console_write(adapter, text); },
                    dap_program_output(adapter)});
  SharedDebugSession session = launch.session;
  session->stop_notifier = [&adapter](std::string_view reason) { dap_notify_stopped(adapter, reason); };

  adapter.session = session;
  adapter.pending_launch = PendingLaunch{std::move(launch.program), std::move(launch.walker),
                                         std::move(launch.session), std::make_unique<DapFrontend>(adapter)};
  // A launch after a finished run starts afresh.
  adapter.finished = false;
  adapter.stopped = false;
  dap_send_response(adapter, request.message, JsonOut::object());
  return std::nullopt;
}

DapCommandWord dap_configuration_done(DapRequest& request) {
  DapAdapter& adapter = request.adapter;
  if (!adapter.pending_launch) {
    dap_send_error_response(adapter, request.message, kNotLaunched);
    return std::nullopt;
  }
  dap_send_response(adapter, request.message, JsonOut::object());
  adapter.run_answered = true;
  return std::nullopt;
}

void dap_run_launched_script(DapAdapter& adapter) {
  adapter.run_answered = false;
  if (!adapter.pending_launch) return;
  // Taken out before the run: the handlers called from inside it may look
  // at the adapter, never at this launch.
  PendingLaunch launch = std::move(*adapter.pending_launch);
  adapter.pending_launch.reset();
  adapter.running = true;
  adapter.running_walker = launch.walker.get();
  launch.walker->output_lost = adapter.output_lost;  // nobody reads even the answer above
  adapter.exited_seq = 0;
  adapter.end_unreported = true;
  Status status = run_debug_session(*launch.walker, launch.program, launch.session, std::move(launch.frontend));
  adapter.running_walker = nullptr;
  adapter.running = false;
  adapter.stopped = false;

  int64_t exit_code = 0;
  if (!status) {
    dap_send_output(adapter, dap_error_text(status.error(), true), "stderr");
    exit_code = 1;
  } else if (launch.session->quit) {
    exit_code = kDapEndedRunExitCode;
  }
  adapter.finished = true;
  // What the program wrote goes first, so the number exited takes is known
  // before it is sent.
  dap_flush_program_output(adapter);
  // The run is over and no request reads its session again: its values,
  // the module's names and the post-mortem's, are let go of now, the heap
  // gives back what it holds free (with or without a limit) and the room
  // is renewed as before a request, so that the adapter, idle until the
  // next one, holds what a fresh one holds, and the next launch finds the
  // room a fresh one finds. Kept, the session's blocks and the last
  // messages' (cached by this thread, at the heap's top) held what the
  // run had used. All this comes before the run's end is told: an editor
  // sends its next launch as soon as it hears of it, and the reader's
  // thread, which takes it in from the same heap, would make it at the top
  // of what the run had used, before the give-back, and pin it there.
  adapter.session.reset();
  launch = PendingLaunch{};
  give_heap_back();
  renew_held_room();
  adapter.exited_seq = adapter.next_seq + 1;
  dap_send_event(adapter, "exited", json_out_object_from_pairs({{"exitCode", JsonOut::integer(exit_code)}}));
  dap_send_event(adapter, "terminated", JsonOut::object());
  adapter.end_unreported = false;
}

}  // namespace tovik
