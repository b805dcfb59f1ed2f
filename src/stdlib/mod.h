// The standard-library module registry: 25 (name, builder) rows in their
// fixed order, which every listing of modules follows. A builder makes a
// fresh member map (short name -> value) at every import; nothing is cached,
// so two imports of one module give two separate module values.
//
// A row whose builder is null names a module that is not part of this build
// yet: it is listed like the others, but importing it fails as an unknown
// name would. A module lands by filling in its row.
#pragma once

#include <span>
#include <string_view>

#include "runtime/objects.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

using ModuleBuilder = NameMap (*)();

struct StdlibModuleRow {
  std::string_view name;  // compared byte for byte: no case folding, no aliases
  ModuleBuilder builder;  // null while the module is not built
};

std::span<const StdlibModuleRow> stdlib_module_table();

// A fresh module value, or 找不到这个函数 "没有找到标准库模块「{}」".
RunResult load_stdlib_module(std::string_view name);

}  // namespace tovik
