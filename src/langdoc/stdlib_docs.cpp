/*
 * Turns the module rows of the standard library into documentation entries, sorts them by module
 * name and keeps them in a function-local static that the returned spans view.
 */
#include "langdoc/stdlib_docs.h"

#include <algorithm>

#include "stdlib/mod.h"

namespace tovik {

namespace {

std::vector<StdlibDocModule> derive_stdlib_docs() {
  std::vector<StdlibDocModule> modules;
  for (const StdlibModuleRow& row : stdlib_module_table()) {
    StdlibDocModule& module = modules.emplace_back(StdlibDocModule{row.name, {}});
    // A row without a module keeps its name in the table, with an empty function list.
    if (row.module == nullptr) continue;
    for (const NativeFunctionDef& fn : row.module->functions) module.functions.push_back({fn.name, fn.signature(), fn.doc});
  }
  std::stable_sort(modules.begin(), modules.end(),
                   [](const StdlibDocModule& a, const StdlibDocModule& b) { return a.module < b.module; });
  return modules;
}

}  // namespace

std::span<const StdlibDocModule> stdlib_doc_table() {
  static const std::vector<StdlibDocModule> table = derive_stdlib_docs();
  return table;
}

}  // namespace tovik
