// Document formatting and code actions.
//
// Formatting re-spaces the whole open document with the formatter at an
// indentation width of 4, whatever options the request carries, and answers
// one edit replacing the whole text, or nothing when the text is already
// formatted or does not tokenize. A result the formatter refused as its own
// fault (tools/formatter.h) is no edit either; the formatting request then
// says so in a window/showMessage notice.
//
// Code actions offer the quick fix the diagnostics pass attached to the
// document's syntax error (when the request range touches the range the fix
// replaces, or for any request without a range) and a "source.format" action
// carrying the formatting edit. A `context.only` list restricts the kinds by
// whole-text equality; an empty list restricts nothing. Neither handler ever
// answers with an error.
#pragma once

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

inline constexpr uint64_t kLspFormatIndentWidth = 4;

JsonOut handle_formatting(LspServer& server, const Json& params);
JsonOut handle_code_action(LspServer& server, const Json& params);

}  // namespace tovik
