// One document open in the editor, and everything the language server has
// worked out from its text.
//
// A Document owns the text and version the editor last sent, and what the
// last analysis made of that text: its tokens, its parsed top-level
// statements, its syntax tree, its file symbols and the quick fix of its
// syntax error. Handlers ask the document for these; none keeps a copy
// across messages, and none sees a half-done analysis, since the server
// handles one message at a time.
//
// analyze() brings everything up to date with the text. The text is
// tokenized only around what changed since the last text that tokenized
// (retokenize_text), and only the statements whose tokens changed are
// parsed again (incremental_parse.h), with the same result as a fresh parse.
// When the text does not tokenize, the tokens of the last text that did are
// kept (signature help still reads the definitions written so far); when it
// does not tokenize or parse, the tree is gone and the symbols are empty,
// and a syntax error with a usable replacement offers it as the one fix,
// over the whole old text it names (both words of "not in", not only the
// first, which is all the error's range marks).
// The file symbols are worked out from the tree when a handler first asks
// for them after an analysis.
//
// Before its first analysis a document has no tree, no symbols (symbols()
// answers nullptr, as for a document nobody analysed) and no fixes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/syntax_error.h"
#include "frontend/ast/ast.h"
#include "frontend/lex/token.h"
#include "frontend/lex/tokenizer.h"
#include "lsp/file_symbols.h"
#include "lsp/incremental_parse.h"
#include "lsp/positions.h"
#include "support/json/json.h"

namespace tovik {

struct LspRange {
  LspPosition start;
  LspPosition end;
};

// The replacement a syntax error offers to code actions, and the range of
// the text it replaces.
struct QuickFix {
  std::optional<LspRange> range;
  std::string new_text;
};

class Document {
 public:
  // `version` is the JSON value the editor sent (an integer in practice),
  // none when it sent none.
  Document(std::string text, std::optional<Json> version);
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  const std::string& text() const noexcept { return text_; }
  // The text to edit in place; analyze() afterwards.
  std::string& text() noexcept { return text_; }
  const std::optional<Json>& version() const noexcept { return version_; }
  void set_version(std::optional<Json> version) { version_ = std::move(version); }

  // Re-analyses the current text; `file_name` names it in syntax errors.
  void analyze(std::string_view file_name);

  // The syntax error of the last analysis; none when the text parsed.
  const std::optional<SyntaxError>& syntax_error() const noexcept { return error_; }
  // The tokens of the last text that tokenized; empty when none ever did.
  const std::vector<Token>& tokens() const noexcept { return tokens_; }
  // Where the tokenizer may start reading the current text before byte
  // `place` (counted after any byte-order mark, as the tokenizer counts) as
  // if nothing were open there: the last checkpoint of the last text that
  // tokenized that lies before both the place and the first byte where
  // that text and the current one differ, else the start of the text. So
  // a reader of the text before the cursor (signature help) reads one
  // top-level statement or so, not the whole document.
  TokenizerCheckpoint checkpoint_before(size_t place) const;
  // The top-level statements parsed from tokens().
  const StatementCache& statements() const noexcept { return statements_; }
  // The Program tree of the last analysis; nullptr when the text did not
  // parse.
  const AstNode* tree() const noexcept { return tree_ ? &*tree_ : nullptr; }
  // The file symbols of the tree (empty when there is none); nullptr before
  // the first analysis.
  const std::vector<FileSymbol>* symbols() const;
  const std::vector<QuickFix>& fixes() const noexcept { return fixes_; }

 private:
  AstList take_body();

  std::string text_;  // the whole current text, UTF-8
  std::optional<Json> version_;
  // The last text that tokenized, its tokens and the tokenizer's checkpoints
  // in it, so that the next analysis tokenizes only around the edit.
  std::string tokenized_text_;
  std::vector<Token> tokens_;
  std::vector<TokenizerCheckpoint> checkpoints_;
  // The statements' nodes live in tree_'s body while it is published, and
  // are parked in the cache while the text does not parse.
  StatementCache statements_;
  std::optional<AstNode> tree_;
  std::optional<SyntaxError> error_;
  std::vector<QuickFix> fixes_;
  bool analyzed_ = false;
  // Filled in by the first reader after an analysis.
  mutable std::vector<FileSymbol> symbols_;
  mutable bool symbols_stale_ = false;
};

// Where a syntax error sits in the text, in LSP positions: its span, or the
// one character at its column, on its line.
LspRange syntax_error_range(const SyntaxError& error, std::string_view text);

// The range the error's fix replaces: from where the error begins to the end
// of the fix's old text, which for two words lies past the error's span.
// None when the text there is not the old text (its words, blanks and line
// ends between them), so that a fix placed wrongly is not offered rather
// than overwriting what it does not name.
std::optional<LspRange> quick_fix_range(const SyntaxError& error, const Fix& fix, std::string_view text);

}  // namespace tovik
