// The initialize request: the workspace root and the server's capabilities.
//
// initialize only sets LspServer.root (again on a second call) and answers
// the capabilities; shutdown changes nothing and exit only asks the loop to
// stop (both in the method table). The root is the first that gives one of:
// the first workspace folder whose "uri" is a file:// address, "rootUri",
// a non-empty "rootPath" used as given, the current directory.
#pragma once

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

// The initialize result: {capabilities, serverInfo}, keys in a fixed order.
JsonOut lsp_initialize_result();

JsonOut handle_initialize(LspServer& server, const Json& params);

}  // namespace tovik
