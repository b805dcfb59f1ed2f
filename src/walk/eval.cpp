// Expressions: names, literals, attributes, operators, displays and
// subscripts (calls are calls.cpp). Operands are evaluated left to right,
// each once; the operations themselves are the shared value semantics, with
// the commonest case, two small integers, answered on the spot with the
// same result.
#include <algorithm>

#include "contract/name_hints.h"
#include "frontend/lex/int_literal.h"
#include "runtime/arith.h"
#include "runtime/attr.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/exec_errors.h"
#include "runtime/iter.h"
#include "runtime/subscript.h"
#include "walk/exec.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

// ---- names ----------------------------------------------------------------------

[[gnu::cold, gnu::noinline]] ErrorBox unbound_name_error(const Walker& w, Symbol name) {
  std::vector<std::string> candidates;
  for (const WalkScope::Entry& e : w.global_scope->entries()) candidates.push_back(*e.name);
  candidates.insert(candidates.end(), w.builtins.names.begin(), w.builtins.names.end());
  return std::make_unique<RunError>(name_not_found_error(*name, candidates));
}

// A local read before the function bound it. The hint names the outer
// variable of that name when an enclosing function or the module binds one
// (the compiled program's rule, the REPL's earlier inputs counted too),
// unless a function inside shares the name: the compiled program keeps such
// a name apart and gives it the other hint.
[[gnu::cold, gnu::noinline]] ErrorBox unassigned_name_error(const Walker& w, const LocalSet& locals, Symbol name) {
  bool outer = false;
  if (!std::binary_search(locals.shared.begin(), locals.shared.end(), name)) {
    outer = std::binary_search(locals.outer_named.begin(), locals.outer_named.end(), name) ||
            walk_lookup_name(w.scope->parent.get(), name) != nullptr;
  }
  return std::make_unique<RunError>(
      unassigned_local_error(*name, outer ? outer_name_hint(*name) : read_before_assignment_hint(*name)));
}

// An enclosing function's name read before that function bound it.
[[gnu::cold, gnu::noinline]] ErrorBox unassigned_enclosing_error(Symbol name) {
  return std::make_unique<RunError>(unassigned_local_error(*name, read_before_assignment_hint(*name)));
}

// The class's own value of a name a class body reads after binding it;
// null when the body running has not bound it (a tree the parser does not
// make), which is then read as any other name.
const Value* class_own_value(const Walker& w, const NameNode& node) {
  return w.class_body ? w.class_body->names->find_own(node.name) : nullptr;
}

}  // namespace

const Value* walk_unordinary_name_value(Walker& w, const NameNode& name) {
  if (!name.has_id || name.is_null_word) return nullptr;
  if (const Value* own = class_own_value(w, name)) return own;
  return walk_scoped_name_value(w, name);
}

[[gnu::noinline]] RunResult walk_eval_name(Walker& w, const NameNode& node) {
  if (!node.has_id) [[unlikely]]
    return walk_missing_field_error(node, "id");
  if (node.is_null_word) return Value();
  if (node.class_own)
    if (const Value* own = class_own_value(w, node)) return *own;
  if (const LocalSet* locals = w.function_locals) {
    walk_resolve_name(node, *locals);
    if (node.memo_local) {
      if (const Value* v = w.scope->find_own(node.name)) return *v;
      return unassigned_name_error(w, *locals, node.name);
    }
    if (node.memo_depth) {
      if (const Value* v = walk_enclosing_value(w, node.name, node.memo_depth)) return *v;
      return unassigned_enclosing_error(node.name);
    }
  }
  if (const Value* v = walk_lookup_name(w.scope.get(), node.name)) return *v;
  if (node.builtin) return *node.builtin;
  return unbound_name_error(w, node.name);
}

namespace {

// ---- attributes -------------------------------------------------------------------

// The attribute of the object an Attr node's object expression gave; its
// error stands at the node.
RunResult attribute_of(const AttrNode& node, Value object) {
  RunResult r = get_attribute(std::move(object), node.attr);
  if (!r.ok()) walk_place_error(r.error(), node);
  return r;
}

// Errors of the object expression and of missing fields pass unplaced.
[[gnu::noinline]] RunResult eval_attr(Walker& w, const AttrNode& node) {
  if (!node.object) return walk_missing_field_error(node, "obj");
  Value object = TVK_TRY(walk_eval(w, *node.object));
  if (!node.has_attr) return walk_missing_field_error(node, "attr");
  return attribute_of(node, std::move(object));
}

// ---- operators ----------------------------------------------------------------------

}  // namespace

