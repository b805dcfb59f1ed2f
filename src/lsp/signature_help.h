// Signature help: the parameter list of the call the cursor is in and the
// parameter it is at, read from the raw text so that an unfinished line
// still gets help.
//
// The call is found by walking back from the cursor to the innermost open
// round bracket, skipping closed brackets and quoted strings (ASCII brackets
// and quotes only); the active parameter counts the commas at the call's own
// depth. The callee is a name or a dotted module.member; its signature comes
// from the first source that knows it: the module's function row, a function
// the document defines (its symbols, or else the tokens of its last text
// that tokenized), or a builtin's description "name(params)：doc". Anything
// else answers null, never an error. Parameter places are UTF-16 offsets
// into the signature label.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

JsonOut signature_information_json(std::string_view name, const std::vector<std::string>& params,
                                   std::string_view documentation);

JsonOut handle_signature_help(LspServer& server, const Json& params);

}  // namespace tovik
