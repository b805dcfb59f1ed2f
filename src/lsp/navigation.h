// Finding definitions: go to definition, the symbols of one document and
// the workspace symbols.
//
// All three read the file symbols of the open documents (Document::symbols,
// as of their last analysis) and, for the files of the
// workspace, the index of workspace_index.h. Definitions are matched by
// spelling only, with no notion of scopes or imports: a document's own
// symbols win, then a module-level definition found in exactly one other
// file of the workspace; an ambiguous or unknown name gives null.
//
// Ranges lie on the symbol's recorded position (the statement's for a
// function, class or import) and are as long as the name, in UTF-16 units
// of that line. Workspace symbols answer at most kWorkspaceSymbolLimit items.
// None of the handlers answers with an error.
#pragma once

#include <cstddef>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

inline constexpr size_t kWorkspaceSymbolLimit = 200;

JsonOut handle_definition(LspServer& server, const Json& params);
JsonOut handle_document_symbol(LspServer& server, const Json& params);
JsonOut handle_workspace_symbol(LspServer& server, const Json& params);

}  // namespace tovik
