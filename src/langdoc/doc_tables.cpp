/*
 * Pairs the fixed listing order with the texts of the builtin rows, once, on first use; a name
 * that matches no row gets no entry.
 */
#include "langdoc/doc_tables.h"

#include "builtins/builtin_table.h"

namespace tovik {

std::span<const NameDoc> builtin_doc_table() {
  static const std::vector<NameDoc> table = [] {
    std::vector<NameDoc> rows;
    rows.reserve(builtin_doc_order.size());
    for (std::string_view name : builtin_doc_order)
      for (const NativeFunctionDef& fn : builtin_module().functions)
        if (fn.name == name) rows.push_back({fn.name, fn.doc});
    return rows;
  }();
  return table;
}

}  // namespace tovik
