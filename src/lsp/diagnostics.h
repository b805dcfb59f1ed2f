// Diagnostics: every document notification re-analyses the document's
// current text and publishes one textDocument/publishDiagnostics
// notification for it. The text is tokenized whole; only the top-level
// statements whose tokens changed are parsed again (incremental_parse.h),
// with the same result as parsing it all.
//
// There are two sorts of diagnostic: one error (severity 1, with its error
// code and the catalogue title) when the text does not tokenize or parse,
// or else one warning (severity 2) for each use of a name defined nowhere in
// the file and known to nobody (keywords, builtins, exception classes,
// modules), at most one per name and line. Every name bound anywhere in the
// file counts as defined, whatever its scope: the pass is a typing aid, not
// the checker.
//
// The analysis itself belongs to the document (lsp/document.h); this module
// only turns its outcome into the notification.
#pragma once

#include <string>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

// Analyses the open document stored under the address and queues its
// diagnostics; nothing when no document is open there.
void analyze_document_and_publish(LspServer& server, const std::string& uri);

// The same for the address read from params.textDocument.uri.
void analyze_document_from_params(LspServer& server, const Json& params);

// Queues {jsonrpc, method: "textDocument/publishDiagnostics", params}.
void lsp_publish_diagnostics_message(LspServer& server, JsonOut params);

}  // namespace tovik
