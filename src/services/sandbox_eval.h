// Sandboxed evaluation for the agent tool server: a piece of source run
// under the all-false policy, and the value of its last module-level
// expression statement converted to JSON.
//
// The agent server runs it in a child process of its own that it kills at
// the deadline (mcp/eval_child.h), so nothing here watches the clock.
// Whatever the evaluated code prints is dropped, and it reads no standard
// input (输入 finds it ended).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/errors.h"
#include "runtime/value.h"
#include "services/timed_run.h"
#include "support/json/json_out.h"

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

// Compiles, loads and runs the source on the calling thread under the
// request's policy (installed for the run, removed after) and output limit,
// and converts the last value.
EvalOutcome evaluate_sandboxed(std::string_view source, std::string_view label, const TimedRunRequest& request);

// The JSON form of a value, or the type name of the first value (element,
// key or member) that has none: 空 null, 布尔, 整数 (64-bit when it fits,
// else 128-bit), 小数, 文本, 列表 as an array, 字典 as an object in insertion
// order with its keys as texts (空 "null", 真 "true", 假 "false", numbers
// in their digits or repr, texts themselves; a list or dict key "object").
// A container inside itself, or nested too deep for the machine stack,
// fails with its own type name ("list" or "dict").
std::variant<JsonOut, std::string> value_to_json_out(const Value& value);

}  // namespace tovik
