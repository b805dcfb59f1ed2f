// The builtin table: the names every program can use without importing:
// 33 builtin functions and the 9 exception classes. The builtin functions are
// the rows of one native module (runtime/native.h) in builtin_table.cpp, in
// registration order; the exception classes are the catalogue's
// (contract/error_catalog.h), registered together after 退出上下文.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/native.h"
#include "runtime/value.h"

namespace tovik {

struct BuiltinEntry {
  std::string_view name;
  Value value;
};

// The builtin functions' module: its rows carry names, parameters, counts and
// doc texts for every listing and for the language's documents.
const NativeModule& builtin_module();

// A fresh table at every call, in registration order.
std::vector<BuiltinEntry> build_builtin_table();

// The public builtin function names (no exception classes, no hidden names),
// in code point order.
std::vector<std::string> list_builtin_names();

}  // namespace tovik
