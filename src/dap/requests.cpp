#include "dap/requests.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "contract/error_catalog.h"
#include "dap/adapter.h"
#include "dap/events.h"
#include "dap/request_context.h"
#include "runtime/errors.h"
#include "support/files/file_status.h"
#include "support/memory_reserve.h"
#include "support/json/json_out.h"

namespace tovik {

namespace {

constexpr std::string_view kRequestMemoryShort = "内存不够用了：这个请求要的内存超出了系统能给的";

constexpr std::string_view kAttachRefused =
    "青简调试器只支持 launch（直接跑一个 .tvk 脚本），不支持 attach——程序要由本适配器自己启动，才能挂上断点";

JsonOut empty_object() { return JsonOut::object(); }

JsonOut capabilities() {
  return json_out_object_from_pairs({
      {"supportsConfigurationDoneRequest", JsonOut::boolean(true)},
      {"supportsEvaluateForHovers", JsonOut::boolean(true)},
      {"supportsPauseRequest", JsonOut::boolean(true)},
      {"supportsTerminateRequest", JsonOut::boolean(true)},
      {"supportTerminateDebuggee", JsonOut::boolean(true)},
      {"supportsFunctionBreakpoints", JsonOut::boolean(false)},
      {"supportsConditionalBreakpoints", JsonOut::boolean(false)},
      {"supportsHitConditionalBreakpoints", JsonOut::boolean(false)},
      {"supportsLogPoints", JsonOut::boolean(false)},
      {"supportsSetVariable", JsonOut::boolean(false)},
      {"supportsStepBack", JsonOut::boolean(false)},
      {"supportsRestartRequest", JsonOut::boolean(false)},
      {"exceptionBreakpointFilters", JsonOut::array()},
  });
}

JsonOut breakpoint_entry(int64_t line, bool verified, std::optional<std::string> message = std::nullopt) {
  JsonOut entry = json_out_object_from_pairs({
      {"verified", JsonOut::boolean(verified)},
      {"line", JsonOut::integer(line)},
  });
  if (message) entry.add("message", JsonOut::string(std::move(*message)));
  return entry;
}

JsonOut breakpoints_body(JsonOut::Array entries) {
  return json_out_object_from_pairs({{"breakpoints", JsonOut::array(std::move(entries))}});
}

// ---- the handlers ----------------------------------------------------------------

DapCommandWord initialize(DapRequest& request) {
  dap_send_response(request.adapter, request.message, capabilities());
  dap_send_event(request.adapter, "initialized", empty_object());
  return std::nullopt;
}

DapCommandWord attach(DapRequest& request) {
  dap_send_error_response(request.adapter, request.message, kAttachRefused);
  return std::nullopt;
}

DapCommandWord no_breakpoints(DapRequest& request) {
  dap_send_response(request.adapter, request.message, breakpoints_body({}));
  return std::nullopt;
}

// The lines of the `breakpoints` argument in request order: every object
// element whose `line` is an integer of at least 1.
std::vector<int64_t> requested_lines(const Json* arguments) {
  std::vector<int64_t> lines;
  const Json* list = arguments ? arguments->find("breakpoints") : nullptr;
  if (!list || !list->is_arr()) return lines;
  for (const Json& element : list->as_arr()) {
    std::optional<int64_t> line = dap_int_argument(&element, "line");
    if (line && *line >= 1) lines.push_back(*line);
  }
  return lines;
}

// The `path` of the `source` argument, empty when there is none.
std::string_view requested_source_path(const Json* arguments) {
  const Json* source = arguments ? arguments->find("source") : nullptr;
  return dap_text_argument(source, "path").value_or(std::string_view());
}

DapCommandWord set_breakpoints(DapRequest& request) {
  DapAdapter& adapter = request.adapter;
  std::vector<int64_t> lines = requested_lines(request.arguments);
  std::string_view path = requested_source_path(request.arguments);
  JsonOut::Array entries;

  // The editor sends a source's breakpoints once, and again only when they
  // change: whenever they come (before a launch, during a run, between
  // runs), they are what every later launch of that script starts with.
  std::string source = path.empty() ? std::string() : normalize_source_path(path);
  std::erase_if(adapter.pending_breakpoints, [&](const PendingBreakpoints& p) { return p.source == source; });
  adapter.pending_breakpoints.push_back({std::move(source), lines});

  if (!request.session || adapter.finished) {
    // No script is being debugged: which one comes next is not known yet.
    for (int64_t line : lines) entries.push_back(breakpoint_entry(line, true));
  } else if (!path.empty() && !adapter.program_path.empty() && !dap_same_source_path(path, adapter.program_path)) {
    // Another file: its lines mean nothing in the script being debugged.
    for (int64_t line : lines)
      entries.push_back(breakpoint_entry(line, false,
                                         "「" + std::string(path) + "」不是正在调试的脚本，这个断点不会触发"));
  } else {
    DebugSession& session = *request.session;
    session.breakpoints.clear();
    BreakpointLines result = tovik::set_breakpoints(session, lines);
    for (int64_t line : lines) {
      if (std::find(result.verified.begin(), result.verified.end(), line) != result.verified.end()) {
        entries.push_back(breakpoint_entry(line, true));
      } else {
        entries.push_back(breakpoint_entry(
            line, false, "第 " + std::to_string(line) + " 行没有可停的语句（" + std::string(kNotAStatementLine) + "）"));
      }
    }
  }
  dap_send_response(adapter, request.message, breakpoints_body(std::move(entries)));
  return std::nullopt;
}

DapCommandWord threads(DapRequest& request) {
  JsonOut::Array list;
  list.push_back(json_out_object_from_pairs({
      {"id", JsonOut::integer(kDapThreadId)},
      {"name", JsonOut::string("主线程")},
  }));
  dap_send_response(request.adapter, request.message,
                    json_out_object_from_pairs({{"threads", JsonOut::array(std::move(list))}}));
  return std::nullopt;
}

DapCommandWord pause(DapRequest& request) {
  if (request.session && !request.adapter.finished) request.session->pause_requested = true;
  dap_send_response(request.adapter, request.message, empty_object());
  return std::nullopt;
}

bool script_paused(const DapRequest& request) {
  return request.session && request.adapter.stopped && !request.adapter.finished;
}

// continue, next, stepIn and stepOut: each resumes a paused script with its
// command word; otherwise the request has no effect.
template <const std::string_view& word>
DapCommandWord resume(DapRequest& request) {
  bool paused = script_paused(request);
  if (paused) request.adapter.stopped = false;
  dap_send_response(request.adapter, request.message,
                    json_out_object_from_pairs({{"allThreadsContinued", JsonOut::boolean(true)}}));
  if (!paused) return std::nullopt;
  dap_send_event(request.adapter, "continued",
                 json_out_object_from_pairs({
                     {"threadId", JsonOut::integer(kDapThreadId)},
                     {"allThreadsContinued", JsonOut::boolean(true)},
                 }));
  return std::string(word);
}

constexpr std::string_view kContinueWord = "继续";
constexpr std::string_view kNextWord = "下一步";
constexpr std::string_view kStepInWord = "单步";
constexpr std::string_view kStepOutWord = "跳出";
constexpr std::string_view kQuitWord = "退出";

// disconnect and terminate. A paused script ends through the word, which
// its stop's command loop receives. A running one is told to quit at its
// next statement, so the run ends there and exited and terminated follow.
// Before configurationDone the session is asked to pause at its first
// statement, and before launch or after the run the word goes nowhere.
DapCommandWord quit(DapRequest& request) {
  dap_send_response(request.adapter, request.message, empty_object());
  if (request.session && !script_paused(request) && !request.adapter.finished) {
    if (request.adapter.running) request.session->quit = true;
    else request.session->pause_requested = true;
  }
  return std::string(kQuitWord);
}

struct RequestRow {
  std::string_view command;
  DapCommandWord (*handler)(DapRequest&);
};

constexpr std::array<RequestRow, 20> kRequests = {{
    {"initialize", initialize},
    {"launch", dap_launch},
    {"attach", attach},
    {"setBreakpoints", set_breakpoints},
    {"setFunctionBreakpoints", no_breakpoints},
    {"setExceptionBreakpoints", no_breakpoints},
    {"configurationDone", dap_configuration_done},
    {"threads", threads},
    {"stackTrace", dap_stack_trace},
    {"scopes", dap_scopes},
    {"variables", dap_variables},
    {"evaluate", dap_evaluate},
    {"source", dap_source},
    {"pause", pause},
    {"continue", resume<kContinueWord>},
    {"next", resume<kNextWord>},
    {"stepIn", resume<kStepInWord>},
    {"stepOut", resume<kStepOutWord>},
    {"disconnect", quit},
    {"terminate", quit},
}};

JsonOut envelope(DapAdapter& adapter, const Json& request, bool success) {
  const Json* seq = request.find("seq");
  const Json* command = request.find("command");
  return json_out_object_from_pairs({
      {"seq", JsonOut::integer(dap_take_seq(adapter))},
      {"type", JsonOut::string("response")},
      {"request_seq", seq ? json_to_json_out(seq->clone()) : JsonOut::null()},
      {"success", JsonOut::boolean(success)},
      {"command", command && command->is_str() ? JsonOut::string(std::string(command->as_str())) : JsonOut::null()},
  });
}

std::optional<std::string> dispatch(DapAdapter& adapter, const Json& message, DebugSession* session,
                                    Walker* walker) {
  const Json* command = message.find("command");
  const Json* arguments = message.find("arguments");
  DapRequest request{adapter, message, arguments && arguments->is_obj() ? arguments : nullptr, session, walker};
  if (command && command->is_str()) {
    std::string_view name = command->as_str();
    for (const RequestRow& row : kRequests)
      if (row.command == name) return row.handler(request);
  }
  dap_send_response(adapter, message, empty_object());
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> dap_int_argument(const Json* object, std::string_view key) {
  const Json* value = object ? object->find(key) : nullptr;
  if (!value || !value->is_int()) return std::nullopt;
  __int128 n = value->as_int();
  if (n < std::numeric_limits<int64_t>::min() || n > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(n);
}

std::optional<std::string_view> dap_text_argument(const Json* object, std::string_view key) {
  const Json* value = object ? object->find(key) : nullptr;
  if (!value || !value->is_str()) return std::nullopt;
  return value->as_str();
}

void dap_send_response(DapAdapter& adapter, const Json& request, JsonOut body) {
  JsonOut message = envelope(adapter, request, true);
  message.add("body", std::move(body));
  dap_write_message(adapter, message);
  ++adapter.responses_sent;
}

void dap_send_error_response(DapAdapter& adapter, const Json& request, std::string_view text) {
  JsonOut message = envelope(adapter, request, false);
  message.add("message", JsonOut::string(std::string(text)));
  dap_write_message(adapter, message);
  ++adapter.responses_sent;
}

void dap_refuse_unheld_request(DapAdapter& adapter, const Json& head, uint64_t bytes) {
  renew_held_room();
  try {
    dap_send_error_response(adapter, head, "内存不够用了：这个请求有 " + std::to_string(bytes) +
                                               " 字节，读它要的内存超出了系统能给的（程序没有受影响，可以接着调试）");
  } catch (const std::bad_alloc&) {
  }
}

std::string dap_error_text(const RunError& error, bool with_line) {
  std::optional<std::string_view> title;
  if (error.code) title = error_title_for_code(*error.code);
  std::string text;
  if (with_line && error.line) text = "第 " + std::to_string(*error.line) + " 行：";
  text += title ? *title : std::string_view(error.kind);
  if (!error.message.empty()) text += "：" + error.message;
  if (error.hint) text += "（" + *error.hint + "）";
  return text;
}

std::optional<std::string> handle_dap_request(DapAdapter& adapter, const Json& message, DebugSession* session,
                                              Walker* walker) {
  // A request that ran out of memory gave back the reserve and the stacks'
  // room: the next one starts as a fresh start would, and may run out too.
  renew_held_room();
  const uint64_t answered = adapter.responses_sent;
  try {
    return dispatch(adapter, message, session, walker);
  } catch (const std::bad_alloc&) {
    // Answered already, the request has no answer left to fail with: the
    // failure goes on as before.
    if (adapter.responses_sent != answered) throw;
  }
  // The failure gave the reserve back, which the answer takes; with no room
  // even for that, the request goes unanswered and the session goes on.
  try {
    dap_send_error_response(adapter, message, std::string(kRequestMemoryShort) + "（" +
                                                  std::string(kViewMemoryShortHint) + "）");
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

}  // namespace tovik
