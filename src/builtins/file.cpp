#include "builtins/file.h"

namespace tovik {

// Placeholder until file objects land.
RunResult builtin_open(std::span<const Value>, Host&) { return run_error("文件错误", "打开文件暂不可用"); }

}  // namespace tovik
