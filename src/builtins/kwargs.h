// Keyword arguments for native functions: library functions bind them to
// positions through one parameter table; everything else refuses them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// The positional arguments for the native named `function_name` (a builtin
// name or a qualified library name such as 数学.幂).
Result<std::vector<Value>> bind_stdlib_keyword_args(std::string_view function_name, std::span<const Value> positional,
                                                    std::span<const std::string> kw_names,
                                                    std::span<const Value> kw_values);

// Success when there are no keyword names; otherwise the refusal naming the
// callee by `description` (类「名」, 异常类型, 这个方法).
Status reject_keyword_args(std::string_view description, std::span<const std::string> kw_names);

}  // namespace tovik
