// The builtin table: the names every program can use without importing:
// 33 builtin functions and the 9 exception classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace tovik {

struct BuiltinEntry {
  std::string_view name;
  Value value;
};

// A fresh table at every call, in registration order.
std::vector<BuiltinEntry> build_builtin_table();

// The public builtin function names (no exception classes, no hidden names),
// in code point order.
std::vector<std::string> list_builtin_names();

}  // namespace tovik
