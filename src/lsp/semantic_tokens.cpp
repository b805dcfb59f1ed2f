/*
 * Builds the semantic token reply for a whole document from its token stream, with colours decided
 * by spelling and neighbouring tokens. Symbol names are first sorted into sets by kind, and the
 * places of declared names are gathered from the syntax tree, if there is one, and from the
 * function headers in the tokens. One pass over the tokens then gives each keyword and name a type
 * and modifiers, converts its columns to UTF-16 and stores an entry. The entries are finally
 * written as the flat list of differences that the protocol uses.
 */
#include "lsp/semantic_tokens.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lsp/language_tables.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/text/utf8.h"
#include "tools/ast_query.h"

namespace tovik {

namespace {

// One coloured token in absolute terms: a 0-based line, with start and length in UTF-16 units. It
// becomes relative to its predecessor only when the reply is written.
struct Entry {
  int64_t line;
  int64_t start;
  int64_t length;
  SemanticTokenType type;
  uint32_t modifiers;
};

struct SymbolNames {
  // The sets hold views into the strings of the document's symbols, so those must outlive them. A
  // name may be in several sets; classify_name decides which one wins.
  std::unordered_set<std::string_view> parameters, functions, classes, modules, variables;
};

SymbolNames symbol_names(const std::vector<FileSymbol>* symbols) {
  SymbolNames names;
  if (!symbols) return names;
  for (const FileSymbol& symbol : *symbols) {
    for (const std::string& param : symbol.params) names.parameters.insert(param);
    switch (symbol.kind) {
      case kSymbolKindFunction: names.functions.insert(symbol.name); break;
      case kSymbolKindClass: names.classes.insert(symbol.name); break;
      case kSymbolKindModule: names.modules.insert(symbol.name); break;
      default: names.variables.insert(symbol.name); break;
    }
  }
  return names;
}

// Places (1-based line, 1-based column) of names that carry the declaration bit.
class Declarations {
 public:
  void add(uint64_t line, uint64_t col) { places_.insert(line << 32 | col); }
  bool contains(uint64_t line, uint64_t col) const { return places_.contains(line << 32 | col); }

 private:
  std::unordered_set<uint64_t> places_;
};

// Adds the names inside the brackets after `函数 name`, nested brackets
// included, to the declaration positions.
void add_parameter_positions(const std::vector<Token>& tokens, Declarations& declarations) {
  // Works on tokens alone, so it also serves a document without a tree. In `函数 f(a, (b))` the
  // keyword sets after_def, `f` sets name_after_def, and the first bracket makes the depth 1. `a`
  // and `b` are then recorded at depths 1 and 2, and the last bracket brings the depth back to 0.
  int64_t depth = 0;
  bool after_def = false, name_after_def = false;
  for (const Token& token : tokens) {
    const bool op = token.is(TokenKind::Op);
    if (after_def) {
      if (token.is_name()) {
        name_after_def = true;
        after_def = false;
      } else if (!token.is(TokenKind::Keyword)) {
        after_def = name_after_def = false;
      }
      continue;
    }
    if (depth <= 0) {
      if (!op) {
        after_def = token.is_keyword("函数");
        continue;
      }
    } else {
      if (token.is_name()) declarations.add(token.line, token.col);
      after_def = false;
      if (!op) continue;
    }
    const std::string_view text = token.text();
    if (name_after_def && text.size() == 1) {
      if (text == "(") depth = 1;
    } else if (!name_after_def && text.size() == 1 && depth > 0) {
      if (text == "(") ++depth;
      else if (text == ")") --depth;
    }
    after_def = name_after_def = false;
  }
}

std::pair<SemanticTokenType, uint32_t> classify_name(std::string_view name, const SymbolNames& names) {
  using T = SemanticTokenType;
  // The order of the tests is the precedence. A parameter of any function in the document wins
  // over a function of the same spelling, and the document's own names win over library modules
  // and builtins. The choice goes by spelling for the whole document, so one name gets one type
  // wherever it stands, except after a dot.
  if (is_literal_name(name)) return {T::Keyword, kModifierReadonly};
  if (find_keyword_doc(name)) return {T::Keyword, 0};
  if (names.parameters.contains(name)) return {T::Parameter, 0};
  if (names.functions.contains(name) || names.classes.contains(name)) return {T::Function, 0};
  if (names.modules.contains(name))
    return {T::Namespace, find_stdlib_module_docs(name) ? kModifierDefaultLibrary : 0};
  if (names.variables.contains(name)) return {T::Variable, 0};
  if (find_stdlib_module_docs(name)) return {T::Namespace, kModifierDefaultLibrary};
  if (find_builtin_doc(name)) return {T::Function, kModifierDefaultLibrary};
  return {T::Variable, 0};
}

// UTF-16 columns of the tokens of one line after another, measured from
// where the last one on the same line ended instead of from the line start.
class Utf16Columns {
 public:
  explicit Utf16Columns(std::string_view text) : lines_(text) {}

