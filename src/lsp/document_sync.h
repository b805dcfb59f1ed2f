// Document synchronisation: didOpen, didChange and didClose keep the
// open-document store, and each one queues the document's diagnostics.
//
// Changes are incremental: each entry of "contentChanges" replaces the span
// between its two LSP positions (UTF-16 columns, turned into places against
// the text as the earlier entries left it) or, without a range, the whole
// text. Places fall between whole characters, so an edit can never split a
// UTF-8 sequence; a reversed range replaces the span between its ends. A change whose integer version is not greater than the stored one
// is dropped whole. An opened document is kept even when its text does not
// tokenize, so the editor sees the error at once and later edits apply.
#pragma once

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

JsonOut handle_did_open(LspServer& server, const Json& params);
JsonOut handle_did_change(LspServer& server, const Json& params);
JsonOut handle_did_close(LspServer& server, const Json& params);

}  // namespace tovik
