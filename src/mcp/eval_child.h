// eval_expr's evaluations, each in a child process of the program itself:
// `tovik-tl --mcp-eval-child`, started the way run_script starts its child
// (support/process/self_program.h, support/process/subprocess.h), fed the source on its
// standard input, killed with
// everything it started when the deadline passes. Natives that never look
// at a cancellation (a search through a million long texts, a set of a
// hundred million numbers) end with the process, so an agent cannot keep
// the server's processors or memory after its answer: an evaluation that
// times out leaves no process and no thread behind. The child may take at
// most kEvalAddressSpaceLimit of address space (less under a lower limit
// of the server's own, which it never lifts), so one evaluation cannot
// take the machine's memory either; past it, allocations fail and the
// evaluation ends with the out-of-memory error.
//
// Nothing of one evaluation reaches the next: each child evaluates once and
// ends. To keep the round trip short, the next child is started after the
// answer has gone out (prepare), and waits, its tables already set up by a
// first evaluation of its own, blocked on its input for its source.
//
// The child's answer on its standard output is one kind word and a line
// feed, then: "value" and the JSON text of the value; "unconvertible" and
// the type name; "error" and the JSON text of the error object. The server
// builds the tool's documents around it, with the duration it measured; a
// child that ends without an answer gets the document run_script gives one
// (mcp_child_failure_json).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tovik {

class StartedCommand;

inline constexpr uint64_t kEvalAddressSpaceLimit = uint64_t{1} << 30;  // 1 GiB

// The child's side: limits its address space, reads the source from standard
// input to its end, evaluates it under the all-false sandbox policy and the
// output limit on a thread with a worker's stack (whatever the stack limit,
// support/process/worker_thread.h), and writes its answer to standard output.
// The process ends there, with status 0 once the answer is written.
[[noreturn]] void serve_eval_child();

// The server's side. The children die with the thread that started them
// (their death signal), so one thread uses an instance; the agent server's
// loop is that thread.
class EvalChildren {
 public:
  EvalChildren();
  ~EvalChildren();
  EvalChildren(const EvalChildren&) = delete;
  EvalChildren& operator=(const EvalChildren&) = delete;

  // The tool's answer for the source: the run result document of the
  // value, the error or the time-out ("执行超时（{timeout} 秒）"), or the
  // tool error of a value without a JSON form. The duration runs from the
  // call to the answer, the time limit from the moment the child has the
  // source.
  std::string evaluate(std::string_view source, double timeout_secs);
  // Starts the child for the next evaluation, unless one is waiting.
  void prepare();

 private:
  std::unique_ptr<StartedCommand> start_child() const;

  std::unique_ptr<StartedCommand> ready_;  // started, waiting for its source
};

}  // namespace tovik
