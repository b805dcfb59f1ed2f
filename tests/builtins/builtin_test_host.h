// Calling builtins by name through the builtin table, with the shared fake
// host of the runtime tests. The host here also keeps every write to
// standard output apart, so tests can check how output was split.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtin_table.h"
#include "runtime/display.h"
#include "runtime/fake_host.h"
#include "runtime/test_values.h"

namespace tovik::testing {

class TestHost final : public FakeHost {
 public:
  std::vector<std::string> writes;
  void write_stdout(std::string_view text) override {
    writes.emplace_back(text);
    FakeHost::write_stdout(text);
  }
};

inline Value builtin_value(std::string_view name) {
  for (BuiltinEntry& e : build_builtin_table())
    if (e.name == name) return e.value;
  ADD_FAILURE() << "no builtin " << name;
  return Value();
}

// Through the dispatcher, as the executors call it: the count is checked
// against the builtin's row first.
inline RunResult call_builtin(Host& host, std::string_view name, std::vector<Value> args) {
  Value f = builtin_value(name);
  if (!f.is(Tag::NativeFunction)) return run_error_of_kind("测试", "not a builtin");
  return call_native(f.native(), args, host);
}

// An error as "kind: message", or the repr of the value.
inline std::string outcome(const RunResult& r) {
  if (!r.ok()) return r.error().kind + ": " + r.error().message;
  return value_to_repr_string(r.value());
}

inline std::string repr(const RunResult& r) { return outcome(r); }

inline void expect_error(const RunResult& r, std::string_view kind, std::string_view message) {
  EXPECT_EQ(outcome(r), std::string(kind) + ": " + std::string(message));
}

// One builtin call and its expected outcome.
struct BuiltinCase {
  const char* builtin;
  std::vector<Value> args;
  const char* expected;  // repr of the result, or "kind: message"
};

inline void run_cases(Host& host, std::initializer_list<BuiltinCase> cases) {
  for (const BuiltinCase& c : cases) {
    std::string call = std::string(c.builtin) + "(";
    for (size_t i = 0; i < c.args.size(); ++i) call += (i ? ", " : "") + value_to_repr_string(c.args[i]);
    EXPECT_EQ(outcome(call_builtin(host, c.builtin, c.args)), c.expected) << call << ")";
  }
}

inline void run_cases(std::initializer_list<BuiltinCase> cases) {
  TestHost host;
  run_cases(host, cases);
}

// A class whose direct base is `base` (ancestors copied from it).
inline Value make_derived_class(const std::string& name, const Value& base) {
  Value cls = make_class(name);
  ClassObject& c = cls.as_class();
  c.base = Ref<ClassObject>(&base.as_class());
  c.ancestor_ids.push_back(base.as_class().id);
  for (uint64_t id : base.as_class().ancestor_ids) c.ancestor_ids.push_back(id);
  for (const auto& e : base.as_class().methods.entries()) c.methods.set(e.name, e.value);
  return cls;
}

}  // namespace tovik::testing
