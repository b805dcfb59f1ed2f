// What the adapter's request handlers share: the request being served and
// how they read its arguments. The handlers live in requests.cpp (the
// dispatch table, breakpoints, threads, resuming), launch.cpp (launch and
// the run) and queries.cpp (stack, scopes, variables, evaluation, source).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

class DapAdapter;
class Json;
class Walker;
struct DebugSession;

struct DapRequest {
  DapAdapter& adapter;
  const Json& message;
  const Json* arguments;  // the `arguments` object, or null
  DebugSession* session;  // present once launched (not for configurationDone)
  Walker* walker;         // present while the script runs
};

// What a handler returns: the command word for the session, if any.
using DapCommandWord = std::optional<std::string>;

// An integer argument: a JSON number without fraction or exponent that fits
// in 64 bits; none for anything else.
std::optional<int64_t> dap_int_argument(const Json* object, std::string_view key);
// A text argument; none when absent or not a string.
std::optional<std::string_view> dap_text_argument(const Json* object, std::string_view key);

// Whether two source paths name one file: their normalize_source_path
// (support/files/file_status.h) texts are equal, byte for byte.
bool dap_same_source_path(std::string_view a, std::string_view b);

// The refusal of an engine other than 树遍历: its two parts joined by
// `separator` (a line feed on standard error, nothing in a response).
std::string dap_engine_refusal(std::string_view engine, std::string_view separator);

DapCommandWord dap_launch(DapRequest& request);
// Answers configurationDone; the run follows once the request is gone
// (dap_run_launched_script, adapter.h).
DapCommandWord dap_configuration_done(DapRequest& request);
DapCommandWord dap_stack_trace(DapRequest& request);
DapCommandWord dap_scopes(DapRequest& request);
DapCommandWord dap_variables(DapRequest& request);
DapCommandWord dap_evaluate(DapRequest& request);
DapCommandWord dap_source(DapRequest& request);

}  // namespace tovik
