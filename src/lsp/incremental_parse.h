// Incremental parsing of an open document: after an edit, only the
// top-level statements whose tokens changed are parsed again; the nodes of
// the others are kept and moved into the new program, their lines shifted
// when the edit added or removed lines.
//
// The tokenizer reports which tokens the edit replaced (retokenize_text).
// A statement is kept when neither its tokens nor the token after them
// (which decides whether 否则 or 捕获 goes on its block) were replaced, and
// the rewrite counters at its start are those it was parsed with, or it
// used no rewrite, and it did not move to other lines while holding a hidden
// name that spells its line (TopLevelParser::named_from_line). One token after is all the parser reads; a second is
// kept out of the change as a margin. Everything else goes through
// TopLevelParser, the parser's own statement loop, so the program, the
// first error and the 超 rule come out exactly as parse_source gives them.
// A statement that fails ends the parse; the statements after it are kept
// for later edits.
//
// Each statement also keeps what the undefined-name pass needs of it: the
// names it defines and its uses of names that neither the known-name
// predicate accepts nor it defines itself. Only those uses need looking up
// against the whole file's definitions after an edit.
//
// Invariant: the cache's statements are in token order and their nodes,
// concatenated in that order, are the program body the caller holds (in the
// published syntax tree, or parked here while the text does not parse).
// Texts and nodes are referred to by address; nodes live on the heap and
// stay put when the body is moved, so the views stay valid as long as their
// statement is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/syntax_error.h"
#include "frontend/ast/ast.h"
#include "frontend/lex/token.h"
#include "frontend/lex/tokenizer.h"
#include "frontend/parse/top_level.h"

namespace tovik {

struct TopStatement {
  size_t token_begin = 0;  // its leading line ends, then the statement
  size_t token_end = 0;    // one past its own line end
  RewriteCounters before, after;
  size_t node_count = 0;                   // its nodes in the program body
  bool named_from_line = false;            // a hidden name spells its line: parsed again when it moves
  std::optional<SyntaxError> super_error;  // the first 超 outside a method in it
  std::vector<std::string_view> defined;   // the names it defines
  std::vector<const AstNode*> bound;       // the Name nodes it binds (NameScan)
  std::vector<const AstNode*> open_uses;   // uses not known and not defined by itself
};

// Texts hashed so that a view finds its owned copy.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct StatementCache {
  std::vector<TopStatement> statements;
  AstList parked_body;  // the nodes while no syntax tree is published
  bool published = false;  // whether the nodes are in the published tree
  // How many of the statements' definitions name each text. The texts are
  // copies: the statement that first defined a name may go before others.
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> definitions;

  void add_definition(std::string_view name);
  void forget_definition(std::string_view name);
};

using KnownNamePredicate = bool (*)(std::string_view name);

// Parses `tokens` (ending with EOF), which `change` made of the tokens the
// cache was last given, reusing what it can. `body` holds the cache's nodes
// on entry and the new program body on return. Answers the first parse
// error, or else the first 超 outside a method, as parse_source would.
std::optional<SyntaxError> update_statements(StatementCache& cache, const TokenSplice& change,
                                             const std::vector<Token>& tokens, std::string_view file_name,
                                             AstList& body, KnownNamePredicate is_known);

// The uses of names that no statement defines, at most one per name and
// line, in walk order: find_undefined_name_uses over the whole program.
struct UndefinedUse {
  const AstNode* node;
  std::string_view name;
};
std::vector<UndefinedUse> undefined_uses(const StatementCache& cache);

}  // namespace tovik
