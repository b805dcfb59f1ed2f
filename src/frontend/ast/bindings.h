// Bindings: the one answer to "what binds a name" in a syntax tree.
//
// One walk reports every binding with its typed kind, the node that makes
// it and where it sits: the scope whose call holds it, the function or
// class around it, and whether it is an item of a class body. Every user
// reads these records and keeps the ones its own rule counts, so no user
// decides again which constructs bind:
// - the compiler's scope analysis binds every record in its scope, except
//   the items of a class body (the class keeps them);
// - the tree queries and the checker count the names file-wide;
// - the language server's symbols keep assignments, loop variables,
//   imports, functions and classes, with their container;
// - the tree walker binds them as the compiler does, keeping a
//   function's parameters apart from its other names.
//
// What binds, by node kind:
//   Assign          each Name of its target, through TargetLists   Assignment
//   For             likewise                                       LoopVariable
//   Comprehension   likewise                                       ComprehensionVariable
//   FuncDef         its name (a Str), then each Str of `params`    Function, Parameter
//   Lambda          each Str of `params`                           Parameter
//   ClassDef        its name (a Str)                               Class
//   Import          the non-empty alias, else the non-empty
//                   module name, else the empty text               Import
//   ExceptHandler   its name when a non-empty Str                  CatchName
// A compound assignment (x += 1) binds its target as well.
//
// Where a binding sits: a FuncDef's or Lambda's `body` is the function's
// own scope, and its parameters belong to it; its defaults and every other
// field stay in the scope around it. A ClassDef's `body` opens no scope:
// its items are class members, and what they hold (the values of class
// variables, the defaults of methods) sits in the scope around the class.
//
// The walk is pre-order (a node's bindings before those of the nodes
// inside it), fields and list items in order. It reads any tree form
// through a view (see BindingView below): the frontend's AstNode here, and
// the JSON form the tree walker lowers. It changes nothing, never fails on
// a field of unexpected shape (it binds nothing from it), and recurses as
// deep as the tree, which the parser bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frontend/ast/ast.h"

