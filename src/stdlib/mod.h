// The standard-library module registry: 25 (name, builder) rows; a builder
// makes a fresh member map at every import.
#pragma once

#include <string_view>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// A fresh module value, or 找不到这个函数 "没有找到标准库模块「{}」".
RunResult load_stdlib_module(std::string_view name);

}  // namespace tovik
