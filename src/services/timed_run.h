// Timed runs: one script compiled, loaded and run on a worker thread under a
// time limit, a sandbox policy and a limit on captured output, its outcome
// turned into the run result document, one line of JSON:
//
//   {"ok": true, "value": <value>, "stdout": <text>, "duration_ms": <float>}
//   {"ok": false, "error": <error object>, "duration_ms": <float>}
//
// (the error object is run_error_to_json_out's, services/run_report.h). Every
// outcome becomes a document: syntax, load and run errors, output over the
// limit, a worker that could not start (out of memory when a memory limit
// left no room for its stack, which is sized from the room the limits
// leave: support/address_space.h), and the time-out. The caller answers
// at the deadline; the worker's machine is cancelled then and its thread
// ends by itself at the machine's next poll (services/worker_link.h). Natives
// that run long on their own (matching, sorting, sleeping, inflating,
// digests) look at the same cancellation (support/cancel.h) and stop too; one
// blocked in a system call (a read that never returns) finishes that call
// first.
//
// duration_ms runs from the call to the answer (thread start and compiling
// included), in milliseconds rounded to two decimals. The policy is
// installed on the worker's own thread only and removed before it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/result.h"
#include "runtime/sandbox.h"
#include "services/sandbox_workers.h"
#include "services/worker_link.h"
#include "support/json/json_out.h"

namespace tovik {

// Characters of standard output a timed run may capture.
inline constexpr uint64_t kSandboxOutputCharLimit = 10000;

struct TimedRunRequest {
  double timeout_secs = 5.0;
  uint64_t output_char_limit = kSandboxOutputCharLimit;
  bool allow_write = false;
  bool allow_network = false;
  bool allow_python_import = false;

  SandboxPolicy policy() const { return {allow_write, allow_network, allow_python_import}; }
};

// What the input of a timed run is: source text, or a bytecode document
// (--load-bytecode) that skips the compiler.
enum class TimedInput : uint8_t { Source, Document };

// The worker's outcome: the captured standard output, or the error.
using TimedRunResult = Result<std::string>;

// Everything the worker owns: copies of the text and the label, the
// request, its end of the link, and the ticket that counts it among the
// live workers (none for a thread its starter joins).
struct TimedRunJob {
  std::string text;
  std::string label;
  TimedInput input = TimedInput::Source;
  TimedRunRequest request;
  std::shared_ptr<WorkerLink<TimedRunResult>> link;
  std::optional<WorkerTicket> ticket;
};

// A run result document, and whether it reports success ("ok": true).
struct TimedRunDocument {
  std::string text;
  bool ok = false;
};

// The run result document of the script (never fails).
TimedRunDocument run_script_timed(std::string_view text, std::string_view label, const TimedRunRequest& request,
                                  TimedInput input = TimedInput::Source);
// Its text alone.
std::string run_script_with_timeout(std::string_view text, std::string_view label, const TimedRunRequest& request,
                                    TimedInput input = TimedInput::Source);

// The worker's body: runs the job and sends its outcome.
void run_script_thread(TimedRunJob job);

// The time-out: 运行期错误 E2000 "执行超时（{seconds} 秒）" with its hint.
RunError timeout_error(double seconds);

// The failure document of a run an end signal ended: 运行期错误 E2000
// "运行被信号 {SIGINT|SIGTERM|SIGHUP} 结束", written into `out` without
// allocating, for the end signal's handler, with the duration `hundredths`
// hundredths of a millisecond; its length, 0 when it does not fit.
size_t run_result_signal_document(int signal, uint64_t hundredths, char* out, size_t room) noexcept;

// The failure document of a run that found no memory, as
// run_result_error_json writes out_of_memory_error() with the duration 0.0,
// and its line feed: fixed, for the report that cannot allocate.
inline constexpr std::string_view kOutOfMemoryRunResultLine =
    R"({"ok": false, "error": {"code": null, "title": "运行期错误", "message": "内存不够用了：程序要的内存超出了系统能给的", )"
    R"("line": null, "col": null, "hint": "看看是不是建了特别大的列表或文本，或者读了一个没有尽头的文件"}, )"
    R"("duration_ms": 0.0})"
    "\n";

// The two documents, as text.
std::string run_result_ok_json(std::string_view stdout_text, JsonOut value, double duration_ms);
std::string run_result_error_json(const RunError& error, double duration_ms);
// The same documents around a value or error object already written as
// JSON text (by another process, say), put in as it is.
std::string run_result_ok_json_around(std::string_view stdout_text, std::string_view value_json, double duration_ms);
std::string run_result_error_json_around(std::string_view error_json, double duration_ms);

// ---- shared by the sandbox workers --------------------------------------------

// How long a caller waits: none when the wait has no end the clock can
// represent. A limit that is zero, negative, infinite or NaN waits not at
// all: the run counts as timed out unless its outcome is already there.
std::optional<std::chrono::steady_clock::time_point> timed_run_deadline(std::chrono::steady_clock::time_point start,
                                                                         double timeout_secs);

// Milliseconds since start, rounded to two decimals (halves away from zero).
double elapsed_ms_since(std::chrono::steady_clock::time_point start);

// The machine of a sandboxed run, after the run, or the error that ended it
// (compile, load, run, or a cancellation before it started).
struct SandboxedRun {
  std::unique_ptr<Vm> vm;
  std::unique_ptr<RunError> error;
};

// Compiles (unless a document), loads and runs under the request's policy
// and output limit, with the machine attached to `link` while it runs.
// The calling thread's policy is installed for the run and removed after.
SandboxedRun run_sandboxed(std::string_view text, std::string_view label, TimedInput input,
                           const TimedRunRequest& request, MachineLink& link);

// The error of a worker that could not run (out of memory, no thread).
RunError worker_failure_error(std::string_view what);

// The error of a thread with a worker's stack that could not be started
// (error number `err`, support/process/worker_thread.h): out of memory when
// the memory limits left no room for it, otherwise
// "限时运行没能完成：无法启动工作线程（…）".
RunError worker_start_error(int err);

}  // namespace tovik
