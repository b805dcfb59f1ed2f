// Keyword arguments for native functions.
//
// Natives take positional arguments only. A call of a standard-library
// function with keywords is turned into positions at the call site through
// the parameter table below, the only place where the library functions'
// parameter names exist for the executors. Binding is strictly positional
// afterwards: an optional parameter can be given by keyword only when every
// parameter before it is given too. Builtins and every other native refuse
// keywords.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// One row of the parameter table: the qualified name (模块.函数), the
// parameter names in positional order (their number is also the most
// positional arguments accepted, unless the function is variadic), how many
// leading parameters must receive a value, and whether further positional
// arguments are passed on.
struct StdlibParams {
  static constexpr size_t kMaxParams = 4;
  std::string_view name;
  std::array<std::string_view, kMaxParams> params;
  uint8_t required = 0;
  bool variadic = false;

  constexpr size_t param_count() const {
    size_t n = 0;
    while (n < kMaxParams && !params[n].empty()) ++n;
    return n;
  }
};

// Every row, grouped by module in the order of the module registry.
std::span<const StdlibParams> stdlib_param_table();
// The row of a qualified name, or null.
const StdlibParams* find_stdlib_params(std::string_view qualified_name);

// The positional arguments for the native named `function_name` (a builtin
// name or a qualified library name such as 数学.幂). Only as many keyword
// pairs as the shorter of the two sequences are used.
Result<std::vector<Value>> bind_stdlib_keyword_args(std::string_view function_name, std::span<const Value> positional,
                                                    std::span<const std::string> kw_names,
                                                    std::span<const Value> kw_values);

// Calls a native as a script's call does: keywords, when there are any, are
// bound to positions first (a refusal is the result and the native does not
// run). The one way either executor calls a native from a call in the script.
RunResult call_native(const NativeFunctionDef& def, std::span<const Value> positional,
                      std::span<const std::string> kw_names, std::span<const Value> kw_values, Host& host);

// Success when there are no keyword names; otherwise the refusal naming the
// callee by `description` (类「名」, 异常类型, 这个方法).
Status reject_keyword_args(std::string_view description, std::span<const std::string> kw_names);

}  // namespace tovik
