// The documentation of the standard library, one entry per module function.
//
// Nothing here is written by hand: the table is derived from the function
// rows each module declares (name, parameter names, documentation), so a
// module documents a function in the same row that implements it. The
// modules come sorted by the bytes of their names (html, json, 加密, ...),
// each module's functions in the order of its rows; a module that this build
// does not have yet has no rows and so no entries.
//
// The table is built once, on first use, and lives for the whole process.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// One documented function of a module.
struct StdlibDocEntry {
  std::string_view name;  // the short name, such as 开方
  std::string signature;  // the short name and its parameters: 幂(底数, 指数)
  std::string_view doc;   // one Markdown sentence
};

struct StdlibDocModule {
  std::string_view module;
  std::vector<StdlibDocEntry> functions;
};

// The 25 modules, sorted by the bytes of their names.
std::span<const StdlibDocModule> stdlib_doc_table();

}  // namespace tovik
