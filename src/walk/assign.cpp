// Assignment: plain and compound, into names, attributes, items, slices and
// target lists, in the order the compiled program runs them: a target's
// object (and index) first, each once, then the value, then the store. A
// compound assignment reads the target's current value between the two
// (the name's, before the value is evaluated), and combines. A target list
// takes the value first and stores into its names in order.
//
// An add whose sum goes back where its left operand came from (`s += x`,
// `s = s + x`, `d[k] += [x]`, `o.a += [x]`) grows the text or list there in
// place when nothing else holds it (runtime/arith.h's add_into_place): the
// place is looked up again once the value is evaluated, where the store
// will put the sum, and finding it runs no script code.
#include <algorithm>
#include <array>

#include "runtime/arith.h"
#include "runtime/attr.h"
#include "runtime/iter.h"
#include "runtime/subscript.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

// The most targets a list of as many items is unpacked into without a
// vector between.
constexpr size_t kQuickUnpack = 4;

Status assign_target_list(Walker& w, const TargetListNode& node, Value value) {
  if (!node.has_names) return walk_node_error(node, "TargetList 没有 names");
  const size_t n = node.names.size();
  if (!node.star && n <= kQuickUnpack && value.is(Tag::List) && value.as_list().items.size() == n) {
    // The items are taken before any is stored, as unpack_value takes
    // them: a store may run script code that changes the list.
    std::array<Value, kQuickUnpack> items;
    std::copy_n(value.as_list().items.begin(), n, items.begin());
    for (size_t i = 0; i < n; ++i) TVK_CHECK(walk_assign_target(w, *node.names[i], std::move(items[i])));
    return {};
  }
  std::vector<Value> items = TVK_TRY(unpack_value(std::move(value), node.names.size(), node.star));
  for (size_t i = 0; i < items.size(); ++i) TVK_CHECK(walk_assign_target(w, *node.names[i], std::move(items[i])));
  return {};
}

RunResult eval_value(Walker& w, const AssignNode& node) {
  const Value* quick = walk_quick_operand(w, *node.value);
  if (quick) return *quick;
  return walk_eval_operand(w, *node.value);
}

// Whether a compound assignment's operator is the add, whose sum may grow
// the target's text or list in place (add_into_place).
bool adds(const AssignNode& node) { return *node.op_code == static_cast<uint8_t>(BinaryOp::Add); }

// The value a compound assignment stores: the target's `current` value
// combined with the value evaluated now. Errors of the operation stand at
// the statement. `place` gives, once the value is evaluated, where the
// store will put the result (null where add_into_place may not grow it):
// a text or list that only it and `current` hold grows there, and the
// store puts it back.
template <class Place>
RunResult combined_value(Walker& w, const AssignNode& node, Value current, Place place) {
  Value value = TVK_TRY(eval_value(w, node));
  if (current.is_heap() && adds(node))
    if (Value* into = place(); into && add_into_place(*into, current, value)) return *into;
  return walk_binary_op(*node.op_code, current, value);
}

// The scope a name target binds in: a class body's statement binds in the
// class's variables.
WalkScope& binding_scope(Walker& w, const AssignNode& node) {
  return &node == w.class_member_stmt ? *w.class_members : *w.scope;
}

// A compound assignment's value for a name target: the name read (its
// error standing at the statement), then the value evaluated and combined.
// `found` is the name's value where the caller found one, copied before the
// value is evaluated.
[[gnu::noinline]] RunResult compound_name_value(Walker& w, const AssignNode& node, const NameNode& name,
                                                const Value* found) {
  Value current = found ? *found : TVK_TRY(walk_eval_name(w, name));
  return combined_value(w, node, std::move(current), [&] { return binding_scope(w, node).find_own(name.name); });
}

// `x += y` with both read in place, when x holds a text or list: grown in
// place where nothing else holds it.
[[gnu::noinline]] RunResult compound_quick_value(Walker& w, const AssignNode& node, const NameNode& name,
                                                 const Value& found, const Value& operand) {
  Value current = found;
  Value value = operand;
  if (adds(node))
    if (Value* into = binding_scope(w, node).find_own(name.name); into && add_into_place(*into, current, value))
      return *into;
  return walk_binary_op(*node.op_code, current, value);
}

// `甲 = 甲 + 乙` (AssignNode::sum_into_target): the add evaluated as any
// add is, its errors placed alike, but with the sum grown in `place()`,
// where the store will put it, when that holds the left operand's text or
// list and nothing else does.
template <class Place>
RunResult sum_into_target_value(Walker& w, const OperatorNode& sum, Place place) {
  RunResult out = Value();
  if (const Value* quick_left = walk_quick_operand(w, *sum.left)) {
    out.value() = *quick_left;
  } else {
    walk_eval_operand_into<true>(w, *sum.left, out);
    if (!out.ok()) {
      walk_place_error(out.error(), sum);
      return out;
    }
  }
  Value left = std::move(out.value());
  if (const Value* quick_right = walk_quick_operand(w, *sum.right)) {
    out.value() = *quick_right;
  } else {
    walk_eval_operand_into<true>(w, *sum.right, out);
    if (!out.ok()) {
      walk_place_error(out.error(), sum);
      return out;
    }
  }
  if (left.is_heap())
    if (Value* into = place(); into && add_into_place(*into, left, out.value())) {
      out.value() = *into;
      return out;
    }
  walk_binary_op_to(*sum.op.code, left, out.value(), out);
  if (!out.ok()) walk_place_error(out.error(), sum);
  return out;
}

