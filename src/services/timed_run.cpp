/*
 * Runs a script on a detached worker while the caller waits for the outcome up to a deadline, then
 * writes the result as a JSON document. run_script_timed packs copies of its arguments into a job,
 * and the worker hands that job to run_script_thread. There run_sandboxed compiles, loads and runs
 * the script, and the outcome returns through the link both threads share. run_sandboxed itself
 * starts no thread, so it also serves a caller that brings its own link and runs on its own
 * thread.
 */
#include "services/timed_run.h"

#include <signal.h>

#include <cmath>
#include <new>
#include <utility>

#include "pipeline/script.h"
#include "services/run_report.h"
#include "support/os_error.h"
#include "support/process/fixed_text.h"
#include "support/process/worker_thread.h"
#include "support/text/float_text.h"
#include "vm/engine.h"

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's policy for the length of a run, removed on every way
// out.
class ThreadPolicyScope {
 public:
  explicit ThreadPolicyScope(const SandboxPolicy& policy) { set_thread_sandbox_policy(policy); }
  // Clears the policy instead of restoring an earlier one, so these scopes must not be nested on
  // one thread.
  ~ThreadPolicyScope() { set_thread_sandbox_policy(std::nullopt); }
  ThreadPolicyScope(const ThreadPolicyScope&) = delete;
  ThreadPolicyScope& operator=(const ThreadPolicyScope&) = delete;
};

// The machine is attached to the link exactly while it runs.
class AttachedRun {
 public:
  AttachedRun(MachineLink& link, Vm& vm) : link_(link), attached_(link.attach(vm)) {}
  ~AttachedRun() {
    // A refused machine was not registered, so there is nothing to undo.
    if (attached_) link_.detach();
  }
  AttachedRun(const AttachedRun&) = delete;
  AttachedRun& operator=(const AttachedRun&) = delete;
  bool attached() const noexcept { return attached_; }

 private:
  MachineLink& link_;
  bool attached_;
};

void* worker_main(void* job) {
  std::unique_ptr<TimedRunJob> owned(static_cast<TimedRunJob*>(job));
  // The job's contents, ticket included, move into the parameter and are released once the body is
  // over; owned then frees only the emptied shell.
  run_script_thread(std::move(*owned));
  return nullptr;
}

// Starts the detached worker; the error number when no thread could be
// made (the job is dropped then).
int start_worker(TimedRunJob job) {
  auto owned = std::make_unique<TimedRunJob>(std::move(job));
  const int err = start_worker_thread(worker_main, owned.get());
  // The worker may already have freed the job by now, so the pointer may be let go but not read
  // through.
  if (err == 0) owned.release();  // the worker owns it now
  return err;
}

}  // namespace

RunError worker_start_error(int err) {
  if (worker_refused_for_memory(err)) return out_of_memory_error();
  return worker_failure_error("无法启动工作线程（" + os_error_text(err) + "）");
}

RunError timeout_error(double seconds) {
  return run_error_generic("执行超时（" + float_to_repr_string(seconds) + " 秒）",
                           "可能是有死循环，检查循环条件或递归结束条件");
}

RunError worker_failure_error(std::string_view what) {
  return run_error_generic("限时运行没能完成：" + std::string(what));
}

// The documents' members, in json_out_to_text's spelling.
std::string run_result_ok_json_around(std::string_view stdout_text, std::string_view value_json, double duration_ms) {
  std::string out = R"({"ok": true, "value": )";
  out += value_json;
  out += R"(, "stdout": )";
  append_quoted_json_string(out, stdout_text);
  out += R"(, "duration_ms": )";
  out += json_out_to_text(JsonOut::number(duration_ms));
  out += '}';
  return out;
}

size_t run_result_signal_document(int signal, uint64_t hundredths, char* out, size_t room) noexcept {
  std::string_view name;
  switch (signal) {
    case SIGINT: name = "SIGINT"; break;
    case SIGTERM: name = "SIGTERM"; break;
    case SIGHUP: name = "SIGHUP"; break;
    // Any other signal gives 0, the same answer as a document that does not fit.
    default: return 0;
  }
  // As run_result_error_json writes it: the error object of run_error_generic
  // with no position and no hint, and the duration as its float text.
  FixedText text(out, room);
  text.add(R"({"ok": false, "error": {"code": "E2000", "title": ")");
  text.add(*error_title_for_code("E2000"));
  text.add(R"(", "message": "运行被信号 )");
  text.add(name);
  text.add(R"( 结束", "line": null, "col": null, "hint": null}, "duration_ms": )");
  text.add_number(hundredths / 100);
  text.add(".");
  const uint64_t fraction = hundredths % 100;
  // Trailing zeros are dropped but one decimal always stays: 1200 gives 12.0, 1230 gives 12.3 and
  // 1234 gives 12.34.
  if (fraction % 10 == 0) {
    text.add_number(fraction / 10);
  } else {
    // Keeps the tenths place: 1205 leaves a fraction of 5, which must read 12.05 and not 12.5.
    if (fraction < 10) text.add("0");
    text.add_number(fraction);
  }
  text.add("}\n");
  return text.fits() ? text.text().size() : 0;
}

std::string run_result_error_json_around(std::string_view error_json, double duration_ms) {
  std::string out = R"({"ok": false, "error": )";
  out += error_json;
  out += R"(, "duration_ms": )";
  out += json_out_to_text(JsonOut::number(duration_ms));
  out += '}';
  return out;
}