  // The UTF-16 units before character column `column` (0-based) of the
  // 1-based line; out-of-range lines are empty.
  int64_t at(uint32_t line, int64_t column) {
    // Starts again from the beginning of the line when the line changes or the column goes back.
    // Calls with rising columns continue from the last place, so a line's characters are decoded
    // once: for tokens at 0 to 3 and 4 to 7, the fourth call decodes only characters 4 to 6.
    if (line != line_ || column < column_) {
      line_ = line;
      const FrontendLine counted = frontend_line(lines_[static_cast<int64_t>(line) - 1], static_cast<int64_t>(line) - 1);
      text_ = counted.text;
      byte_ = 0;
      column_ = 0;
      units_ = counted.units_before;
    }
    // A column past the end of the line stops at the line's full length.
    while (column_ < column && byte_ < text_.size()) {
      units_ += utf8::decode(text_, byte_) >= 0x10000 ? 2 : 1;
      ++column_;
    }
    return units_;
  }

 private:
  TextLines lines_;
  uint32_t line_ = 0;
  std::string_view text_;
  size_t byte_ = 0;
  int64_t column_ = 0;
  int64_t units_ = 0;
};

}  // namespace

JsonOut handle_semantic_tokens_full(LspServer& server, const Json& params) {
  JsonOut::Array data;
  const std::string uri = get_text_document_uri(params);
  const Document* document = server.find_document(uri);
  // An unknown document gets an empty token list, not null.
  if (!document) return json_out_object_from_pairs({{"data", JsonOut::array(std::move(data))}});
  Utf16Columns columns(document->text());
  const std::vector<Token>& tokens = document->tokens();

  const SymbolNames names = symbol_names(document->symbols());
  Declarations declarations;
  auto add_bound = [&](const AstNode& name) {
    const AstPosition position = ast_node_position(name);
    declarations.add(position.line, position.col);
  };
  if (const AstNode* tree = document->tree()) {
    // The parsed statements already list their bound names.
    const StatementCache& statements = document->statements();
    // Both branches record the same kind of place, the bound names; the tree is scanned only when
    // the cache has not been published.
    if (statements.published) {
      for (const TopStatement& statement : statements.statements)
        for (const AstNode* name : statement.bound) add_bound(*name);
    } else {
      NameScan scan;
      scan_names(*tree, scan);
      for (const AstNode* name : scan.bound) add_bound(*name);
    }
  }
  add_parameter_positions(tokens, declarations);
  // Names repeat; each distinct one is classified once.
  std::unordered_map<std::string_view, std::pair<SemanticTokenType, uint32_t>> classified;

  std::vector<Entry> entries;
  entries.reserve(tokens.size());
  // These describe only the token just before the current one. Each path through the loop resets
  // or replaces them, so a dot or `函数` affects nothing beyond the next token.
  std::string_view previous_op, previous_keyword;
  for (const Token& token : tokens) {
    std::pair<SemanticTokenType, uint32_t> colour;
    if (token.is(TokenKind::Keyword)) {
      colour = {SemanticTokenType::Keyword, is_literal_name(token.text()) ? kModifierReadonly : 0};
    } else if (token.is(TokenKind::Op)) {
      previous_op = token.text();
      previous_keyword = {};
      continue;
    } else if (!token.is_name()) {
      previous_op = previous_keyword = {};
      continue;
    } else {
      // A name after a dot is a property whatever its spelling, so it bypasses the cache, which
      // would otherwise return the type of a plain name.
      if (previous_op == ".") {
        colour = {SemanticTokenType::Property, 0u};
      } else {
        auto [known, fresh] = classified.try_emplace(token.text());
        if (fresh) known->second = classify_name(token.text(), names);
        colour = known->second;
      }
      // The bit is added to this token's copy, not to the cached value, so later uses of the name
      // stay unmarked.
      if (previous_keyword == "函数" || previous_keyword == "类" || declarations.contains(token.line, token.col))
        colour.second |= kModifierDeclaration;
    }
    previous_op = {};
    previous_keyword = token.is(TokenKind::Keyword) ? token.text() : std::string_view();

    const int64_t start = columns.at(token.line, static_cast<int64_t>(token.col) - 1);
    // end_col serves as the exclusive 0-based end. Asking for the start first keeps the columns
    // rising, as the converter prefers.
    const int64_t length = columns.at(token.line, token.end_col) - start;
    // A token whose columns lie past the line's text comes out with length 0 and is left out.
    if (length < 1) continue;
    entries.push_back({static_cast<int64_t>(token.line) - 1, start, length, colour.first, colour.second});
  }
  // The tokens come in text order, so the sort is only a guard.
  auto before = [](const Entry& a, const Entry& b) { return a.line != b.line ? a.line < b.line : a.start < b.start; };
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::stable_sort(entries.begin(), entries.end(), before);

  data.reserve(entries.size() * 5);
  int64_t line = 0, start = 0;
  for (const Entry& entry : entries) {
    data.push_back(JsonOut::integer(entry.line - line));
    // The start is relative only within the same line. Entries at (0, 4), (0, 9) and (2, 3) are
    // written as 0, 4, then 0, 5, then 2, 3.
    data.push_back(JsonOut::integer(entry.line == line ? entry.start - start : entry.start));
    data.push_back(JsonOut::integer(entry.length));
    data.push_back(JsonOut::integer(static_cast<int64_t>(entry.type)));
    data.push_back(JsonOut::integer(entry.modifiers));
    line = entry.line;
    start = entry.start;
  }
  return json_out_object_from_pairs({{"data", JsonOut::array(std::move(data))}});
}

}  // namespace tovik
