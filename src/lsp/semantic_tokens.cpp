#include "lsp/semantic_tokens.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "lsp/language_tables.h"
#include "lsp/positions.h"
#include "lsp/rename.h"
#include "lsp/server.h"
#include "support/json.h"
#include "tools/ast_query.h"

namespace tovik {

namespace {

struct Entry {
  int64_t line;
  int64_t start;
  int64_t length;
  SemanticTokenType type;
  uint32_t modifiers;
};

struct SymbolNames {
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

// Adds the names inside the brackets after `函数 name`, nested brackets
// included, to the declaration positions.
void add_parameter_positions(const std::vector<Token>& tokens, std::set<LineColumn>& declarations) {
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
      if (token.is_name()) declarations.insert({token.line, token.col});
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

}  // namespace

JsonOut handle_semantic_tokens_full(LspServer& server, const Json& params) {
  JsonOut::Array data;
  const std::string uri = get_text_document_uri(params);
  auto document = server.documents.find(uri);
  if (document == server.documents.end())
    return json_out_object_from_pairs({{"data", JsonOut::array(std::move(data))}});
  const TextLines lines(document->second.text);
  const std::vector<Token>& tokens = document->second.tokens;

  auto symbols = server.file_symbols.find(uri);
  const SymbolNames names = symbol_names(symbols == server.file_symbols.end() ? nullptr : &symbols->second);
  std::set<LineColumn> declarations;
  if (auto tree = server.syntax_trees.find(uri); tree != server.syntax_trees.end() && tree->second) {
    NodeSet bound;
    visit_ast_preorder(*tree->second, [&](const AstNode& node) { collect_binding_name_nodes(node, bound); });
    for (const AstNode* name : bound) {
      const AstPosition position = ast_node_position(*name);
      declarations.insert({position.line, position.col});
    }
  }
  add_parameter_positions(tokens, declarations);

  std::vector<Entry> entries;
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
      colour = previous_op == "." ? std::pair{SemanticTokenType::Property, 0u} : classify_name(token.text(), names);
      if (previous_keyword == "函数" || previous_keyword == "类" || declarations.contains({token.line, token.col}))
        colour.second |= kModifierDeclaration;
    }
    previous_op = {};
    previous_keyword = token.is(TokenKind::Keyword) ? token.text() : std::string_view();

    const std::string_view line_text = token.line >= 1 ? lines[token.line - 1] : std::string_view();
    const int64_t start = char_column_to_utf16(line_text, static_cast<int64_t>(token.col) - 1);
    const int64_t length = char_column_to_utf16(line_text, token.end_col) - start;
    if (length < 1) continue;
    entries.push_back({static_cast<int64_t>(token.line) - 1, start, length, colour.first, colour.second});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });

  int64_t line = 0, start = 0;
  for (const Entry& entry : entries) {
    data.push_back(JsonOut::integer(entry.line - line));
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
