// The language server's state: one LspServer per `lsp` run, passed by
// reference to every handler.
//
// The server runs on one thread and handles one message completely before
// reading the next, so handlers own the record while they run and need no
// locks. Handlers never write to standard output: they queue framed
// messages in `outgoing`, which the loop writes out after each message.
//
// Documents are keyed by their address exactly as the editor sent it, with
// no normalisation. The derived maps (file_symbols, syntax_trees,
// quick_fixes) are written by every diagnostics pass and removed when the
// document closes; file symbols are worked out from the syntax tree only
// when a request first asks for them (document_file_symbols). Each open
// document also keeps its parsed statements, so that an edit parses again
// only what it touched. The workspace index cache lives as long as the
// server and is never pruned.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/ast/ast.h"
#include "lsp/file_symbols.h"
#include "lsp/incremental_parse.h"
#include "lsp/positions.h"
#include "lsp/workspace_index.h"
#include "support/json.h"
#include "frontend/lex/token.h"
#include "frontend/lex/tokenizer.h"

namespace tovik {

struct OpenDocument {
  // The `version` of the last didOpen or applied didChange, kept as the JSON
  // value it was (an integer in practice); none when the client sent none.
  std::optional<Json> version;
  std::string text;  // the whole current text, UTF-8
  // The tokens of the last text of this document that tokenized; empty when
  // none ever did. That text and the tokenizer's checkpoints in it let the
  // next analysis tokenize only around the edit.
  std::vector<Token> tokens;
  std::vector<TokenizerCheckpoint> checkpoints;
  std::string tokenized_text;
  // The top-level statements parsed from `tokens`, for the next analysis.
  StatementCache statements;
  // Whether LspServer.file_symbols is behind the last analysis (a cache
  // that readers fill in, hence mutable).
  mutable bool file_symbols_stale = false;
};

struct LspRange {
  LspPosition start;
  LspPosition end;
};

// The replacement a syntax-error diagnostic offers to code actions.
struct QuickFix {
  std::optional<LspRange> range;
  std::string new_text;
};

struct LspServer {
  std::string outgoing;  // framed messages queued while one message is handled
  std::optional<std::string> root;  // workspace root directory, set by initialize
  std::unordered_map<std::string, OpenDocument> documents;
  mutable std::unordered_map<std::string, std::vector<FileSymbol>> file_symbols;
  std::unordered_map<std::string, std::vector<QuickFix>> quick_fixes;
  std::unordered_map<std::string, std::optional<AstNode>> syntax_trees;
  WorkspaceIndexCache workspace_index;
  bool exit_requested = false;
};

}  // namespace tovik
