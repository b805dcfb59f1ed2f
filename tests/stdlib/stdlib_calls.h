// Calling standard-library functions directly, by module and short name,
// through the dispatcher as the executors call them (the count is checked
// against the row first), with the fake host of the runtime tests. For
// tables too large to run as scripts, such as comparisons over thousands of
// inputs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/display.h"
#include "runtime/fake_host.h"
#include "runtime/native.h"
#include "runtime/test_values.h"
#include "stdlib/mod.h"

namespace tovik::testing {

// The host every call_stdlib goes through (its script functions call back
// into the library as a script would).
inline FakeHost& fake_host() {
  static FakeHost host;
  return host;
}

inline RunResult call_stdlib(std::string_view module, std::string_view name, std::vector<Value> args) {
  FakeHost& host = fake_host();
  const NameMap members = build_module_members(module);
  const Value* fn = members.find(name);
  if (!fn || !fn->is(Tag::NativeFunction))
    return run_error_generic("no function " + std::string(module) + "." + std::string(name));
  return call_native(fn->native(), args, host);
}

// The display text of the result, or "kind: message".
inline std::string call_shown(std::string_view module, std::string_view name, std::vector<Value> args) {
  RunResult r = call_stdlib(module, name, std::move(args));
  if (!r.ok()) return r.error().kind + ": " + r.error().message;
  return value_to_display_string(r.value());
}

}  // namespace tovik::testing
