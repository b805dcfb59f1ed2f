// File objects: the builtin 打开 and the methods of 文件 values.
#pragma once

#include <span>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

RunResult builtin_open(std::span<const Value> args, Host& host);

}  // namespace tovik
