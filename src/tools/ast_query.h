// Read-only queries over the syntax tree: the one layer on which the static
// checker, the language server and the agent server build their single-file
// name analysis, so a binding, a use and a definition of a name mean the
// same thing in every tool.
//
// What the queries promise:
// - Children: the Node values held in a field, lists flattened. A TargetList
//   is never a child itself: its `names` elements stand in its place, so an
//   unpacking target contributes its names directly. Texts held in fields
//   (names, operators, parameter lists) are never children.
// - Field lookup is the first field with the key; a value of another
//   variant than the query expects counts as absent (the search does not go
//   on to a later field with the same key).
// - Positions are 1-based; a missing, non-integer or zero `line` or `col`
//   reads as 1.
// - Definitions are file-wide: a name defined in any function, class or
//   block counts everywhere. What defines a name is the bindings' walk
//   (frontend/ast/name_walk.h), which every query here reads.
//
// Nothing here changes the tree. A NodeSet holds nodes by identity and is
// only meaningful while its tree is alive and unchanged. Walks recurse as
// deep as the tree, which the parser bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frontend/ast/ast.h"

namespace tovik {

// Nodes compared by identity, never by content.
using NodeSet = std::unordered_set<const AstNode*>;
// Texts compared by their bytes, iterated in byte order.
using TextSet = std::set<std::string, std::less<>>;

struct AstPosition {
  uint32_t line = 1;
  uint32_t col = 1;
};

// Calls f on every child node held in the value, in order (see above).
template <class F>
void for_each_ast_child(const AstValue& value, F&& f) {
  if (const AstList* list = value.list_if()) {
    for (const AstValue& item : *list) for_each_ast_child(item, f);
    return;
  }
  const AstNode* node = value.node_if();
  if (!node) return;
  if (node->kind == NodeKind::TargetList) {
    const AstValue* names = ast_field_get(*node, FieldKey::Names);
    if (names && names->is_list()) for_each_ast_child(*names, f);
    return;
  }
  f(*node);
}

// Calls the callback on the node and on every node below it, depth first in
// pre-order, children in field order.
template <class F>
void visit_ast_preorder(const AstNode& node, F&& callback) {
  callback(node);
  for (const AstField& field : node.fields)
    for_each_ast_child(field.value, [&](const AstNode& child) { visit_ast_preorder(child, callback); });
}

// Appends the child nodes held in the value.
void collect_ast_children(const AstValue& value, std::vector<const AstNode*>& out);

AstPosition ast_node_position(const AstNode& node) noexcept;

// The Str elements of a List value, in order; other elements (and a value
// that is not a List) give nothing.
std::vector<std::string> collect_ast_strings(const AstValue& list);

// The text of the node's first field with the key when it is a Str, else null.
const std::string* ast_field_text(const AstNode& node, FieldKey key) noexcept;

// Appends the Name nodes of the node's `target` field, through TargetLists;
// Attr and Subscript targets give nothing.
void collect_target_names(const AstNode& node, std::vector<const AstNode*>& out);

// ---- Walk callbacks -----------------------------------------------------
// Each is called on one node; run them over a Program with
// visit_ast_preorder.

// The Name nodes an Assign (compound ones included), For or Comprehension binds.
void collect_binding_name_nodes(const AstNode& node, NodeSet& bound);

// The Name node that is the object of an Attr (only the innermost of a chain).
void collect_attr_object_names(const AstNode& node, NodeSet& objects);

// Every Name node that is not in `excluded`, in walk order.
void collect_name_uses(const AstNode& node, const NodeSet& excluded, std::vector<const AstNode*>& uses);

// Every name the node binds, of any binding kind (empty texts included).
void collect_defined_names(const AstNode& node, TextSet& names);

// The name an Import binds: its non-empty alias, else its non-empty module
// name, else the empty text.
std::string_view import_bound_name(const AstNode& node) noexcept;

// ---- The names of a subtree in one walk ----------------------------------

// What the walk callbacks above find about names, gathered in one pre-order
// walk: the texts collect_defined_names adds (views into the tree, repeats
// kept), the Name nodes collect_binding_name_nodes finds, and those
// collect_name_uses lists when the excluded nodes are the bound ones and
// those of collect_attr_object_names.
struct NameScan {
  std::vector<std::string_view> defined;
  std::vector<const AstNode*> bound;
  std::vector<const AstNode*> uses;
};

// Adds what the node and the nodes below it define and use.
void scan_names(const AstNode& node, NameScan& out);

// ---- Whole-tree listings ------------------------------------------------

// Every node below and including the root, each once (TargetLists stand
// for their names), in the order of a stack walk: depth first, later
// siblings and their subtrees before earlier ones.
std::vector<const AstNode*> collect_all_nodes(const AstNode& root);

// Adds to `inside_scopes` every node that lies strictly below a FuncDef,
// ClassDef or Lambda; called on a Program with `inside` false, the
// module-level nodes are exactly those left out.
void collect_nested_scope_nodes(const AstNode& node, bool inside, NodeSet& inside_scopes);

}  // namespace tovik
