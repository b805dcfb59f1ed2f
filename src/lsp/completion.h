// Completion: the words that may stand at the cursor, read from the text
// around it only.
//
// After a standard-library module's name and a dot the module's functions
// are offered, after any other name and a dot the method names of the
// built-in value kinds (whatever the value is), and elsewhere the keywords,
// builtins, standard-library modules and the names the document defines.
// The typed word filters by prefix, byte for byte, and a label offered twice
// is kept at its first place (so a document's own definition of a builtin's
// name is offered as the builtin). Items carry a detail and Markdown from the
// language's documentation tables; the list is never cached or cut short.
#pragma once

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

JsonOut handle_completion(LspServer& server, const Json& params);

}  // namespace tovik
