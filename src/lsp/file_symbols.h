// The names a `.tvk` file defines, as one flat list of FileSymbol records.
//
// Each open document works out its list from its syntax tree and keeps it
// (lsp/document.h); the workspace index computes it for the files
// on disk. Document symbols, hover, completion, go to definition, rename,
// signature help and semantic tokens all read these records, so this module
// alone decides what a definition is for the language server:
// - an assignment or a loop defines each plain name of its target
//   ("变量", "循环变量"), an import defines its alias or module name
//   ("模块", "来自 Python"), a function its name with its parameter list as
//   detail, a class its name ("类");
// - parameters, comprehension variables and exception names define nothing
//   here;
// - a record's container is the innermost enclosing function or class.
// A list is in pre-order of the tree (a node's records before those of the
// nodes inside it) and holds no two records with the same (name, kind,
// container); the first one stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct AstNode;

// LSP SymbolKind numbers.
inline constexpr uint32_t kSymbolKindModule = 2;
inline constexpr uint32_t kSymbolKindClass = 5;
inline constexpr uint32_t kSymbolKindFunction = 12;
inline constexpr uint32_t kSymbolKindVariable = 13;

struct FileSymbol {
  std::string name;
  std::string detail;               // "变量", "循环变量", "模块", "来自 Python", "类" or "(a, b)"
  std::vector<std::string> params;  // a function's parameter names; empty otherwise
  std::optional<std::string> container;
  uint32_t kind = kSymbolKindVariable;
  uint32_t line = 1;  // 1-based
  uint32_t col = 1;   // 1-based, in characters
  bool is_definition = false;  // functions and classes

  bool operator==(const FileSymbol&) const = default;
};

// The symbols of a whole Program node, duplicates dropped.
std::vector<FileSymbol> collect_file_symbols(const AstNode& program);

// The recursive step: appends the records of the node and of the nodes
// inside it, each with the given container unless a definition sets a new one.
void collect_node_symbols(const AstNode& node, const std::optional<std::string>& container,
                          std::vector<FileSymbol>& out);

// Whether the list holds a symbol of exactly that name with no container.
bool has_top_level_symbol(const std::vector<FileSymbol>& symbols, std::string_view name);

}  // namespace tovik
