/*
 * Gathers the names known to the engine into one CheckSymbols, a set for each kind of name.
 */
#include "services/check_symbols.h"

#include "builtins/builtin_table.h"
#include "contract/error_catalog.h"
#include "runtime/value.h"
#include "stdlib/mod.h"

namespace tovik {

CheckSymbols build_check_symbols() {
  CheckSymbols symbols;
  symbols.keywords = build_keyword_set();
  for (std::string& name : list_builtin_names()) symbols.builtins.insert(std::move(name));
  for (const StdlibModuleRow& row : stdlib_module_table()) symbols.stdlib.emplace(row.name);
  // Rows without an exception class are skipped, so those errors add no name here.
  for (const ErrorRow& row : kErrorRows)
    if (row.exception_class()) symbols.exceptions.emplace(exception_type_name(row.id));
  return symbols;
}

}  // namespace tovik
