// Look-ups into the language's own tables for the language-server features:
// the documented keywords and builtins, the standard-library modules and
// their function rows, the exception classes and the method names of the
// built-in value kinds. Nothing is copied: each look-up reads the table the
// rest of the system reads (langdoc/doc_tables.h, langdoc/stdlib_docs.h,
// the error catalogue, runtime/method_table.h, tools/format_tables.h), so
// completion, hover, rename, signature help and semantic tokens always agree
// with them.
//
// Every comparison is exact, byte for byte.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "langdoc/doc_tables.h"
#include "langdoc/stdlib_docs.h"

namespace tovik {

// The function rows of the standard-library module of exactly that name;
// none for any other text.
const std::vector<StdlibDocEntry>* find_stdlib_module_docs(std::string_view module);

// The row of a documented keyword or builtin, or null.
const NameDoc* find_keyword_doc(std::string_view name) noexcept;
const NameDoc* find_builtin_doc(std::string_view name);

// The keywords that stand for values (真, 假, 空), from the formatter's table.
bool is_literal_name(std::string_view name) noexcept;

// The names of the exception classes (异常, 值错误, ...).
bool is_exception_class_name(std::string_view name) noexcept;

// The method names of the built-in value kinds in the method table's order
// of kinds and names, each name once.
std::span<const std::string_view> builtin_method_names();

}  // namespace tovik
