// What the debug adapter tells the editor without being asked: events, the
// script's output and the debugger's own texts as output events, and the
// stop notices of the debug session.
//
// Responses and events share one sequence counter (DapAdapter::next_seq), so
// `seq` rises strictly across both. Every message is written on the main
// thread, in call order; a failed write is dropped, never reported.
//
// Output categories: "console" for the debugger's texts (one line each, sent
// with a line feed), "stdout" and "stderr" for what the script writes,
// unchanged (empty pieces are not sent): the error stream piece by piece as
// it is written, standard output a line at a time, as on a terminal. No
// message ever overtakes the script's output: whatever of it is pending
// is sent before any other message, before 输入 and at the end of the
// program.
//
// A write the adapter's writer reports lost (DapAdapter.output_lost) stops
// the run in progress at its next statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovik {

class DapAdapter;
class JsonOut;
class OutputSink;

// The `seq` of a new message: the script's pending output is sent first,
// with the number before it.
int64_t dap_take_seq(DapAdapter& adapter);

// Frames and writes one whole message (its seq taken with dap_take_seq).
void dap_write_message(DapAdapter& adapter, const JsonOut& message);

// Sends the script's pending standard output, if any, as one output event.
void dap_flush_program_output(DapAdapter& adapter);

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

// The walker's output sink that forwards the script's output (see above).
std::unique_ptr<OutputSink> dap_program_output(DapAdapter& adapter);

// The end of a run that an end signal ends: the exited event (exitCode 128
// plus the signal's number, as a shell tells such an end) and the
// terminated event, those of them not written yet, framed into `out` (at
// most `room` bytes); their length, 0 when no run is under way or both are
// out. `last_seq` is the seq of the last message written whole. It runs
// inside a signal handler (support/process/script_output.h's epilogue), after the
// messages already on their way: no allocation, atomic reads only.
size_t dap_end_signal_report(const DapAdapter& adapter, int signal, uint64_t last_seq, char* out,
                             size_t room) noexcept;

}  // namespace tovik
