// Assignment: plain and compound, into names, attributes, items, slices and
// target lists. The value is evaluated first, then the target's parts.
#include "runtime/arith.h"
#include "runtime/attr.h"
#include "runtime/iter.h"
#include "runtime/subscript.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

Status assign_target_list(Walker& w, const TargetListNode& node, Value value) {
  if (!node.has_names) return walk_node_error(node, "TargetList 没有 names");
  std::vector<Value> items = TVK_TRY(unpack_value(std::move(value), node.names.size(), node.star));
  for (size_t i = 0; i < items.size(); ++i) TVK_CHECK(walk_assign_target(w, *node.names[i], std::move(items[i])));
  return {};
}

}  // namespace

Status walk_assign_target(Walker& w, const Node& target, Value value) {
  switch (target.kind) {
    case NodeKind::Name: {
      const auto& name = static_cast<const NameNode&>(target);
      if (!name.has_id) return walk_missing_field_error(name, "id");
      if (!name.id_is_text) return walk_node_error(name, "Name 没有 id");
      w.scope->store(name.name, std::move(value));
      return {};
    }
    case NodeKind::Attr: {
      const auto& attr = static_cast<const AttrNode&>(target);
      if (!attr.object) return walk_missing_field_error(attr, "obj");
      Value object = TVK_TRY(walk_eval(w, *attr.object));
      if (!attr.has_attr) return walk_missing_field_error(attr, "attr");
      return set_attribute(std::move(object), attr.attr, std::move(value));
    }
    case NodeKind::Subscript: {
      SubscriptParts parts = TVK_TRY(walk_eval_subscript_parts(w, static_cast<const SubscriptNode&>(target)));
      return set_subscript(std::move(parts.object), std::move(parts.index), std::move(value));
    }
    case NodeKind::TargetList:
      return assign_target_list(w, static_cast<const TargetListNode&>(target), std::move(value));
    default:
      return walk_not_implemented_error(target, "赋值目标「" + std::string(target.kind_text()) + "」");
  }
}

Status walk_exec_assign(Walker& w, const AssignNode& node) {
  if (!node.target) return walk_missing_field_error(node, "target");
  if (!node.value) return walk_missing_field_error(node, "value");
  const Value* quick = walk_quick_operand(w, *node.value);
  Value value = quick ? *quick : TVK_TRY(walk_eval_operand(w, *node.value));
  if (!node.plain) {
    if (!node.op_code) return walk_not_implemented_error(node, "复合赋值「" + node.op_text + "」");
    const Value* quick_current = walk_quick_operand(w, *node.target);
    Value current = quick_current ? *quick_current : TVK_TRY(walk_eval(w, *node.target));
    value = TVK_TRY(walk_binary_op(*node.op_code, current, value));
  }
  // A name, the commonest target, is bound here; in a class body, in the
  // class's variables.
  if (node.target->kind == NodeKind::Name) {
    const auto& name = static_cast<const NameNode&>(*node.target);
    if (name.has_id && name.id_is_text) [[likely]] {
      WalkScope& into = &node == w.class_member_stmt ? *w.class_members : *w.scope;
      into.store(name.name, std::move(value));
      return {};
    }
  }
  TVK_CHECK(walk_assign_target(w, *node.target, std::move(value)));
  return {};
}

}  // namespace tovik
