// Methods of the built-in value kinds (文本, 精确小数, 列表, 字典, 集合, 文件),
// one implementation shared by both executors.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// Calls the method `name` of `receiver`; methods that call back into the
// script (映射, 过滤, 归约, 排序按) do so through host.call_value.
RunResult call_builtin_method(Host& host, std::string_view name, Value receiver, std::span<const Value> args);

Status check_method_arity(std::string_view name, size_t count, size_t min, size_t max);

}  // namespace tovik
