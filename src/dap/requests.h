// The debug adapter's requests: one handler per command, the response
// envelope, and the texts the adapter shows for errors.
//
// handle_dap_request answers one request with exactly one response (and,
// for some, events after it) and returns the debugger command word when
// the request resumes or ends a paused script: continue 继续, next 下一步,
// stepIn 单步, stepOut 跳出, disconnect and terminate 退出. It is called by
// the request loop (no walker; the session once launched, except for
// configurationDone, which runs the script itself and gets neither) and,
// while the script runs, by the DapFrontend with the session and the walker.
//
// No request ends the adapter and none is answered with a protocol error:
// a message that is no object, has no command or an unknown one gets
// success with an empty body; refusals are failed responses with a Chinese
// message, and leave the adapter's state as it was. A request that runs out
// of memory before it is answered (the variables of a stop holding a list
// too large to show, an expression too large to read) is refused saying so,
// and the script, paused or running, goes on; the memory reserve is held
// again before every request.
//
// Faults the protocol's intent settles:
// - terminate and disconnect while the script runs end the run (the exited
//   and terminated events follow), not merely pause it;
// - setBreakpoints applies only to the launched script: breakpoints for
//   another file are answered unverified and leave the session alone;
// - launch while a run is in progress is refused; a launch after a run
//   starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

class DapAdapter;
class Json;
class JsonOut;
class Walker;
struct DebugSession;
struct RunError;

std::optional<std::string> handle_dap_request(DapAdapter& adapter, const Json& message, DebugSession* session,
                                              Walker* walker);

// The refusal of a request whose frame of `bytes` could not be held or
// parsed for want of memory (dap/transport.h); `head` holds its seq and
// command as far as its body gave them. With no room even for that, the
// request goes unanswered.
void dap_refuse_unheld_request(DapAdapter& adapter, const Json& head, uint64_t bytes);

// The success response to `request` with the body (an object).
void dap_send_response(DapAdapter& adapter, const Json& request, JsonOut body);
// The failed response to `request` with the message.
void dap_send_error_response(DapAdapter& adapter, const Json& request, std::string_view message);

// An error as one line for the editor: the catalogue's title of its code
// (else its kind), "：" and the message, "第 N 行：" before it when asked and
// known, and the hint in full-width parentheses after it.
std::string dap_error_text(const RunError& error, bool with_line);

}  // namespace tovik