void walk_apply_binary_op_into(uint8_t code, Value& left, Value& right, RunResult& out) {
  out = apply_binary_op(code, std::move(left), std::move(right));
}

void walk_eval_binop_into(Walker& w, const OperatorNode& node, RunResult& out) {
  if (!node.has_op) [[unlikely]]
    return walk_set_error(out, walk_missing_field_error(node, "op"));
  if (!node.op.code) [[unlikely]]
    return walk_set_error(out, walk_not_implemented_error(node, "运算符「" + node.op.text + "」"));
  if (!node.left) [[unlikely]]
    return walk_set_error(out, walk_missing_field_error(node, "left"));
  walk_binop_parts_into<false>(w, node, out);
}

void walk_eval_into(Walker& w, const Node& node, RunResult& out) { out = walk_eval(w, node); }

void walk_set_error(RunResult& out, ErrorBox error) { out = std::move(error); }

namespace {

[[gnu::noinline]] RunResult eval_unaryop(Walker& w, const OperatorNode& node) {
  if (!node.has_op) return walk_missing_field_error(node, "op");
  if (!node.left) return walk_missing_field_error(node, "operand");
  Value operand = TVK_TRY(walk_eval(w, *node.left));
  if (!node.op.code) return walk_not_implemented_error(node, "一元运算符「" + node.op.text + "」");
  if (static_cast<UnaryOp>(*node.op.code) == UnaryOp::Not) return Value::boolean(!is_truthy(operand));
  return negate_value(std::move(operand));
}

[[gnu::noinline]] RunResult eval_boolop(Walker& w, const OperatorNode& node) {
  if (!node.has_op) return walk_missing_field_error(node, "op");
  if (!node.op.code) return walk_not_implemented_error(node, "连词「" + node.op.text + "」");
  const bool is_and = static_cast<BoolCode>(*node.op.code) == BoolCode::And;
  bool truth = is_and;
  for (const Node* operand : node.values) {
    truth = is_truthy(TVK_TRY(walk_eval(w, *operand)));
    if (truth != is_and) break;  // 与 stops at a false operand, 或 at a true one
  }
  return Value::boolean(truth);
}

[[gnu::noinline]] RunResult eval_compare(Walker& w, const CompareNode& node) {
  if (!node.has_ops) return walk_node_error(node, "Compare 没有 ops");
  if (!node.has_comparators) return walk_node_error(node, "Compare 没有 comparators");
  if (!node.left) return walk_missing_field_error(node, "left");
  const Value* quick_left = walk_quick_operand(w, *node.left);
  Value left = quick_left ? *quick_left : TVK_TRY(walk_eval_operand(w, *node.left));
  const size_t n = std::min(node.ops.size(), node.comparators.size());
  for (size_t i = 0; i < n; ++i) {
    const OperatorText& op = node.ops[i];
    if (!op.code) return walk_not_implemented_error(node, "比较运算符「" + op.text + "」");
    const Value* quick_right = walk_quick_operand(w, *node.comparators[i]);
    Value right = quick_right ? *quick_right : TVK_TRY(walk_eval_operand(w, *node.comparators[i]));
    bool holds;
    if (!small_int_compare(*op.code, left, right, holds)) {
      holds = is_truthy(TVK_TRY(compare_values(*op.code, std::move(left), right)));
    }
    if (!holds) return Value::boolean(false);
    left = std::move(right);
  }
  return Value::boolean(true);
}

// ---- displays and subscripts --------------------------------------------------------

[[gnu::noinline]] RunResult eval_list(Walker& w, const DisplayNode& node) {
  ValueVector items;
  items.reserve(node.items.size());
  for (const Node* item : node.items) items.push_back(TVK_TRY(walk_eval(w, *item)));
  return make_list(std::move(items));
}

[[gnu::noinline]] RunResult eval_dict(Walker& w, const DisplayNode& node) {
  const size_t n = std::min(node.items.size(), node.values.size());
  std::vector<DictEntry> pairs;
  pairs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Value key = TVK_TRY(walk_eval(w, *node.items[i]));
    Value value = TVK_TRY(walk_eval(w, *node.values[i]));
    pairs.push_back({std::move(key), std::move(value)});
  }
  return dict_value_from_pairs(std::move(pairs));
}

