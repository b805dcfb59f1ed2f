#include "stdlib/mod.h"

#include <string>

namespace tovik {

// Placeholder until the registry lands: no module is known yet.
RunResult load_stdlib_module(std::string_view name) {
  return run_error("找不到这个函数", "没有找到标准库模块「" + std::string(name) + "」");
}

}  // namespace tovik
