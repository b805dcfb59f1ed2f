// Calling built-in methods in tests: through call_builtin_method with a
// FakeHost, with the outcome rendered as text so that tables of cases stay
// one line each.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/methods.h"
#include "runtime/display.h"
#include "runtime/fake_host.h"
#include "runtime/test_values.h"

namespace tovik::testing {

inline RunResult call_method(Host& host, std::string_view name, Value receiver, std::vector<Value> args = {}) {
  return call_builtin_method(host, name, std::move(receiver), args);
}

// The repr text of the result, or "kind: message" of the error.
inline std::string outcome(RunResult r) {
  if (!r.ok()) return r.error().kind + ": " + r.error().message;
  return value_to_repr_string(r.value());
}

inline std::string outcome_of(std::string_view name, Value receiver, std::vector<Value> args = {}) {
  FakeHost host;
  return outcome(call_method(host, name, std::move(receiver), std::move(args)));
}

}  // namespace tovik::testing
