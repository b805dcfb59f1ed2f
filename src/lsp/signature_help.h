// Signature help: the parameter list of the call the cursor is in and the
// parameter it is at, read from the text before the cursor so that an
// unfinished line still gets help.
//
// That text is read as the tokenizer reads it (tokenize_before): texts of
// every kind and comments hold no brackets or commas of the call, full-width
// marks are the operators they stand for, and a text still open at the
// cursor is the argument being written. The `{…}` parts of a backtick text
// are code of their own, read past the blanks that begin them as the parser
// reads them: a call open inside one at the cursor is the call.
// The call is the innermost round bracket still open; the active parameter
// counts its own commas. A slip while typing (a character no token takes,
// a keyword glued to a name, a quoted text left open before its line ends)
// is stepped over and the rest still read as the tokenizer reads it; any
// other line the tokenizer refuses before the cursor does not end the help
// either: reading starts again after it.
//
// The callee is a name or a dotted module.member written just before the
// bracket; its signature comes from the first source that knows it: the
// module's function row, a function the document defines (its symbols, or
// else the tokens of its last text that tokenized), or a builtin's
// description "name(params)：doc". Anything else answers null, never an
// error. Parameter places are UTF-16 offsets into the signature label.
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
