// What the debug adapter tells the editor without being asked: events, the
// script's output and the debugger's own texts as output events, and the
// stop notices of the debug session.
//
// Responses and events share one sequence counter (DapAdapter::next_seq), so
// `seq` rises strictly across both. Every message is written on the main
// thread, in call order; a failed write is dropped, never reported.
//
// Output categories: "console" for the debugger's texts (one line each, sent
// with a line feed), "stdout" and "stderr" for what the script writes (sent
// piece by piece as it is written, unchanged; empty pieces are not sent).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tovik {

class DapAdapter;
class JsonOut;
class OutputSink;

// Frames and writes one whole message.
void dap_write_message(DapAdapter& adapter, const JsonOut& message);

// Writes the event `name` with the body (an object).
void dap_send_event(DapAdapter& adapter, std::string_view name, JsonOut body);

// The output event {"category": category, "output": text}.
void dap_send_output(DapAdapter& adapter, std::string_view text, std::string_view category);

// The protocol's stop reason for the session's Chinese reason text: "entry"
// when it contains 入口, else "breakpoint" when it contains 断点, else "pause"
// for exactly 暂停, else "step".
std::string_view dap_stop_reason(std::string_view description);

// The session's stop notice: marks the script paused and sends the stopped
// event, the session's text as its description.
void dap_notify_stopped(DapAdapter& adapter, std::string_view description);

// One line of debugger text, as a console output event.
void dap_console_write(DapAdapter& adapter, std::string_view text);

// The walker's output sink that forwards the script's output.
std::unique_ptr<OutputSink> dap_program_output(DapAdapter& adapter);

}  // namespace tovik
