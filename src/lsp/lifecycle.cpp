/*
 * Answers the initialize request in two steps: it stores the workspace root in the server, then
 * builds the reply that tells the client which features to use. The root comes from a chain of
 * sources, where one that yields no path hands over to the next. The reply depends on neither the
 * params nor the server, so it is the same on each call.
 */
#include "lsp/lifecycle.h"

#include <climits>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>

#include "lsp/params.h"
#include "lsp/semantic_tokens.h"
#include "lsp/server.h"
#include "lsp/uri.h"
#include "support/json/json.h"

namespace tovik {

namespace {

JsonOut text(std::string_view s) { return JsonOut::string(std::string(s)); }

JsonOut texts(std::span<const std::string_view> items) {
  JsonOut::Array out;
  for (std::string_view s : items) out.push_back(text(s));
  return JsonOut::array(std::move(out));
}

JsonOut texts(std::initializer_list<std::string_view> items) {
  // The span refers to the list's temporary array, which lives only until the caller's full
  // expression ends; the texts are copied before that.
  return texts(std::span<const std::string_view>(items.begin(), items.size()));
}

std::optional<std::string> current_directory() {
  char buffer[PATH_MAX];
  // getcwd also fails when the path does not fit the buffer; the root is then left unset.
  if (!getcwd(buffer, sizeof buffer)) return std::nullopt;
  return std::string(buffer);
}

std::optional<std::string> workspace_root(const Json& params) {
  if (const Json* folders = params.find("workspaceFolders"); folders && folders->is_arr()) {
    // A folder without a usable path does not end the search: if the first cannot be converted and
    // the second can, the second is the root.
    for (const Json& folder : folders->as_arr())
      if (auto path = file_uri_to_path(param_text(folder.find("uri")))) return path;
  }
  // An address that does not convert falls through to rootPath instead of failing the request.
  if (const Json* root_uri = params.find("rootUri"); root_uri && root_uri->is_str()) {
    if (auto path = file_uri_to_path(root_uri->as_str())) return path;
  }
  if (std::string_view root_path = param_text(params.find("rootPath")); !root_path.empty())
    return std::string(root_path);
  return current_directory();
}

}  // namespace

JsonOut lsp_initialize_result() {
  const JsonOut yes = JsonOut::boolean(true);
  // Clients decide from this table which requests to send, so an entry has to go together with a
  // handler for it. "full" without a range or delta entry means semantic tokens are requested for
  // the whole document.
  JsonOut capabilities = json_out_object_from_pairs({
      {"textDocumentSync", json_out_object_from_pairs({{"openClose", yes},
                                                       {"change", JsonOut::integer(2)},  // incremental
                                                       {"save", yes}})},
      {"completionProvider", json_out_object_from_pairs({{"triggerCharacters", texts({"."})}})},
      {"hoverProvider", yes},
      {"definitionProvider", yes},
      {"documentSymbolProvider", yes},
      {"documentFormattingProvider", yes},
      {"renameProvider", json_out_object_from_pairs({{"prepareProvider", yes}})},
      {"codeActionProvider",
       json_out_object_from_pairs({{"codeActionKinds", texts({"quickfix", "source.format"})}})},
      {"signatureHelpProvider", json_out_object_from_pairs({{"triggerCharacters", texts({"(", "，", ","})}})},
      {"workspaceSymbolProvider", yes},
      // The legend's order fixes the numbers semantic tokens are sent with.
      {"semanticTokensProvider",
       json_out_object_from_pairs({
           {"legend", json_out_object_from_pairs({
                          {"tokenTypes", texts(kSemanticTokenTypes)},
                          {"tokenModifiers", texts(kSemanticTokenModifiers)},
                      })},
           {"full", yes},
       })},
  });
  return json_out_object_from_pairs({
      {"capabilities", std::move(capabilities)},
      {"serverInfo", json_out_object_from_pairs({{"name", text("tovik-lsp")}, {"version", text("0.2.2")}})},
  });
}

JsonOut handle_initialize(LspServer& server, const Json& params) {
  // Assigned even when no source gave a path, so a repeated initialize replaces the earlier root.
  server.root = workspace_root(params);
  return lsp_initialize_result();
}

}  // namespace tovik
