// The language server's state: one LspServer per `lsp` run, passed by
// reference to every handler.
//
// The server runs on one thread and handles one message completely before
// reading the next, so handlers own the record while they run and need no
// locks. Handlers never write to standard output: they queue framed
// messages in `outgoing`, which the loop writes out after each message.
//
// Each open document is one Document (lsp/document.h), keyed by its address
// exactly as the editor sent it, with no normalisation; it holds everything
// the server knows of that text and goes when the document closes. The
// workspace index cache lives as long as the server and is never pruned.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "lsp/document.h"
#include "lsp/workspace_index.h"

namespace tovik {

struct LspServer {
  std::string outgoing;  // framed messages queued while one message is handled
  std::optional<std::string> root;  // workspace root directory, set by initialize
  std::unordered_map<std::string, Document> documents;
  WorkspaceIndexCache workspace_index;
  bool exit_requested = false;

  // The document open at the address; nullptr when none is.
  Document* find_document(const std::string& uri) {
    auto found = documents.find(uri);
    return found == documents.end() ? nullptr : &found->second;
  }
  const Document* find_document(const std::string& uri) const {
    auto found = documents.find(uri);
    return found == documents.end() ? nullptr : &found->second;
  }
};

}  // namespace tovik
