// Renaming a module-level name of one document: prepareRename and rename.
//
// A rename matches by spelling inside the one document: the name must be
// defined at the document's top level (an assignment, a loop, an import, a
// function or a class) and must not be a keyword, 真/假/空, a builtin, a
// standard-library module or an exception class. The edits cover the name in
// each top-level function or class definition line and every Name node of
// that spelling anywhere in the tree, whatever its scope; each position is
// edited once. An import's alias is no Name node and so keeps its text.
// A document whose current text does not parse cannot be renamed in.
//
// Every refusal answers null, never an error. LineColumn is shared with
// semantic tokens.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "lsp/positions.h"
#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

// A (1-based line, column) pair; the column's base depends on the user.
using LineColumn = std::pair<int64_t, int64_t>;

struct RenameContext {
  TextLines lines;  // the document's text
  std::string old_name;
  std::string new_name;
  std::set<LineColumn> seen{};  // (1-based line, 0-based character column) already edited
  // The column converters of the lines edited so far (1-based), so that a
  // line with many edits is scanned once, not once per edit.
  std::unordered_map<int64_t, LineUtf16Columns> columns{};
};

bool is_renameable_name(const LspServer& server, const std::string& uri, std::string_view name);

// Appends the TextEdit replacing the old name at (line, column), unless that
// position was edited already.
void push_rename_edit(RenameContext& context, int64_t line, int64_t column, JsonOut::Array& edits);

JsonOut handle_prepare_rename(LspServer& server, const Json& params);
JsonOut handle_rename(LspServer& server, const Json& params);

}  // namespace tovik
