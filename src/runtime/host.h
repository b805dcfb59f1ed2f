// Host: how native functions and built-in methods reach the running executor.
// The virtual machine and the tree walker both implement it; a native sees it
// only for the duration of its call and must not keep it.
//
// What every native relies on:
// - display_value: with top_level, the text 打印 shows; otherwise the repr
//   form (texts quoted). Elements inside containers always take the repr
//   form. An instance whose class has a 文本 method is shown by calling it,
//   at the top and nested alike; a result that is not a text is the error of
//   text_method_result_error, an error inside the method comes back as is.
// - find_method: never fails; none means "no such method". Implementations
//   answer with find_method_for_host below, which holds the whole rule.
// - iterate: an instance whose class has 迭代 is asked for its iterator (the
//   instance itself as the answer is iterate_returned_self_error); the
//   answer, and every other value, goes through make_iterator. Callers step
//   the result with advance_iterator.
// - call_value: calls as the running program would, positional arguments
//   only (a bound method's receiver goes first); what can be called, and
//   how, is call_back_kind below; a value that cannot be called is the
//   类型错误 "「…」不能当函数调用" with its display text.
// - write_stdout / write_stderr: appended in call order; never fail. The
//   executor may cap standard output and drop what is past the cap.
#pragma once

#include <cstdint>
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
  // display_value for text about to be written to standard output (打印,
  // 输入's prompt). An executor that caps its output may cut the text short
  // once it is past what the cap can still take: the write then fails as
  // the whole text's would have.
  virtual Result<std::string> display_for_stdout(const Value& v, bool top_level) {
    return display_value(v, top_level);
  }
  // A method bound to its receiver, or none.
  virtual std::optional<Value> find_method(const Value& v, std::string_view name) = 0;
  // An iterator for any iterable, asking an instance's 迭代 method first.
  virtual RunResult iterate(Value v) = 0;
  // Calls a callable with positional arguments, as the running program would.
  virtual RunResult call_value(const Value& callee, std::vector<Value> args) = 0;
  virtual void write_stdout(std::string_view text) = 0;
  virtual void write_stderr(std::string_view text) = 0;
};

// What Host::call_value does with a callee, on both executors alike; a
// native that checks its function argument before calling it (a list's
// 映射) asks this too.
enum class CallBack : uint8_t {
  // A user function or lambda: its body runs nested in the native's call,
  // the arguments by position. Each executor runs its own kind only and
  // refuses the other's as Refused.
  Function,
  // Made into an instance as a call written in the script makes one: the
  // class's 初始化 (inherited or its own) runs with the new instance first,
  // and the instance is the result; without 初始化, arguments are refused.
  Class,
  // A builtin or library function: called with the same host.
  Native,
  // A bound method, its receiver first.
  Method,
  // Anything else, an exception type included (a call written in the
  // script makes an exception of it; a call back does not):
  // not_callable_error.
  Refused,
};

constexpr CallBack call_back_kind(Tag tag) noexcept {
  switch (tag) {
    case Tag::Function:
    case Tag::WalkFunction: return CallBack::Function;
    case Tag::Class: return CallBack::Class;
    case Tag::NativeFunction: return CallBack::Native;
    case Tag::BoundMethod: return CallBack::Method;
    default: return CallBack::Refused;
  }
}

// Host::find_method for both executors. An instance: when its class's method
// table has the name, get_attribute on the instance (the bound method; a
// field of the same name wins, as in any attribute read); otherwise none.
// Any other value: only 退出 and 关闭 are looked up, and only a bound method
// (or a bound tree-walker function) counts; a file so offers 关闭 alone.
std::optional<Value> find_method_for_host(const Value& v, std::string_view name);

// Host::iterate for both executors: an instance whose class's method table
// has 迭代 is iterated over what that method answers (through
// host.call_value); every other value goes to make_iterator.
RunResult iterate_for_host(Host& host, Value v);

// The text hook of both executors: the text an instance's 文本 method gives
// (called through host.call_value), none when its class has no such method.
Result<std::optional<std::string>> instance_text_for_host(Host& host, const Value& instance);

// The 运行期错误 of an 迭代 method that answers its own instance.
RunError iterate_returned_self_error();
// The 类型错误 of a 文本 method whose result is not a text.
RunError text_method_result_error(std::string_view class_name, const Value& result);
// The 类型错误 of calling a value that cannot be called.
RunError not_callable_error(const Value& callee);

}  // namespace tovik
