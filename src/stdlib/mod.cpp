/*
 * Resolves a module name to a row index by scanning a constant table, then builds from that index
 * either a bare member map or a whole module value. Both entry points share the same lookup and
 * the same map builder. The bound functions are the shared state: they are made on first use and
 * only read afterwards.
 */
#include "stdlib/mod.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "stdlib/modules.h"

namespace tovik {

namespace {

constexpr StdlibModuleRow kStdlibModules[] = {
    {"数学", &kMathModule},
    {"文本", &kTextModule},
    {"随机", &kRandomModule},
    {"路径", &kPathModule},
    {"文件", &kFileModule},
    {"日期", &kDateModule},
    {"时间", &kTimeModule},
    {"系统", &kSystemModule},
    {"加密", &kCryptoModule},
    {"压缩", &kZipModule},
    {"表格", &kTableModule},
    {"json", &kJsonModule},
    {"正则", &kRegexModule},
    {"网络", &kNetModule},
    {"容器", &kContainerModule},
    {"迭代", &kIterModule},
    {"参数", &kArgsModule},
    {"日志", &kLogModule},
    {"统计", &kStatsModule},
    {"标识", &kIdentModule},
    {"编码", &kEncodingModule},
    {"html", &kHtmlModule},
    {"对比", &kDiffModule},
    {"配置", &kConfigModule},
    {"测试", &kTestModule},
};
constexpr size_t kModuleCount = std::size(kStdlibModules);
// Adding or removing a row must be matched here, or the build stops.
static_assert(kModuleCount == 25);

// The functions of every built module, bound to their rows once per process;
// values point into these vectors, which never change afterwards.
const std::vector<NativeFunction>& bound_functions(size_t row) {
  static const std::array<std::vector<NativeFunction>, kModuleCount> bound = [] {
    std::array<std::vector<NativeFunction>, kModuleCount> all;
    // A null module leaves its vector empty, so positions here stay equal to those in
    // kStdlibModules.
    for (size_t i = 0; i < kModuleCount; ++i)
      if (const NativeModule* module = kStdlibModules[i].module) all[i] = bind_native_module(*module);
    return all;
  }();
  return bound[row];
}

// The row of a built module of that name, or none.
std::optional<size_t> built_row(std::string_view name) {
  for (size_t i = 0; i < kModuleCount; ++i)
    if (kStdlibModules[i].name == name && kStdlibModules[i].module) return i;
  return std::nullopt;
}

// Expects an index from built_row, since the module pointer is dereferenced without a null check.
NameMap members_of(size_t row) {
  NameMap members;
  // The loop must bind by reference: the value is given the element's address, and a loop copy
  // would be gone after its step.
  for (const NativeFunction& fn : bound_functions(row)) members.set(fn.def->name, Value::native(&fn));
  if (const NativeModule* module = kStdlibModules[row].module; module->add_constants) module->add_constants(members);
  return members;
}

}  // namespace

std::span<const StdlibModuleRow> stdlib_module_table() { return kStdlibModules; }

NameMap build_module_members(std::string_view name) {
  if (std::optional<size_t> row = built_row(name)) return members_of(*row);
  return NameMap();
}

RunResult load_stdlib_module(std::string_view name) {
  std::optional<size_t> row = built_row(name);
  if (!row) return run_error(ErrorKind::FunctionNotFound, "没有找到标准库模块「" + std::string(name) + "」");
  // Runs on each load of a built module, before its members are gathered; build_module_members
  // skips this hook.
  if (void (*on_import)() = kStdlibModules[*row].module->on_import) on_import();
  auto* module = new ModuleObject();
  Value value = Value::object(Tag::Module, module);
  module->name = std::string(kStdlibModules[*row].name);
  module->members = members_of(*row);
  return value;
}

}  // namespace tovik
