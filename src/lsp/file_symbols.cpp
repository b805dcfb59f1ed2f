/*
 * Flattens a syntax tree into the definitions the language server works with. collect_node_symbols
 * turns the bindings that for_each_binding reports into records, tracking the enclosing function
 * or class as it goes. collect_file_symbols runs it over the whole program and then drops repeats,
 * keeping the order of the rest. The result owns its strings, so it does not depend on the tree
 * afterwards.
 */
#include "lsp/file_symbols.h"

#include <set>
#include <tuple>

#include "frontend/ast/ast.h"
#include "frontend/ast/name_walk.h"
#include "tools/ast_query.h"

namespace tovik {

namespace {

std::string text_field(const AstNode& node, FieldKey key) {
  const std::string* text = ast_field_text(node, key);
  return text ? *text : std::string();
}

// "(a, b)", or "()" without parameters.
std::string parameter_list_text(const std::vector<std::string>& params) {
  std::string text(1, '(');
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) text += ", ";
    text += params[i];
  }
  text += ')';
  return text;
}

// Leaves params and is_definition at their defaults; the function and class case fills them in
// afterwards.
FileSymbol make_symbol(std::string name, std::string detail, uint32_t kind, const AstNode& at,
                       const std::optional<std::string>& container) {
  FileSymbol symbol;
  symbol.name = std::move(name);
  symbol.detail = std::move(detail);
  symbol.kind = kind;
  symbol.container = container;
  AstPosition position = ast_node_position(at);
  symbol.line = position.line;
  symbol.col = position.col;
  return symbol;
}

}  // namespace

void collect_node_symbols(const AstNode& node, const std::optional<std::string>& container,
                          std::vector<FileSymbol>& out) {
  for_each_binding(node, [&](const Binding& b) {
    std::optional<std::string> inside = container;
    // A binding that names its own container overrides the one passed in; otherwise the caller's
    // container stands.
    if (b.container) inside = text_field(*b.container, FieldKey::Name);
    switch (b.kind) {
      case BindingKind::Assignment:
      case BindingKind::LoopVariable:
        // Placed at the bound name's own node, while imports, functions and classes are placed at
        // their whole site. Both binding kinds share one symbol kind and differ only in the detail
        // text.
        out.push_back(make_symbol(std::string(b.name), std::string(binding_kind_label(b.kind)), kSymbolKindVariable,
                                  *b.at, inside));
        break;
      case BindingKind::Import: {
        // A missing or non-boolean flag counts as an ordinary module.
        const AstValue* from_python = ast_field_get(*b.site, FieldKey::FromPython);
        bool python = from_python && from_python->is_bool() && from_python->as_bool();
        out.push_back(make_symbol(std::string(b.name), python ? "来自 Python" : "模块", kSymbolKindModule, *b.site,
                                  inside));
        break;
      }
      case BindingKind::Function:
      case BindingKind::Class: {
        const bool function = b.kind == BindingKind::Function;
        std::vector<std::string> params;
        if (const AstValue* list = ast_field_get(*b.site, FieldKey::Params); list && function)
          params = collect_ast_strings(*list);
        // The detail is built from params here, before the next line moves them into the symbol.
        FileSymbol symbol = make_symbol(std::string(b.name), function ? parameter_list_text(params) : "类",
                                        function ? kSymbolKindFunction : kSymbolKindClass, *b.site, inside);
        symbol.params = std::move(params);
        symbol.is_definition = true;
        out.push_back(std::move(symbol));
        break;
      }
      default:  // parameters, comprehension variables and caught exceptions define nothing here
        break;
    }
  });
}

std::vector<FileSymbol> collect_file_symbols(const AstNode& program) {
  std::vector<FileSymbol> all;
  collect_node_symbols(program, std::nullopt, all);
  // The views point into `all`, which stays in place until the keys are done.
  std::set<std::tuple<std::string_view, uint32_t, std::optional<std::string_view>>> seen;
  // Marking and moving take two passes, because moving a record out during the first would change
  // strings that the keys in the set still view.
  std::vector<bool> first(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    std::optional<std::string_view> container;
    if (all[i].container) container = *all[i].container;
    first[i] = seen.emplace(all[i].name, all[i].kind, container).second;
  }
  // Drops the views before the strings they point into are moved away.
  seen.clear();
  std::vector<FileSymbol> unique;
  unique.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i)
    if (first[i]) unique.push_back(std::move(all[i]));
  return unique;
}

// The kind does not matter: a variable, import, function or class of that name each count.
bool has_top_level_symbol(const std::vector<FileSymbol>& symbols, std::string_view name) {
  for (const FileSymbol& symbol : symbols)
    if (symbol.name == name && !symbol.container) return true;
  return false;
}

}  // namespace tovik
