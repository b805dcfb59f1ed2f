/*
 * Answers questions about nodes and names in a syntax tree without changing it. Most functions
 * look at one node and append to a container the caller owns, so results build up as the caller
 * walks the tree; scan_names, collect_all_nodes and collect_nested_scope_nodes do their own
 * walking. The node pointers they hand out point into the tree and do not keep it alive.
 */
#include "tools/ast_query.h"

#include <algorithm>

#include "frontend/ast/name_walk.h"

namespace tovik {

// Nothing is cleared first, which lets collect_all_nodes pass its pending stack as `out`.
void collect_ast_children(const AstValue& value, std::vector<const AstNode*>& out) {
  for_each_ast_child(value, [&](const AstNode& child) { out.push_back(&child); });
}

AstPosition ast_node_position(const AstNode& node) noexcept { return {ast_node_line(node), ast_node_col(node)}; }

std::vector<std::string> collect_ast_strings(const AstValue& list) {
  std::vector<std::string> texts;
  if (const AstList* items = list.list_if()) {
    for (const AstValue& item : *items)
      if (const std::string* s = item.str_if()) texts.push_back(*s);
  }
  return texts;
}

const std::string* ast_field_text(const AstNode& node, FieldKey key) noexcept {
  const AstValue* v = ast_field_get(node, key);
  return v ? v->str_if() : nullptr;
}

void collect_target_names(const AstNode& node, std::vector<const AstNode*>& out) {
  const AstValue* target = ast_field_get(node, FieldKey::Target);
  if (target) for_each_target_name<AstBindingView>(*target, [&](const AstNode& name) { out.push_back(&name); });
}

void collect_binding_name_nodes(const AstNode& node, NodeSet& bound) {
  for_each_node_binding(node, [&](const Binding& b) {
    if (binds_target(b.kind)) bound.insert(b.at);
  });
}

// In a chain such as a.b.c the outer Attr's object is another Attr and adds nothing; the inner one
// adds the Name a.
void collect_attr_object_names(const AstNode& node, NodeSet& objects) {
  if (node.kind != NodeKind::Attr) return;
  const AstValue* obj = ast_field_get(node, FieldKey::Obj);
  const AstNode* object = obj ? obj->node_if() : nullptr;
  if (object && object->kind == NodeKind::Name) objects.insert(object);
}

// A node is left out only if it is already in `excluded`, so the set must hold it before the walk
// gets here.
void collect_name_uses(const AstNode& node, const NodeSet& excluded, std::vector<const AstNode*>& uses) {
  if (node.kind == NodeKind::Name && !excluded.contains(&node)) uses.push_back(&node);
}

std::string_view import_bound_name(const AstNode& node) noexcept {
  std::string_view name;
  if (node.kind == NodeKind::Import) for_each_node_binding(node, [&](const Binding& b) { name = b.name; });
  return name;
}

// The set stores its own copies, so the names outlive the tree and repeats collapse, unlike the
// views in NameScan::defined.
void collect_defined_names(const AstNode& node, TextSet& names) {
  for_each_node_binding(node, [&](const Binding& b) { names.emplace(b.name); });
}

namespace {

// `excluded`: the node is a binding target or an attribute's object, which
// its parent knows, so no set of such nodes is needed.
void scan_node(const AstNode& node, bool excluded, NameScan& out) {
  // Filled before the descent, because each child is checked against it below.
  std::vector<const AstNode*> targets;  // the Name nodes the node binds
  for_each_node_binding(node, [&](const Binding& b) {
    out.defined.push_back(b.name);
    if (binds_target(b.kind)) targets.push_back(b.at);
  });
  out.bound.insert(out.bound.end(), targets.begin(), targets.end());
  const AstNode* object = nullptr;  // an Attr's object
  if (node.kind == NodeKind::Name && !excluded) out.uses.push_back(&node);
  if (node.kind == NodeKind::Attr) {
    const AstValue* obj = ast_field_get(node, FieldKey::Obj);
    object = obj ? obj->node_if() : nullptr;
  }
  for (const AstField& field : node.fields) {
    for_each_ast_child(field.value, [&](const AstNode& child) {
      // The match is by address, not by text: in x = x the left Name is a target and the right one
      // still counts as a use. Names in a TargetList are found too, since for_each_ast_child
      // passes them as direct children.
      const bool is_target = std::find(targets.begin(), targets.end(), &child) != targets.end();
      scan_node(child, is_target || (&child == object && child.kind == NodeKind::Name), out);
    });
  }
}

}  // namespace

void scan_names(const AstNode& node, NameScan& out) { scan_node(node, false, out); }

// The last child pushed is popped first: a root with children A and B lists the root, B with its
// subtree, then A. The checker ranks bindings by this order, so changing it changes which binding
// of a name gets reported.
std::vector<const AstNode*> collect_all_nodes(const AstNode& root) {
  std::vector<const AstNode*> result;
  std::vector<const AstNode*> stack{&root};
  while (!stack.empty()) {
    const AstNode* node = stack.back();
    stack.pop_back();
    result.push_back(node);
    for (const AstField& field : node->fields) collect_ast_children(field.value, stack);
  }
  return result;
}

// `inside` speaks of the node's children, not of the node itself. A module-level FuncDef is
// therefore left out while everything below it is added, including a function nested in it.
void collect_nested_scope_nodes(const AstNode& node, bool inside, NodeSet& inside_scopes) {
  for (const AstField& field : node.fields) {
    for_each_ast_child(field.value, [&](const AstNode& child) {
      if (inside) {
        inside_scopes.insert(&child);
        // Once true, the flag stays true all the way down, whatever the kind of the child.
        collect_nested_scope_nodes(child, true, inside_scopes);
      } else {
        bool opens_scope =
            child.kind == NodeKind::FuncDef || child.kind == NodeKind::ClassDef || child.kind == NodeKind::Lambda;
        collect_nested_scope_nodes(child, opens_scope, inside_scopes);
      }
    });
  }
}

}  // namespace tovik