[[gnu::noinline]] RunResult eval_subscript(Walker& w, const SubscriptNode& node) {
  SubscriptParts parts = TVK_TRY(walk_eval_subscript_parts(w, node));
  return get_subscript(std::move(parts.object), std::move(parts.index));
}

// A comprehension runs as the machine runs it inline: the iterable once,
// then per item the loop variable bound in the current scope (it outlives
// the comprehension, as a 遍历's does), the filter, and the element, or the
// key and then the value, stored as by item assignment. Failures to
// iterate or to store a key stand at the comprehension. Each item is a
// turn of the debug hook as a statement is (walk_item_turn), so a long
// comprehension still stops when its output is lost or the debugger asks.
[[gnu::noinline]] RunResult eval_comprehension(Walker& w, const ComprehensionNode& node) {
  if (!node.iter) return walk_missing_field_error(node, "iter");
  bool counted = false;
  Value iterable = TVK_TRY(walk_eval_iterable(w, *node.iter, counted));
  const Value iterator = TVK_TRY(walk_iterate(w, node, std::move(iterable), counted));
  if (!node.target) return walk_missing_field_error(node, "target");
  if (node.is_list) {
    if (!node.elt) return walk_missing_field_error(node, "elt");
  } else {
    if (!node.key) return walk_missing_field_error(node, "key");
    if (!node.value) return walk_missing_field_error(node, "value");
  }
  ValueVector items;
  // Every item is appended when no condition picks them: room for all at once.
  if (node.is_list && !node.condition) items.reserve(items_left_at_most(iterator, kRoomTakenAtOnce));
  Value dict = node.is_list ? Value() : make_dict();
  for (;;) {
    std::optional<Value> item = TVK_TRY(advance_iterator(iterator));
    if (!item) break;
    if (w.debug_hook) [[unlikely]]
      TVK_CHECK(walk_item_turn(w, node));
    TVK_CHECK(walk_assign_target(w, *node.target, std::move(*item)));
    if (node.condition && !is_truthy(TVK_TRY(walk_eval(w, *node.condition)))) continue;
    if (node.is_list) {
      items.push_back(TVK_TRY(walk_eval(w, *node.elt)));
    } else {
      Value key = TVK_TRY(walk_eval(w, *node.key));
      Value value = TVK_TRY(walk_eval(w, *node.value));
      TVK_CHECK(set_subscript(dict, std::move(key), std::move(value)));
    }
  }
  return node.is_list ? make_list(std::move(items)) : dict;
}

// Evaluates a kind whose errors the position rule places at the node.
template <auto Eval, class N>
[[gnu::always_inline]] inline RunResult placed_eval(Walker& w, const Node& node) {
  RunResult r = Eval(w, static_cast<const N&>(node));
  if (!r.ok()) [[unlikely]]
    walk_place_error(r.error(), node);
  return r;
}

// The digits of an integer literal that no integer holds, as the writer of
// the tree leaves them (a text): refused as the parser refuses them.
bool is_literal_out_of_range(std::string_view text) {
  const bool negated = text.starts_with('-');
  if (negated) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const IntLiteralRange range = int_literal_range(text);
  return negated ? range == IntLiteralRange::Beyond : range != IntLiteralRange::Fits;
}

[[gnu::cold, gnu::noinline]] RunResult eval_num_error(Walker&, const ConstantNode& num) {
  if (!num.has_value) return walk_missing_field_error(num, "value");
  if (num.value.is_text() && is_literal_out_of_range(num.value.as_text()))
    return run_error_from_diagnostic(
        int_literal_range_error(num.value.as_text(), num.line.value_or(0), num.col.value_or(0)));
  return walk_node_error(num, "Num 的 value 不是数字");
}

RunResult eval_unknown(Walker&, const Node& node) { return walk_not_implemented_error(node, node.kind_text()); }

RunResult eval_call(Walker& w, const CallNode& node) { return walk_eval_call(w, node); }

}  // namespace

