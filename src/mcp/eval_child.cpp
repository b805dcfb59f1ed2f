#include "mcp/eval_child.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "io/io.h"
#include "mcp/tools.h"
#include "services/run_report.h"
#include "services/sandbox_eval.h"
#include "services/timed_run.h"
#include "support/os_error.h"
#include "support/process/self_program.h"
#include "support/process/subprocess.h"
#include "support/process/worker_thread.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLabel = "<输入>";
std::string answer_text(const EvalOutcome& outcome) {
  switch (outcome.kind) {
    case EvalOutcome::Kind::Converted: return "value\n" + json_out_to_text(outcome.value);
    case EvalOutcome::Kind::Unconvertible: return "unconvertible\n" + outcome.type_name;
    case EvalOutcome::Kind::Failed: break;
  }
  return "error\n" + json_out_to_text(run_error_to_json_out(*outcome.error));
}

std::string failure_document(std::string_view what, Clock::time_point start) {
  return run_result_error_json(worker_failure_error(what), elapsed_ms_since(start));
}

// The child's work after its limit is set, on a thread of its own. Ends the
// process.
[[noreturn]] void evaluate_the_input(void*) {
  TimedRunRequest request;  // every permission off, the sandbox's output limit
  // The first evaluation in a process sets up the tables the compiler and
  // the machine build on first use; done while the child waits for its
  // source, it is off the round trip.
  evaluate_sandboxed("1 + 1", kLabel, request);
  auto source = read_all_stdin();
  if (!source) ::_exit(1);
  std::string answer;
  try {
    answer = answer_text(evaluate_sandboxed(source.value(), kLabel, request));
  } catch (const std::bad_alloc&) {  // a value too large to write as JSON
    answer = answer_text(EvalOutcome::failed(std::make_unique<RunError>(out_of_memory_error())));
  }
  // Its answer is out and nothing else is kept: the child ends at once, with
  // no static objects torn down on the round trip's time.
  ::_exit(write_fd(1, answer) ? 0 : 1);
}

}  // namespace

void serve_eval_child() {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory alone is far larger
  // Never above a limit the server was started under: the child only
  // narrows what its parent may take.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, kEvalAddressSpaceLimit);
    limit.rlim_max = std::min<rlim_t>(limit.rlim_max, kEvalAddressSpaceLimit);
    ::setrlimit(RLIMIT_AS, &limit);
  }
#endif
  // The evaluation runs on a worker's stack, as a timed run does: the main
  // thread's is what the stack limit (`ulimit -s`) gives, which may be too
  // small for a single call back from a native.
  const int err = run_on_worker_thread(evaluate_the_input, nullptr);
  // No thread: the source is taken all the same (the server is writing
  // it), and the answer is why nothing ran.
  if (!read_all_stdin()) ::_exit(1);
  ::_exit(write_fd(1, answer_text(EvalOutcome::failed(std::make_unique<RunError>(worker_start_error(err))))) ? 0 : 1);
}

EvalChildren::EvalChildren() = default;

EvalChildren::~EvalChildren() = default;

std::unique_ptr<StartedCommand> EvalChildren::start_child() const {
  std::optional<CommandSpec> spec = self_command({"--mcp-eval-child"});
  if (!spec) return nullptr;
  spec->stdin_pipe = true;
  return std::make_unique<StartedCommand>(*spec);
}

void EvalChildren::prepare() {
  if (!ready_ || ready_->start_error() != 0) ready_ = start_child();
}

std::string EvalChildren::evaluate(std::string_view source, double timeout_secs) {
  const Clock::time_point start = Clock::now();
  std::unique_ptr<StartedCommand> child = std::move(ready_);
  // A waiting child that is gone (killed from outside, say) is replaced once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!child || child->start_error() != 0) child = start_child();
    if (!child || child->start_error() != 0) {
      const int error = child ? child->start_error() : kNoSelfProgram;
      return failure_document("求值的子进程起不来：" + os_error_text(error), start);
    }
    if (child->send_input(source)) break;
    child.reset();
  }
  if (!child) return failure_document("求值的子进程收不到源码", start);

  // The limit is the evaluation's: it runs from the moment the child has
  // the source, so starting the child is not counted against the
  // expression.
  const std::optional<Clock::time_point> deadline = timed_run_deadline(Clock::now(), timeout_secs);
  const CommandRun run = child->finish(deadline.value_or(Clock::time_point::max()));
  child.reset();
  const double duration_ms = elapsed_ms_since(start);
  switch (run.status) {
    case CommandRun::Status::TimedOut: return run_result_error_json(timeout_error(timeout_secs), duration_ms);
    case CommandRun::Status::SpawnFailed:
      return failure_document("求值的子进程起不来：" + os_error_text(run.error), start);
    case CommandRun::Status::WaitFailed:
      return failure_document("查不到求值子进程的状态，已结束它：" + os_error_text(run.error), start);
    case CommandRun::Status::OutputTooLarge:
      return failure_document("求值的结果超过了 " + std::to_string(kCommandOutputLimit >> 20) + " MiB", start);
    case CommandRun::Status::Finished: break;
  }
  const size_t line_end = run.out.find('\n');
  if (run.exit_code == 0 && line_end != std::string::npos) {
    const std::string_view kind = std::string_view(run.out).substr(0, line_end);
    const std::string_view rest = std::string_view(run.out).substr(line_end + 1);
    if (kind == "value") return run_result_ok_json_around("", rest, duration_ms);
    if (kind == "error") return run_result_error_json_around(rest, duration_ms);
    if (kind == "unconvertible")
      return mcp_tool_error_json("TypeError: Object of type " + std::string(rest) + " is not JSON serializable");
  }
  return mcp_child_failure_json(run.exit_code, run.err);
}

}  // namespace tovik
