/*
 * Gives a native call its positional arguments, or refuses it with a 类型错误 that lists the keyword
 * names joined by 、.
 */
#include "builtins/kwargs.h"

namespace tovik {

namespace {

std::string join_names(std::span<const std::string> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += "、";
    out += names[i];
  }
  return out;
}

}  // namespace

// Placeholder until the parameter table lands: keywords are refused.
Result<std::vector<Value>> bind_stdlib_keyword_args(std::string_view function_name, std::span<const Value> positional,
                                                    std::span<const std::string> kw_names,
                                                    std::span<const Value> kw_values) {
  // A name without a value does not count: two names with no values make zero pairs, and the call
  // goes through as purely positional. The minimum also keeps first(pairs) below within kw_names.
  size_t pairs = std::min(kw_names.size(), kw_values.size());
  if (pairs == 0) return std::vector<Value>(positional.begin(), positional.end());
  return run_error("类型错误", "宿主上「" + std::string(function_name) + "」暂不支持命名参数（" +
                                   join_names(kw_names.first(pairs)) + "）—— 请改用位置参数");
}

// Looks at the names alone, so here a name refuses the call even when no value came with it.
Status reject_keyword_args(std::string_view description, std::span<const std::string> kw_names) {
  if (kw_names.empty()) return {};
  return run_error("类型错误",
                   std::string(description) + "暂不支持命名参数（" + join_names(kw_names) + "）—— 请改用位置参数");
}

}  // namespace tovik
