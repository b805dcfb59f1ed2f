// The table dumps (--dump-*): the language's tables as JSON for editor
// plug-ins and documentation generators.
//
// Each document is written as text directly, in a fixed layout, from the
// live tables: the standard-library modules as an import makes them, the
// method table, the builtin table, the checker's known names, the
// formatter's tables and the sizes of this build's value records. All but
// the formatter's are one line without blanks. Lists are sorted by the
// bytes of their UTF-8 text (code point order) unless a fixed order is
// stated. Module and function names are quoted with quote_dump_json_string,
// the checker's and the formatter's with quote_json_string; method and
// builtin names, which are plain words, are quoted without escaping.
#pragma once

#include <string>

#include "tools/checker.h"

namespace tovik {

// {"数学":["余弦",...],...}: every module of the registry in registry order,
// with the sorted names of the members its builder makes that are native
// functions (a module this build lacks lists none).
std::string dump_stdlib_json();

// {"列表":[...],"字典":[...],"文本":[...],"集合":[...],"文件":[...],"小数":[...]}
// with each type's method names sorted.
std::string dump_methods_json();

// ["位与",...]: the public builtin function names, sorted.
std::string dump_builtins_json();

// {"keywords":[...],"builtins":[...],"stdlib":[...],"exceptions":[...]}: the
// checker's four known-name sets, each sorted.
std::string dump_check_symbols_json(const CheckSymbols& symbols);

// The formatter's tables over ten lines: "{", eight "  \"key\": [...]" lines
// (no_space_before, no_space_after, binary_ops, sign_ops, assign_ops,
// value_keywords, triple_quotes, paired), "}". The quotes are the
// tokenizer's own: every opener, and the pairs whose closer differs.
std::string dump_format_tables_json();

// {"val": N, "list_iter": N, "func": N, "class": N, "module_payload": N,
// "exc_value": N}: the byte sizes of this build's records.
std::string dump_val_size_json();

}  // namespace tovik
