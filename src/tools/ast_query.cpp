#include "tools/ast_query.h"

namespace tovik {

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
  if (!target) return;
  for_each_ast_child(*target, [&](const AstNode& child) {
    if (child.kind == NodeKind::Name) out.push_back(&child);
  });
}

namespace {

bool binds_targets(NodeKind kind) {
  return kind == NodeKind::Assign || kind == NodeKind::For || kind == NodeKind::Comprehension;
}

void add_texts(const AstValue* list, TextSet& names) {
  if (!list || !list->is_list()) return;
  for (std::string& text : collect_ast_strings(*list)) names.insert(std::move(text));
}

}  // namespace

void collect_binding_name_nodes(const AstNode& node, NodeSet& bound) {
  if (!binds_targets(node.kind)) return;
  std::vector<const AstNode*> names;
  collect_target_names(node, names);
  bound.insert(names.begin(), names.end());
}

void collect_attr_object_names(const AstNode& node, NodeSet& objects) {
  if (node.kind != NodeKind::Attr) return;
  const AstValue* obj = ast_field_get(node, FieldKey::Obj);
  const AstNode* object = obj ? obj->node_if() : nullptr;
  if (object && object->kind == NodeKind::Name) objects.insert(object);
}

void collect_name_uses(const AstNode& node, const NodeSet& excluded, std::vector<const AstNode*>& uses) {
  if (node.kind == NodeKind::Name && !excluded.contains(&node)) uses.push_back(&node);
}

std::string_view import_bound_name(const AstNode& node) noexcept {
  const std::string* alias = ast_field_text(node, FieldKey::Alias);
  if (alias && !alias->empty()) return *alias;
  const std::string* name = ast_field_text(node, FieldKey::Name);
  if (name && !name->empty()) return *name;
  return {};
}

void collect_defined_names(const AstNode& node, TextSet& names) {
  switch (node.kind) {
    case NodeKind::Assign:
    case NodeKind::For:
    case NodeKind::Comprehension: {
      std::vector<const AstNode*> targets;
      collect_target_names(node, targets);
      for (const AstNode* target : targets)
        if (const std::string* id = ast_field_text(*target, FieldKey::Id)) names.insert(*id);
      break;
    }
    case NodeKind::FuncDef:
      if (const std::string* name = ast_field_text(node, FieldKey::Name)) names.insert(*name);
      add_texts(ast_field_get(node, FieldKey::Params), names);
      break;
    case NodeKind::Lambda:
      add_texts(ast_field_get(node, FieldKey::Params), names);
      break;
    case NodeKind::ClassDef:
      if (const std::string* name = ast_field_text(node, FieldKey::Name)) names.insert(*name);
      break;
    case NodeKind::Import:
      names.emplace(import_bound_name(node));
      break;
    case NodeKind::ExceptHandler:
      if (const std::string* name = ast_field_text(node, FieldKey::Name); name && !name->empty()) names.insert(*name);
      break;
    default:
      break;
  }
}

namespace {

void add_defined_texts(const AstValue* list, std::vector<std::string_view>& names) {
  if (const AstList* items = list ? list->list_if() : nullptr)
    for (const AstValue& item : *items)
      if (const std::string* text = item.str_if()) names.push_back(*text);
}

// `excluded`: the node is a binding target or an attribute's object, which
// its parent knows, so no set of such nodes is needed.
void scan_node(const AstNode& node, bool excluded, NameScan& out) {
  const AstValue* targets = nullptr;  // the field whose Name children are bound
  const AstValue* object = nullptr;   // an Attr's object
  switch (node.kind) {
    case NodeKind::Name:
      if (!excluded) out.uses.push_back(&node);
      break;
    case NodeKind::Assign:
    case NodeKind::For:
    case NodeKind::Comprehension:
      targets = ast_field_get(node, FieldKey::Target);
      if (targets) {
        for_each_ast_child(*targets, [&](const AstNode& child) {
          if (child.kind != NodeKind::Name) return;
          out.bound.push_back(&child);
          if (const std::string* id = ast_field_text(child, FieldKey::Id)) out.defined.push_back(*id);
        });
      }
      break;
    case NodeKind::FuncDef:
      if (const std::string* name = ast_field_text(node, FieldKey::Name)) out.defined.push_back(*name);
      add_defined_texts(ast_field_get(node, FieldKey::Params), out.defined);
      break;
    case NodeKind::Lambda:
      add_defined_texts(ast_field_get(node, FieldKey::Params), out.defined);
      break;
    case NodeKind::ClassDef:
      if (const std::string* name = ast_field_text(node, FieldKey::Name)) out.defined.push_back(*name);
      break;
    case NodeKind::Import:
      out.defined.push_back(import_bound_name(node));
      break;
    case NodeKind::ExceptHandler:
      if (const std::string* name = ast_field_text(node, FieldKey::Name); name && !name->empty())
        out.defined.push_back(*name);
      break;
    case NodeKind::Attr:
      object = ast_field_get(node, FieldKey::Obj);
      break;
    default:
      break;
  }
  for (const AstField& field : node.fields) {
    if (&field.value == targets) {
      for_each_ast_child(field.value,
                         [&](const AstNode& child) { scan_node(child, child.kind == NodeKind::Name, out); });
    } else if (&field.value == object) {
      const AstNode* direct = object->node_if();
      for_each_ast_child(field.value, [&](const AstNode& child) {
        scan_node(child, &child == direct && child.kind == NodeKind::Name, out);
      });
    } else {
      for_each_ast_child(field.value, [&](const AstNode& child) { scan_node(child, false, out); });
    }
  }
}

}  // namespace

void scan_names(const AstNode& node, NameScan& out) { scan_node(node, false, out); }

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

void collect_nested_scope_nodes(const AstNode& node, bool inside, NodeSet& inside_scopes) {
  for (const AstField& field : node.fields) {
    for_each_ast_child(field.value, [&](const AstNode& child) {
      if (inside) {
        inside_scopes.insert(&child);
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