// One dispatch on the kind; Str, Attr and Lambda pass their errors on
// unplaced, every other kind places them at the node.
RunResult walk_eval(Walker& w, const Node& node) {
  switch (node.kind) {
    case NodeKind::Name: {
      if (const Value* v = walk_name_value(w, static_cast<const NameNode&>(node))) return *v;
      return placed_eval<walk_eval_name, NameNode>(w, node);
    }
    case NodeKind::Num: {
      const auto& num = static_cast<const ConstantNode&>(node);
      if (num.has_value && num.valid) [[likely]]
        return num.value;
      return placed_eval<eval_num_error, ConstantNode>(w, node);
    }
    case NodeKind::Str: {
      // Its only error, a missing field, passes unplaced.
      const auto& str = static_cast<const ConstantNode&>(node);
      if (!str.has_value) return walk_missing_field_error(str, "value");
      return str.value;
    }
    case NodeKind::Attr: return eval_attr(w, static_cast<const AttrNode&>(node));
    case NodeKind::Lambda: {
      const auto& lambda = static_cast<const LambdaNode&>(node);
      return walk_make_function(w, lambda, lambda.shape, "匿名函数");
    }
    case NodeKind::Call: return placed_eval<eval_call, CallNode>(w, node);
    case NodeKind::BinOp: return placed_eval<walk_eval_binop, OperatorNode>(w, node);
    case NodeKind::Compare: return placed_eval<eval_compare, CompareNode>(w, node);
    case NodeKind::BoolOp: return placed_eval<eval_boolop, OperatorNode>(w, node);
    case NodeKind::UnaryOp: return placed_eval<eval_unaryop, OperatorNode>(w, node);
    case NodeKind::Subscript: return placed_eval<eval_subscript, SubscriptNode>(w, node);
    case NodeKind::List: return placed_eval<eval_list, DisplayNode>(w, node);
    case NodeKind::Dict: return placed_eval<eval_dict, DisplayNode>(w, node);
    case NodeKind::Comprehension: return placed_eval<eval_comprehension, ComprehensionNode>(w, node);
    default: return placed_eval<eval_unknown, Node>(w, node);
  }
}

RunResult walk_eval_method_callee(Walker& w, const AttrNode& node, Value& receiver) {
  if (!node.object || !node.has_attr) [[unlikely]]
    return eval_attr(w, node);
  Value object = TVK_TRY(walk_eval(w, *node.object));
  // An instance's method as get_attribute finds it: no field of the name,
  // no class variable, a function of the class.
  if (object.is(Tag::Instance)) {
    const InstanceObject& instance = object.as_instance();
    const ClassObject& cls = *instance.cls;
    if (!instance.find_field(node.attr) && !(cls.attributes && cls.attributes->map.find(node.attr))) {
      const Value* method = cls.methods.find(node.attr);
      if (method && method->is(Tag::WalkFunction) && !method->as_walk_function().bound_self) {
        receiver = std::move(object);
        return *method;
      }
    }
  }
  return attribute_of(node, std::move(object));
}

Status walk_eval_condition(Walker& w, const Node& node, bool& holds) {
  const Value v = TVK_TRY(walk_eval(w, node));
  holds = v.is(Tag::Bool) ? v.as_bool() : is_truthy(v);
  return {};
}

RunResult walk_eval_iterable(Walker& w, const Node& iterable, bool& counted) {
  if (iterable.kind != NodeKind::Call) return walk_eval(w, iterable);
  RunResult r = walk_eval_call(w, static_cast<const CallNode&>(iterable), &counted);
  if (!r.ok()) [[unlikely]]
    walk_place_error(r.error(), iterable);
  return r;
}

Result<SubscriptParts> walk_eval_subscript_parts(Walker& w, const SubscriptNode& node) {
  if (!node.object) return walk_missing_field_error(node, "obj");
  Value object = TVK_TRY(walk_eval(w, *node.object));
  if (!node.index) return walk_missing_field_error(node, "index");
  Value index = node.index->kind == NodeKind::Slice
                    ? TVK_TRY(walk_eval_slice(w, static_cast<const SliceNode&>(*node.index)))
                    : TVK_TRY(walk_eval(w, *node.index));
  return SubscriptParts{std::move(object), std::move(index)};
}

// Every bound is evaluated, left to right, before any is checked, as the
// compiled program does; the checks' errors stand at the slice.
RunResult walk_eval_slice(Walker& w, const SliceNode& node) {
  Value start, stop, step;
  if (node.start) start = TVK_TRY(walk_eval(w, *node.start));
  if (node.stop) stop = TVK_TRY(walk_eval(w, *node.stop));
  if (node.step) step = TVK_TRY(walk_eval(w, *node.step));
  RunResult slice = build_slice(node.start ? &start : nullptr, node.stop ? &stop : nullptr, node.step ? &step : nullptr);
  if (!slice.ok()) [[unlikely]]
    walk_place_error(slice.error(), node);
  return slice;
}

}  // namespace tovik
