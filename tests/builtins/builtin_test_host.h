// A small host for calling builtins directly, and a way to call a builtin by
// name through the builtin table.
//
// Classes built with make_test_class get their methods as native functions
// (Value::native of a static row), so a test can give an instance 文本,
// 迭代, 进入, 退出 or 关闭 behaviour without an executor. The host records
// every write separately so tests can check how output was split.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builtins/builtin_table.h"
#include "runtime/display.h"
#include "runtime/host.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik::testing {

class TestHost final : public Host, public TextHook {
 public:
  std::vector<std::string> writes;
  std::string err;
  std::vector<std::string> calls;  // names of the methods called, in order

  Result<std::string> display_value(const Value& v, bool top_level) override {
    return value_to_display_string_with_hook(v, top_level, *this);
  }

  Result<std::optional<std::string>> instance_text(const Value& instance) override {
    std::optional<Value> m = find_method(instance, "文本");
    if (!m) return std::optional<std::string>();
    Value r = TVK_TRY(call_value(*m, {}));
    if (!r.is_text())
      return run_error("类型错误", "类「" + instance.as_instance().cls->name + "」的「文本」方法返回了「" +
                                       value_type_name(r) + "」，要返回文本");
    return std::optional<std::string>(std::string(r.as_text()));
  }

  // Instances: a method of the class, bound by wrapping it with the receiver.
  // Other values: only 退出 and 关闭, from `closers`.
  std::optional<Value> find_method(const Value& v, std::string_view name) override {
    if (v.is(Tag::Instance)) {
      const Value* m = v.as_instance().cls->methods.find(name);
      if (!m) return std::nullopt;
      receiver_ = v;
      return *m;
    }
    return std::nullopt;
  }

  RunResult iterate(Value v) override {
    if (v.is(Tag::Instance)) {
      std::optional<Value> m = find_method(v, "迭代");
      if (m) v = TVK_TRY(call_value(*m, {}));
    }
    if (!v.is_list()) return run_error("类型错误", "「" + value_type_name(v) + "」不能遍历");
    auto* it = new ListIteratorObject();
    it->list = Ref<ListObject>(&v.as_list());
    return Value::object(Tag::ListIterator, it);
  }

  // Natives get the receiver of the last method found as their first argument.
  RunResult call_value(const Value& callee, std::vector<Value> args) override {
    if (!callee.is(Tag::NativeFunction)) return run_error("这个东西不能调用", "不能调用");
    calls.emplace_back(callee.native().name);
    args.insert(args.begin(), receiver_);
    return callee.native().fn(args, *this);
  }

  void write_stdout(std::string_view text) override { writes.emplace_back(text); }
  void write_stderr(std::string_view text) override { err += text; }

  std::string out() const {
    std::string s;
    for (const std::string& w : writes) s += w;
    return s;
  }

 private:
  Value receiver_;
};

// A class whose methods are the given native rows (each named by its key).
inline Value make_test_class(const std::string& name, std::vector<std::pair<std::string, const NativeFunctionDef*>> methods,
                             const Value* base = nullptr) {
  Value cls = make_class(name);
  ClassObject& c = cls.as_class();
  for (auto& [n, def] : methods) c.methods.set(n, Value::native(def));
  if (base) {
    c.base = Ref<ClassObject>(&base->as_class());
    c.ancestor_ids.push_back(base->as_class().id);
    for (uint64_t id : base->as_class().ancestor_ids) c.ancestor_ids.push_back(id);
  }
  return cls;
}

inline Value builtin_value(std::string_view name) {
  for (BuiltinEntry& e : build_builtin_table())
    if (e.name == name) return e.value;
  ADD_FAILURE() << "no builtin " << name;
  return Value();
}

inline RunResult call_builtin(TestHost& host, std::string_view name, std::vector<Value> args) {
  Value f = builtin_value(name);
  if (!f.is(Tag::NativeFunction)) return run_error("测试", "not a builtin");
  return f.native().fn(args, host);
}

// Checks that a result is an error of the kind with exactly the message.
inline void expect_error(const RunResult& r, std::string_view kind, std::string_view message) {
  ASSERT_FALSE(r.ok()) << "expected " << kind << ": " << message << ", got " << value_to_repr_string(r.value());
  EXPECT_EQ(r.error().kind, kind);
  EXPECT_EQ(r.error().message, message);
}

inline std::string repr(const RunResult& r) {
  if (!r.ok()) return "<" + r.error().kind + ": " + r.error().message + ">";
  return value_to_repr_string(r.value());
}

}  // namespace tovik::testing
