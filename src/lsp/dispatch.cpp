/*
 * Maps a protocol method name to a handler and calls it. The table holds handlers of one
 * signature, so requests and notifications run the same way, and those with nothing to answer
 * return null. Both public functions search through find_method, so they agree on which names are
 * known.
 */
#include "lsp/dispatch.h"

#include <array>

#include "lsp/code_actions.h"
#include "lsp/completion.h"
#include "lsp/diagnostics.h"
#include "lsp/document_sync.h"
#include "lsp/hover.h"
#include "lsp/lifecycle.h"
#include "lsp/navigation.h"
#include "lsp/rename.h"
#include "lsp/semantic_tokens.h"
#include "lsp/signature_help.h"
#include "lsp/server.h"

namespace tovik {

namespace {

using Handler = JsonOut (*)(LspServer&, const Json&);

JsonOut answer_null(LspServer&, const Json&) { return JsonOut::null(); }

// Only raises a flag on the server and returns normally; it ends nothing itself.
JsonOut handle_exit(LspServer& server, const Json&) {
  server.exit_requested = true;
  return JsonOut::null();
}

// params supply only the address; the text analysed is the one the server already holds.
JsonOut handle_did_save(LspServer& server, const Json& params) {
  analyze_document_from_params(server, params);
  return JsonOut::null();
}

struct MethodRow {
  std::string_view name;
  Handler handler;  // nullptr: known, not served by this build
};

// The size must match the rows: too small fails to compile, too large adds rows with an empty name
// and a null handler.
constexpr std::array<MethodRow, 19> kMethods = {{
    {"initialize", handle_initialize},
    {"initialized", answer_null},
    {"shutdown", answer_null},
    {"exit", handle_exit},
    {"workspace/symbol", handle_workspace_symbol},
    {"textDocument/didOpen", handle_did_open},
    {"textDocument/didChange", handle_did_change},
    {"textDocument/didSave", handle_did_save},
    {"textDocument/didClose", handle_did_close},
    {"textDocument/completion", handle_completion},
    {"textDocument/hover", handle_hover},
    {"textDocument/definition", handle_definition},
    {"textDocument/documentSymbol", handle_document_symbol},
    {"textDocument/formatting", handle_formatting},
    {"textDocument/codeAction", handle_code_action},
    {"textDocument/prepareRename", handle_prepare_rename},
    {"textDocument/rename", handle_rename},
    {"textDocument/signatureHelp", handle_signature_help},
    {"textDocument/semanticTokens/full", handle_semantic_tokens_full},
}};

const MethodRow* find_method(std::string_view name) noexcept {
  for (const MethodRow& row : kMethods)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

bool is_known_lsp_method(std::string_view method) noexcept { return find_method(method) != nullptr; }

JsonOut dispatch_lsp_method(LspServer& server, std::string_view method, const Json& params) {
  const MethodRow* row = find_method(method);
  // A null handler must be caught before the call; the caller gets the same null as for an unknown
  // name.
  if (!row || !row->handler) return JsonOut::null();
  return row->handler(server, params);
}

}  // namespace tovik
