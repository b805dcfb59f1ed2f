// Binding a call's arguments to the parameters of a script function, shared
// by both executors (native functions bind their own arguments).
//
// A parameter list is the ordinary parameters, then at most one
// rest-positional parameter (*名), then at most one rest-keyword parameter
// (**名). Ordinary parameters are filled by position, then by keyword (a
// keyword silently replaces a positional value of the same parameter), then
// from the defaults; surplus positional arguments go to the rest-positional
// list and unknown keywords to the rest-keyword dict.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

enum class ParamKind : uint8_t { Ordinary = 0, RestPositional = 1, RestKeyword = 2 };

// One entry per leading ordinary parameter: empty, or the default value.
using ParamDefaults = std::vector<std::optional<Value>>;

// One value per parameter, in parameter order (copies: containers stay
// shared), or the 类型错误 of a wrong count, an unknown keyword or a missing
// parameter. Only the first min(kw_names, kw_values) keywords are used.
Result<std::vector<Value>> bind_call_arguments(std::string_view function_name,
                                               std::span<const std::string> param_names,
                                               std::span<const ParamKind> param_kinds,
                                               const ParamDefaults* defaults,
                                               std::span<const Value> positional,
                                               std::span<const std::string> kw_names,
                                               std::span<const Value> kw_values);

}  // namespace tovik
