// FakeHost: a Host for tests of natives and value operations, without an
// executor. "Script functions" are C++ callables registered under a
// function value; everything else follows the Host contract with the
// runtime's own pieces (find_method_for_host, make_iterator, the display
// hook), the way the executors do.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/display.h"
#include "runtime/host.h"
#include "runtime/iter.h"
#include "runtime/native.h"
#include "runtime/objects.h"

namespace tovik::testing {

class FakeHost : public Host {
 public:
  using ScriptFn = std::function<RunResult(std::span<const Value> args)>;

  // A new function value that runs `fn` when called.
  Value script_function(std::string name, ScriptFn fn) {
    auto* f = new FunctionObject();
    f->name = std::move(name);
    f->id = next_object_id();
    functions_[f->id] = std::move(fn);
    return Value::object(Tag::Function, f);
  }

  // Adds a method to a class made by make_class; `fn` receives the instance first.
  void define_method(const Value& cls, const std::string& name, ScriptFn fn) {
    cls.as_class().methods.set(name, script_function(name, std::move(fn)));
  }

  Result<std::string> display_value(const Value& v, bool top_level) override {
    Hook hook{*this};
    return value_to_display_string_with_hook(v, top_level, hook);
  }

  std::optional<Value> find_method(const Value& v, std::string_view name) override {
    return find_method_for_host(v, name);
  }

  RunResult iterate(Value v) override {
    if (v.is(Tag::Instance) && v.as_instance().cls->methods.find("迭代")) {
      std::optional<Value> method = find_method(v, "迭代");
      if (method) {
        Value it = TVK_TRY(call_value(*method, {}));
        if (it.payload_id() == v.payload_id()) return iterate_returned_self_error();
        return make_iterator(std::move(it));
      }
    }
    return make_iterator(std::move(v));
  }

  RunResult call_value(const Value& callee, std::vector<Value> args) override {
    ++calls;
    switch (callee.tag()) {
      case Tag::Function: return call_function(callee, args);
      case Tag::BoundMethod: {
        const BoundMethodObject& bm = callee.as_bound_method();
        if (bm.kind == BoundMethodObject::Kind::User) {
          args.insert(args.begin(), bm.receiver);
          return call_function(bm.function, args);
        }
        if (native_method) return native_method(bm.method_name, bm.receiver, args);
        return run_error(ErrorKind::RuntimeError, "这个测试宿主不调用内建方法");
      }
      case Tag::NativeFunction: return call_native(callee.native(), args, *this);
      default: return not_callable_error(callee);
    }
  }

  void write_stdout(std::string_view text) override { out += text; }
  void write_stderr(std::string_view text) override { err += text; }

  std::string out, err;
  int calls = 0;
  // Called for native bound methods when set (tests of natives that call
  // built-in methods through the host).
  std::function<RunResult(const std::string&, const Value&, std::span<const Value>)> native_method;

 private:
  struct Hook : TextHook {
    FakeHost& host;
    explicit Hook(FakeHost& h) : host(h) {}
    Result<std::optional<std::string>> instance_text(const Value& instance) override {
      if (!instance.is(Tag::Instance) || !instance.as_instance().cls->methods.find("文本"))
        return std::optional<std::string>();
      std::optional<Value> method = host.find_method(instance, "文本");
      if (!method) return std::optional<std::string>();
      Value result = TVK_TRY(host.call_value(*method, {}));
      if (!result.is_text()) return text_method_result_error(instance.as_instance().cls->name, result);
      return std::optional<std::string>(std::string(result.as_text()));
    }
  };

  RunResult call_function(const Value& fn, std::span<const Value> args) {
    auto it = functions_.find(fn.as_function().id);
    if (it == functions_.end())
      return run_error(ErrorKind::RuntimeError, "这个测试宿主不认识函数「" + fn.as_function().name + "」");
    return it->second(args);
  }

  std::map<uint64_t, ScriptFn> functions_;
};

}  // namespace tovik::testing