std::string run_result_ok_json(std::string_view stdout_text, JsonOut value, double duration_ms) {
  return run_result_ok_json_around(stdout_text, json_out_to_text(value), duration_ms);
}

std::string run_result_error_json(const RunError& error, double duration_ms) {
  return run_result_error_json_around(json_out_to_text(run_error_to_json_out(error)), duration_ms);
}

std::optional<Clock::time_point> timed_run_deadline(Clock::time_point start, double timeout_secs) {
  if (!std::isfinite(timeout_secs) || timeout_secs <= 0) return start;
  const double nanos = std::floor(timeout_secs * 1e9);
  // What is left of the clock's range after start, in nanoseconds.
  const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - start).count();
  // Compared as doubles before the cast below, which is undefined for a value outside 64 bits. A
  // limit of 1e10 seconds makes 1e19 nanoseconds, more than a 64-bit count holds, so the wait gets
  // no deadline.
  if (nanos >= static_cast<double>(room)) return std::nullopt;
  return start + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<int64_t>(nanos)));
}

double elapsed_ms_since(Clock::time_point start) {
  const Clock::time_point now = Clock::now();
  if (now < start) return 0.0;
  const double seconds = std::chrono::duration<double>(now - start).count();
  // Rounds in hundredths of a millisecond: 0.0123456 seconds become 1234.56, then 1235, then
  // 12.35.
  return std::round(seconds * 1000.0 * 100.0) / 100.0;
}

SandboxedRun run_sandboxed(std::string_view text, std::string_view label, TimedInput input,
                           const TimedRunRequest& request, MachineLink& link) {
  // Declared first and so destroyed last: the policy covers compiling, loading and running, and is
  // removed on the early returns too.
  ThreadPolicyScope policy(request.policy());
  SandboxedRun run;
  std::string compiled;
  if (input == TimedInput::Source) {
    Result<CompiledScript> script = compile_script(text, label);
    if (!script.ok()) {
      run.error = script.take_error();
      return run;
    }
    compiled = std::move(script.value().document);
    // The view now points into compiled, which is declared outside this block so that it outlives
    // the load below.
    text = compiled;
  }
  VmLoad loaded = load_bytecode_json(text);
  if (!loaded.ok()) {
    run.error = std::make_unique<RunError>(run_error_generic("字节码加载失败：" + loaded.error));
    return run;
  }
  run.vm = std::move(loaded.vm);
  run.vm->output_char_limit = request.output_char_limit;
  // The link keeps the machine's address. Detaching happens as this function returns, while run
  // still owns the machine, so the link holds no pointer to it once the caller has the result.
  AttachedRun attached(link, *run.vm);
  // The caller gave up during compiling or loading, so the script is not started at all.
  if (!attached.attached()) {
    run.error = std::make_unique<RunError>(cancelled_error());
    return run;
  }
  Status status = run_main_code(*run.vm);
  // After a run error both members are set, while a compile or load error leaves vm null. Callers
  // therefore test error before they touch vm.
  if (!status.ok()) run.error = status.take_error();
  return run;
}

void run_script_thread(TimedRunJob job) {
  WorkerLink<TimedRunResult>& link = *job.link;
  try {
    SandboxedRun run = run_sandboxed(job.text, job.label, job.input, job.request, link);
    if (run.error) {
      link.send(TimedRunResult(std::move(run.error)));
    } else {
      // The caller may wake and answer here while this thread still has the machine to destroy;
      // the job's ticket keeps the worker counted until then.
      link.send(TimedRunResult(std::move(run.vm->out_text)));
    }
  } catch (const std::bad_alloc&) {
    link.send(TimedRunResult(out_of_memory_error()));
  }
  // Changes nothing after a send, because receive looks for an outcome first.
  link.close();
}

TimedRunDocument run_script_timed(std::string_view text, std::string_view label, const TimedRunRequest& request,
                                  TimedInput input) {
  // Taken before the copies and the thread start, so the reported duration includes them.
  const Clock::time_point start = Clock::now();
  std::shared_ptr<WorkerLink<TimedRunResult>> link;
  try {
    link = std::make_shared<WorkerLink<TimedRunResult>>();
    TimedRunJob job{std::string(text), std::string(label), input, request, link,
                    WorkerTicket::take(kUnlimitedWorkers)};
    if (const int err = start_worker(std::move(job)); err != 0)
      return {run_result_error_json(worker_start_error(err), elapsed_ms_since(start)), false};
  } catch (const std::bad_alloc&) {  // no room for the copies the worker takes
    return {run_result_error_json(out_of_memory_error(), elapsed_ms_since(start)), false};
  }
  // The limit counts from a fresh reading, after the thread was started, so a slow start does not
  // use up the script's time. The duration can therefore exceed the limit a little.
  std::optional<TimedRunResult> outcome = link->receive(timed_run_deadline(Clock::now(), request.timeout_secs));
  const double duration_ms = elapsed_ms_since(start);
  if (!outcome) return {run_result_error_json(timeout_error(request.timeout_secs), duration_ms), false};
  if (!outcome->ok()) return {run_result_error_json(outcome->error(), duration_ms), false};
  // A timed run reports only what was printed; its value member is null.
  return {run_result_ok_json(outcome->value(), JsonOut::null(), duration_ms), true};
}

std::string run_script_with_timeout(std::string_view text, std::string_view label, const TimedRunRequest& request,
                                    TimedInput input) {
  return run_script_timed(text, label, request, input).text;
}

}  // namespace tovik
