#include "stdlib/mod.h"

#include <string>

#include "stdlib/jsonmod.h"

namespace tovik {

namespace {

constexpr StdlibModuleRow kStdlibModules[] = {
    {"数学", nullptr},  {"文本", nullptr}, {"随机", nullptr},
    {"路径", nullptr},  {"文件", nullptr}, {"日期", nullptr},
    {"时间", nullptr},  {"系统", nullptr}, {"加密", nullptr},
    {"压缩", nullptr},  {"表格", nullptr}, {"json", build_json_module},
    {"正则", nullptr},  {"网络", nullptr}, {"容器", nullptr},
    {"迭代", nullptr},  {"参数", nullptr}, {"日志", nullptr},
    {"统计", nullptr},  {"标识", nullptr}, {"编码", nullptr},
    {"html", nullptr},  {"对比", nullptr}, {"配置", nullptr},
    {"测试", nullptr},
};
static_assert(std::size(kStdlibModules) == 25);

}  // namespace

std::span<const StdlibModuleRow> stdlib_module_table() { return kStdlibModules; }

RunResult load_stdlib_module(std::string_view name) {
  for (const StdlibModuleRow& row : kStdlibModules) {
    if (row.name != name || row.builder == nullptr) continue;
    auto* module = new ModuleObject();
    Value value = Value::object(Tag::Module, module);
    module->name = std::string(row.name);
    module->members = row.builder();
    return value;
  }
  return run_error(ErrorKind::FunctionNotFound, "没有找到标准库模块「" + std::string(name) + "」");
}

}  // namespace tovik
