// The standard-library module registry: 25 (name, module) rows in their fixed
// order, which every listing of modules follows. Importing a module makes a
// fresh member map (short name -> value) every time; nothing is cached, so two
// imports of one module give two separate module values. A function member is
// a native-function value bound to its row (runtime/native.h) and displays as
// its qualified name (json.转文本).
//
// A row whose module is null names a module that is not part of this build
// yet: it is listed like the others, but importing it fails as an unknown
// name would.
//
// Adding a module (json, in stdlib/jsonmod.cpp, is the example to follow):
//   1. In the module's own file, write each function as a NativeFn that
//      trusts its argument count, and list them as rows in registration
//      order: {short name, {parameter names}, required count, variadic,
//      implementation, one-line doc}. The dispatcher checks counts and binds
//      keyword arguments by these parameter names; nothing else does.
//   2. Declare the module in stdlib/modules.h (`extern const NativeModule
//      kXxxModule;`), include that header in the module's file, and define
//      it there after the rows: `const NativeModule kXxxModule{"名",
//      NativeFamily::Library, kFunctions};` (add_constants adds members that
//      are not functions, such as 数学.圆周率), with
//      `static_assert(native_rows_well_formed(kFunctions));`.
//   3. Put its address into its row of kStdlibModules in mod.cpp.
//   Tests call the module's functions through load_stdlib_module and
//   call_native, as scripts do, so the rows' counts are part of every test.
#pragma once

#include <span>
#include <string_view>

#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

struct StdlibModuleRow {
  std::string_view name;       // compared byte for byte: no case folding, no aliases
  const NativeModule* module;  // null while the module is not built
};

std::span<const StdlibModuleRow> stdlib_module_table();

// The member map an import of the named module gets: every function, bound
// to its row, then the constants; empty for a name without a built module.
NameMap build_module_members(std::string_view name);

// A fresh module value, or 找不到这个函数 "没有找到标准库模块「{}」".
RunResult load_stdlib_module(std::string_view name);

}  // namespace tovik