[[gnu::noinline]] RunResult sum_into_name_value(Walker& w, const AssignNode& node, const NameNode& name) {
  return sum_into_target_value(w, *node.sum_into_target,
                               [&] { return binding_scope(w, node).find_own(name.name); });
}

// An Attr target: the object, then (compound) its attribute, then the value.
Status assign_attribute(Walker& w, const AssignNode& node, const AttrNode& attr) {
  if (!attr.object) return walk_missing_field_error(attr, "obj");
  Value object = TVK_TRY(walk_eval(w, *attr.object));
  if (!attr.has_attr) return walk_missing_field_error(attr, "attr");
  Value value;
  if (node.sum_into_target) {
    value = TVK_TRY(sum_into_target_value(w, *node.sum_into_target, [&] { return attribute_place(object, attr.attr); }));
  } else if (node.plain) {
    value = TVK_TRY(eval_value(w, node));
  } else {
    Value current = TVK_TRY(get_attribute(object, attr.attr));
    value = TVK_TRY(
        combined_value(w, node, std::move(current), [&] { return attribute_place(object, attr.attr); }));
  }
  return set_attribute(std::move(object), attr.attr, std::move(value));
}

// A Subscript target: the object and the index (a slice built and checked),
// then (compound) the item, then the value.
Status assign_item(Walker& w, const AssignNode& node, const SubscriptNode& target) {
  SubscriptParts parts = TVK_TRY(walk_eval_subscript_parts(w, target));
  Value value;
  if (node.sum_into_target) {
    value = TVK_TRY(
        sum_into_target_value(w, *node.sum_into_target, [&] { return item_place(parts.object, parts.index); }));
  } else if (node.plain) {
    value = TVK_TRY(eval_value(w, node));
  } else {
    Value current = TVK_TRY(get_subscript(parts.object, parts.index));
    value = TVK_TRY(combined_value(w, node, std::move(current),
                                   [&] { return item_place(parts.object, parts.index); }));
  }
  return set_subscript(std::move(parts.object), std::move(parts.index), std::move(value));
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

namespace {

[[gnu::cold, gnu::noinline]] Status malformed_assignment(const AssignNode& node) {
  if (!node.target) return walk_missing_field_error(node, "target");
  if (!node.value) return walk_missing_field_error(node, "value");
  return walk_not_implemented_error(node, "复合赋值「" + node.op_text + "」");
}

// Every target but a name: each in a frame of its own, so that the frame of
// walk_exec_assign, which a recursion through `x = f(n - 1)` nests at every
// level, holds what a name needs only.
[[gnu::noinline]] Status assign_other_target(Walker& w, const AssignNode& node) {
  const Node& target = *node.target;
  switch (target.kind) {
    case NodeKind::Attr: return assign_attribute(w, node, static_cast<const AttrNode&>(target));
    case NodeKind::Subscript: return assign_item(w, node, static_cast<const SubscriptNode&>(target));
    default: {
      // A target list; anything else walk_assign_target refuses.
      Value value = TVK_TRY(eval_value(w, node));
      return walk_assign_target(w, target, std::move(value));
    }
  }
}

}  // namespace

Status walk_exec_assign(Walker& w, const AssignNode& node) {
  if (!node.target || !node.value) [[unlikely]]
    return malformed_assignment(node);
  const Node& target = *node.target;
  // A target list unpacks the value whatever the operator.
  const bool plain = node.plain || target.kind == NodeKind::TargetList;
  if (!plain && !node.op_code) [[unlikely]]
    return malformed_assignment(node);
  // A name, the commonest target, is bound here; in a class body, in the
  // class's variables.
  if (target.kind == NodeKind::Name) {
    const auto& name = static_cast<const NameNode&>(target);
    if (name.has_id && name.id_is_text) [[likely]] {
      Value value;
      if (plain) [[likely]] {
        if (const Value* quick = walk_quick_operand(w, *node.value)) {
          value = *quick;
        } else if (node.sum_into_target) [[unlikely]] {
          value = TVK_TRY(sum_into_name_value(w, node, name));
        } else {
          value = TVK_TRY(walk_eval_operand(w, *node.value));
        }
      } else {
        // `x += 1` and the like read in place; anything else out of line.
        const Value* quick_current = walk_name_value(w, name);
        const Value* quick = quick_current ? walk_quick_operand(w, *node.value) : nullptr;
        if (quick && quick_current->is_heap()) [[unlikely]] {
          value = TVK_TRY(compound_quick_value(w, node, name, *quick_current, *quick));
        } else if (quick) [[likely]] {
          Value current = *quick_current;
          value = *quick;
          value = TVK_TRY(walk_binary_op(*node.op_code, current, value));
        } else {
          value = TVK_TRY(compound_name_value(w, node, name, quick_current));
        }
      }
      binding_scope(w, node).store(name.name, std::move(value));
      return {};
    }
  }
  return assign_other_target(w, node);
}

}  // namespace tovik
