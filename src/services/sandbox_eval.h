// Sandboxed evaluation for the agent tool server: a piece of source run on a
// worker thread under the all-false policy, and the value of its last
// module-level expression statement converted to JSON.
//
// The caller starts eval_expr_thread on its own thread with a job holding
// its end of the link, waits with its deadline (WorkerLink::receive; the
// machine is cancelled when it gives up) and builds the run result
// documents of services/timed_run.h from the outcome. Whatever the evaluated code
// prints is dropped, and it reads no standard input (输入 finds it ended).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/errors.h"
#include "runtime/value.h"
#include "services/timed_run.h"
#include "services/worker_link.h"
#include "support/json_out.h"

namespace tovik {

// What an evaluation ends with: the converted value, the type name of the
// first value without a JSON form, or the error.
struct EvalOutcome {
  enum class Kind : uint8_t { Converted, Unconvertible, Failed };
  Kind kind = Kind::Converted;
  JsonOut value;          // Converted
  std::string type_name;  // Unconvertible
  std::unique_ptr<RunError> error;  // Failed

  static EvalOutcome converted(JsonOut v);
  static EvalOutcome unconvertible(std::string name);
  static EvalOutcome failed(std::unique_ptr<RunError> e);
};

struct EvalJob {
  std::string text;
  std::string label;  // "<输入>" for the agent server
  TimedRunRequest request;
  std::shared_ptr<WorkerLink<EvalOutcome>> link;
  std::optional<WorkerTicket> ticket;  // see TimedRunJob
};

// The worker's body: compile, load, run under the request's policy and
// output limit, convert the last value; sends the outcome.
void eval_expr_thread(EvalJob job);

// The JSON form of a value, or the type name of the first value (element,
// key or member) that has none: 空 null, 布尔, 整数 (64-bit when it fits,
// else 128-bit), 小数, 文本, 列表 as an array, 字典 as an object in insertion
// order with its keys as texts (空 "null", 真 "true", 假 "false", numbers
// in their digits or repr, texts themselves; a list or dict key "object").
// A container inside itself, or nested too deep for the machine stack,
// fails with its own type name ("list" or "dict").
std::variant<JsonOut, std::string> value_to_json_out(const Value& value);

}  // namespace tovik
