// Host: how native functions and built-in methods reach the running executor.
// The virtual machine and the tree walker both implement it; a native sees it
// only for the duration of its call and must not keep it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

class Host {
 public:
  virtual ~Host() = default;

  // The text 打印 shows (top_level) or the repr form of a container element;
  // instances with a 文本 method are shown by calling it.
  virtual Result<std::string> display_value(const Value& v, bool top_level) = 0;
  // A method bound to its receiver, or none (see the contract in host.cpp).
  virtual std::optional<Value> find_method(const Value& v, std::string_view name) = 0;
  // An iterator for any iterable, asking an instance's 迭代 method first.
  virtual RunResult iterate(Value v) = 0;
  // Calls a callable with positional arguments, as the running program would.
  virtual RunResult call_value(const Value& callee, std::vector<Value> args) = 0;
  virtual void write_stdout(std::string_view text) = 0;
  virtual void write_stderr(std::string_view text) = 0;
};

}  // namespace tovik
