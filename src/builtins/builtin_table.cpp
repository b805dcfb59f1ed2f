#include "builtins/builtin_table.h"

namespace tovik {

// Placeholder until the builtin functions land: only the exception classes.
std::vector<BuiltinEntry> build_builtin_table() {
  static constexpr std::string_view kNames[] = {"异常", "运行期错误", "类型错误", "值错误", "索引错误",
                                                "键错误", "除零错误", "文件错误", "断言错误"};
  std::vector<BuiltinEntry> table;
  for (std::string_view n : kNames) table.push_back({n, Value::exception_type(*exception_type_from_name(n))});
  return table;
}

std::vector<std::string> list_builtin_names() { return {}; }

}  // namespace tovik
