// The method table of the language server: the one list of the protocol
// methods it knows, and the handler of each.
//
// Every known method reaches its handler through dispatch_lsp_method; the
// envelope (messages.h) answers -32601 for any other name. Names compare byte
// for byte. A known method whose handler this build lacks answers null, the
// same refusal every handler gives when it has nothing to say.
#pragma once

#include <string_view>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

bool is_known_lsp_method(std::string_view method) noexcept;

// The handler's result (null for the notifications); null for a name that
// is not known.
JsonOut dispatch_lsp_method(LspServer& server, std::string_view method, const Json& params);

}  // namespace tovik