namespace tovik {

enum class BindingKind : uint8_t {
  Parameter,
  LoopVariable,
  ComprehensionVariable,
  Import,
  CatchName,
  Assignment,
  Function,
  Class,
};

// The Chinese label of a kind, as messages name it: 形参, 循环变量,
// 推导式变量, 导入名, 捕获名, 变量, 函数名, 类名.
std::string_view binding_kind_label(BindingKind kind) noexcept;

// Whether the kind binds the Name nodes of a target (Assign, For,
// Comprehension): then the record's `at` is that Name node.
constexpr bool binds_target(BindingKind kind) noexcept {
  return kind == BindingKind::Assignment || kind == BindingKind::LoopVariable ||
         kind == BindingKind::ComprehensionVariable;
}

template <class Node>
struct BasicBinding {
  std::string_view name;  // a view into the tree
  BindingKind kind;
  const Node* at;    // where the name is written: the target's Name node, else `site`
  const Node* site;  // the node that binds (see the table above)
  // The FuncDef or Lambda whose call holds the name (for a parameter, the
  // function itself); null at module level.
  const Node* scope;
  // The innermost FuncDef or ClassDef whose body holds the site (for a
  // parameter, the function itself); null at module level.
  const Node* container;
  // A class variable or a method's name: the site is an item of a class
  // body. Never set for a parameter.
  bool class_member;
};

// A view of one tree form. It provides:
//   using Node, Value;
//   static std::optional<NodeKind> kind(const Node&);
//   static const Value* field(const Node&, FieldKey);   // null when absent
//   static const Node* node(const Value&);              // null when no node
//   static std::optional<std::string_view> text(const Value*);  // a Str's text
//   static void for_each_item(const Value&, F);         // a list's items; nothing otherwise
//   static void for_each_field(const Node&, F);         // F(bool is_body, const Value&), in order
template <class View, class F>
void for_each_binding_in(const typename View::Node& root, F&& f);

// ---- The frontend's tree ---------------------------------------------------

struct AstBindingView {
  using Node = AstNode;
  using Value = AstValue;
  static std::optional<NodeKind> kind(const AstNode& node) noexcept { return node.kind; }
  static const AstValue* field(const AstNode& node, FieldKey key) noexcept { return ast_field_get(node, key); }
  static const AstNode* node(const AstValue& value) noexcept { return value.node_if(); }
  static std::optional<std::string_view> text(const AstValue* value) noexcept {
    const std::string* s = value ? value->str_if() : nullptr;
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  }
  template <class F>
  static void for_each_item(const AstValue& value, F&& f) {
    if (const AstList* items = value.list_if())
      for (const AstValue& item : *items) f(item);
  }
  template <class F>
  static void for_each_field(const AstNode& node, F&& f) {
    for (const AstField& fl : node.fields) f(fl.key == FieldKey::Body, fl.value);
  }
};

using Binding = BasicBinding<AstNode>;

// Every binding of the tree below and including `root`, in walk order.
// Started below the module (a statement of a function body, say), the
// records count the root's surroundings as the module level.
template <class F>
void for_each_binding(const AstNode& root, F&& f) {
  for_each_binding_in<AstBindingView>(root, f);
}

// The bindings the node itself makes, without descending; `scope`,
// `container` and `class_member` are left as at module level.
template <class F>
void for_each_node_binding(const AstNode& node, F&& f);

// The Name nodes of a target value, through TargetLists, in order.
template <class View, class F>
void for_each_target_name(const typename View::Value& target, F&& f) {
  const typename View::Node* node = View::node(target);
  if (!node) return;
  std::optional<NodeKind> kind = View::kind(*node);
  if (kind == NodeKind::Name) {
    f(*node);
  } else if (kind == NodeKind::TargetList) {
    if (const typename View::Value* names = View::field(*node, FieldKey::Names))
      View::for_each_item(*names, [&](const typename View::Value& item) { for_each_target_name<View>(item, f); });
  }
}

// ---- The walk ------------------------------------------------------------------

namespace binding_walk {

template <class Node>
struct Context {
  const Node* scope = nullptr;
  const Node* container = nullptr;
  bool class_body = false;  // the node is an item of a class body
};

template <class View, class F>
void node_bindings(const typename View::Node& node, NodeKind kind, const Context<typename View::Node>& at, F& f) {
  using Node = typename View::Node;
  using Value = typename View::Value;
  auto emit = [&](std::string_view name, BindingKind k, const Node& where) {
    f(BasicBinding<Node>{name, k, &where, &node, at.scope, at.container, at.class_body});
  };
  auto targets = [&](BindingKind k) {
    const Value* target = View::field(node, FieldKey::Target);
    if (!target) return;
    for_each_target_name<View>(*target, [&](const Node& name) {
      if (std::optional<std::string_view> id = View::text(View::field(name, FieldKey::Id))) emit(*id, k, name);
    });
  };
  auto params = [&]() {
    const Value* list = View::field(node, FieldKey::Params);
    if (!list) return;
    View::for_each_item(*list, [&](const Value& item) {
      if (std::optional<std::string_view> text = View::text(&item))
        f(BasicBinding<Node>{*text, BindingKind::Parameter, &node, &node, &node, &node, false});
    });
  };
  switch (kind) {
    case NodeKind::Assign: targets(BindingKind::Assignment); break;
    case NodeKind::For: targets(BindingKind::LoopVariable); break;
    case NodeKind::Comprehension: targets(BindingKind::ComprehensionVariable); break;
    case NodeKind::FuncDef:
      if (std::optional<std::string_view> name = View::text(View::field(node, FieldKey::Name)))
        emit(*name, BindingKind::Function, node);
      params();
      break;
    case NodeKind::Lambda: params(); break;
    case NodeKind::ClassDef:
      if (std::optional<std::string_view> name = View::text(View::field(node, FieldKey::Name)))
        emit(*name, BindingKind::Class, node);
      break;
    case NodeKind::Import: {
      std::optional<std::string_view> alias = View::text(View::field(node, FieldKey::Alias));
      std::optional<std::string_view> module = View::text(View::field(node, FieldKey::Name));
      emit(alias && !alias->empty() ? *alias : module ? *module : std::string_view(), BindingKind::Import, node);
      break;
    }
    case NodeKind::ExceptHandler:
      if (std::optional<std::string_view> name = View::text(View::field(node, FieldKey::Name)); name && !name->empty())
        emit(*name, BindingKind::CatchName, node);
      break;
    default: break;
  }
}

template <class View, class F>
void walk(const typename View::Node& node, const Context<typename View::Node>& at, F& f);

template <class View, class F>
void walk_value(const typename View::Value& value, const Context<typename View::Node>& at, F& f) {
  if (const typename View::Node* node = View::node(value)) {
    walk<View>(*node, at, f);
    return;
  }
  View::for_each_item(value, [&](const typename View::Value& item) { walk_value<View>(item, at, f); });
}

template <class View, class F>
void walk(const typename View::Node& node, const Context<typename View::Node>& at, F& f) {
  std::optional<NodeKind> kind = View::kind(node);
  if (kind) node_bindings<View>(node, *kind, at, f);
  Context<typename View::Node> around = at;
  around.class_body = false;
  Context<typename View::Node> body = around;
  if (kind == NodeKind::FuncDef || kind == NodeKind::Lambda) {
    body.scope = &node;
    if (kind == NodeKind::FuncDef) body.container = &node;
  } else if (kind == NodeKind::ClassDef) {
    body.container = &node;
    body.class_body = true;
  }
  View::for_each_field(node, [&](bool is_body, const typename View::Value& value) {
    walk_value<View>(value, is_body ? body : around, f);
  });
}

}  // namespace binding_walk

template <class View, class F>
void for_each_binding_in(const typename View::Node& root, F&& f) {
  binding_walk::walk<View>(root, binding_walk::Context<typename View::Node>{}, f);
}

template <class F>
void for_each_node_binding(const AstNode& node, F&& f) {
  binding_walk::node_bindings<AstBindingView>(node, node.kind, binding_walk::Context<AstNode>{}, f);
}

}  // namespace tovik
