// eval_expr: a piece of source evaluated on a sandboxed worker thread of the
// server under a deadline of kDefaultEvalTimeoutSecs.
//
// A worker that misses its deadline is cancelled: its machine stops at its
// next poll, and natives that run long (matching, sorting, sleeping) look at
// the same cancellation, so the worker ends and gives its place back soon
// after. At most kMaxLiveEvalWorkers may be alive at once, so an agent that
// keeps sending endless calls cannot pile up threads; a call that finds them
// all alive waits for one to end, within its own deadline, and is answered
// with an error document only when none ends in time.
#include <system_error>
#include <thread>

#include "mcp/tool_args.h"
#include "mcp/tools.h"
#include "services/sandbox_eval.h"
#include "services/sandbox_workers.h"
#include "services/timed_run.h"

namespace tovik {

namespace {

constexpr double kDefaultEvalTimeoutSecs = 5.0;
constexpr size_t kMaxLiveEvalWorkers = 4;

RunError too_many_workers_error() {
  return run_error_generic("还有 " + std::to_string(kMaxLiveEvalWorkers) + " 个超时的求值没有结束，暂时不能再求值",
                           "等一会儿再试，或者换成 run_script（在子进程里运行，超时会被结束）");
}

}  // namespace

std::string mcp_tool_eval_expr(const Json& arguments) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // The deadline covers the wait for a place and the evaluation both.
  const std::optional<Clock::time_point> deadline = timed_run_deadline(start, kDefaultEvalTimeoutSecs);
  std::optional<WorkerTicket> ticket =
      deadline ? WorkerTicket::take_until(kMaxLiveEvalWorkers, *deadline) : WorkerTicket::take(kMaxLiveEvalWorkers);
  if (!ticket) return run_result_error_json(too_many_workers_error(), elapsed_ms_since(start));

  TimedRunRequest request;
  request.timeout_secs = kDefaultEvalTimeoutSecs;
  request.output_char_limit = kSandboxOutputCharLimit;
  auto link = std::make_shared<WorkerLink<EvalOutcome>>();
  try {
    std::thread(eval_expr_thread,
                EvalJob{mcp_arg_text(arguments, "expr"), "<输入>", request, link, std::move(ticket)})
        .detach();
  } catch (const std::system_error& e) {
    return run_result_error_json(worker_failure_error(std::string("无法启动工作线程（") + e.what() + "）"),
                                 elapsed_ms_since(start));
  }
  std::optional<EvalOutcome> outcome = link->receive(deadline);
  const double duration_ms = elapsed_ms_since(start);
  if (!outcome) return run_result_error_json(timeout_error(kDefaultEvalTimeoutSecs), duration_ms);
  switch (outcome->kind) {
    case EvalOutcome::Kind::Converted: return run_result_ok_json("", std::move(outcome->value), duration_ms);
    case EvalOutcome::Kind::Unconvertible:
      return mcp_tool_error_json("TypeError: Object of type " + outcome->type_name + " is not JSON serializable");
    case EvalOutcome::Kind::Failed: break;
  }
  return run_result_error_json(*outcome->error, duration_ms);
}

}  // namespace tovik
