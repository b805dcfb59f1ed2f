/*
 * Looks up names for the language-server features in the language's tables. The row look-ups scan
 * from the start and answer with the address of the first match, or null.
 */
#include "lsp/language_tables.h"

#include <algorithm>
#include <array>

#include "contract/error_catalog.h"
#include "runtime/method_table.h"
#include "tools/format_tables.h"

namespace tovik {

const std::vector<StdlibDocEntry>* find_stdlib_module_docs(std::string_view module) {
  for (const StdlibDocModule& row : stdlib_doc_table())
    if (row.module == module) return &row.functions;
  return nullptr;
}

const NameDoc* find_keyword_doc(std::string_view name) noexcept {
  for (const NameDoc& row : keyword_doc_table)
    if (row.name == name) return &row;
  return nullptr;
}

const NameDoc* find_builtin_doc(std::string_view name) {
  for (const NameDoc& row : builtin_doc_table())
    if (row.name == name) return &row;
  return nullptr;
}

bool is_literal_name(std::string_view name) noexcept { return format_table_has(kValueKeywords, name); }

// Rows that are not exception classes are passed over, so a matching kind on such a row alone
// answers false.
bool is_exception_class_name(std::string_view name) noexcept {
  return std::any_of(std::begin(kErrorRows), std::end(kErrorRows),
                     [&](const ErrorRow& row) { return row.exception_class() && row.kind == name; });
}

std::span<const std::string_view> builtin_method_names() {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  // Lists {a, b} and {b, c} give a, b, c.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const BuiltinMethodList& list : builtin_method_table)
      for (std::string_view name : list.names)
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    return out;
  }();
  return names;
}

}  // namespace tovik
