#include "builtins/methods.h"

#include <string>

namespace tovik {

// Placeholder until the method families land.
RunResult call_builtin_method(Host&, std::string_view name, Value, std::span<const Value>) {
  return run_error("类型错误", "「" + std::string(name) + "」方法调用未实现");
}

Status check_method_arity(std::string_view name, size_t count, size_t min, size_t max) {
  if (count >= min && count <= max) return {};
  std::string expected = min == max ? std::to_string(min) + " 个参数"
                                    : std::to_string(min) + " 到 " + std::to_string(max) + " 个参数";
  return run_error("类型错误", "方法「" + std::string(name) + "」需要 " + expected + "，但传了 " +
                                   std::to_string(count) + " 个");
}

}  // namespace tovik
