// Hover: Markdown about the word under the cursor.
//
// The word is described by the first source that knows it: the keyword
// table, the builtin table, the standard-library module rows (at most
// kHoverModuleFunctionLimit functions listed, then their total), the
// exception classes, and finally the document's own symbols (the first of
// that name, with its kind, line and detail). Anything else, an empty word
// or a document that is not open answers null.
#pragma once

#include <cstddef>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

inline constexpr size_t kHoverModuleFunctionLimit = 12;

JsonOut handle_hover(LspServer& server, const Json& params);

}  // namespace tovik
