// The one walk of names: every scope, binding and name read of a syntax
// tree, reported as the records of bindings.h, in any tree form a view
// reads (the frontend's AstNode, and the JSON form the tree walker lowers).
//
// The compiler and the walker's lowering resolve names by it, so both
// executors read a name from the same place: a Name node is read unless it
// is a binding target (a compound assignment's target is read, then
// bound), and a class statement reads its base in the scope around it. A
// read sits in the scope its binding would sit in. One thing comes before
// the scope: while a class body runs, an expression written in it reads
// the names the body has bound so far (its class variables and methods,
// the latest binding of a name winning), as Python reads a class's
// namespace; a name the body has not bound yet is read as any other. Such
// a read is the class's own (`own_class`), and:
// - the body's items run in order, so "so far" is fixed by the tree: the
//   value of `x = x + 1` reads the x around the class, a later item the
//   class's;
// - the expressions of the body are its items' values and the defaults of
//   its methods, with everything inside them (comprehensions, calls,
//   interpolated texts) but the bodies of the functions defined there: a
//   method or an inline function never sees the body's names as
//   variables. A conditional expression is written as an inline function
//   the parser makes (see is_conditional_function), whose body is part of
//   the expression and reads the class's names like the rest;
// - a comprehension's variable hides the class's name of its spelling
//   everywhere in the comprehension but its iterable, which runs before
//   the variable is bound.
//
// The walk is pre-order (a node's bindings before those of the nodes
// inside it, and before the reads of its fields), fields and list items in
// order. It changes nothing, never fails on a field of unexpected shape (it
// binds and reads nothing from it), and recurses as deep as the tree,
// which the parser bounds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "frontend/ast/bindings.h"

namespace tovik {

// Every binding of the tree below and including `root`, in walk order:
// for_each_name_in without the scopes and the reads.
template <class View, class F>
void for_each_binding_in(const typename View::Node& root, F&& f);

// Every scope, binding and read of the tree, in walk order:
//   on_function(const Node& def, const Node* around)  a FuncDef or Lambda opens
//       its scope inside `around` (null: the module), before anything of it
//   on_binding(const BasicBinding<Node>&)             as for_each_binding_in
//   on_read(const BasicNameRead<Node>&)
// `in_class_body`: the root is an expression evaluated where a class body
// stands (a debugger's, at a stop there). Its reads are then the class's
// own as the body's expressions' are, for every name (own_class is the
// root), since which names the body has bound so far is known only as it
// runs.
template <class View, class OnFunction, class OnBinding, class OnRead>
void for_each_name_in(const typename View::Node& root, OnFunction&& on_function, OnBinding&& on_binding,
                      OnRead&& on_read, bool in_class_body = false);

// Whether a Lambda is the one the parser makes of a conditional expression
// (甲 如果 条件 否则 乙): no parameters and a body of one If, which an
// inline function written as such never has (its body is one Return).
template <class View>
bool is_conditional_function(const typename View::Node& node) {
  if (View::kind(node) != NodeKind::Lambda) return false;
  size_t params = 0, statements = 0;
  bool if_only = true;
  if (const typename View::Value* list = View::field(node, FieldKey::Params))
    View::for_each_item(*list, [&](const typename View::Value&) { ++params; });
  const typename View::Value* body = View::field(node, FieldKey::Body);
  if (!body) return false;
  View::for_each_item(*body, [&](const typename View::Value& item) {
    ++statements;
    const typename View::Node* stmt = View::node(item);
    if (!stmt || View::kind(*stmt) != NodeKind::If) if_only = false;
  });
  return params == 0 && statements == 1 && if_only;
}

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

// A class body that runs: the names it has bound so far. An expression
// evaluated where a class body stands (a debugger's, at a stop there) is
// walked without the body: which names the body has bound is known only as
// it runs, so every name it reads may be the class's own (`every`), and the
// class's names are asked first when it runs.
template <class Node>
struct ClassNames {
  const Node* def;
  std::vector<std::string_view> bound;
  bool every = false;
};

// The variables of the comprehensions around a read, which hide a class's
// names of their spelling.
struct Hidden {
  std::vector<std::string_view> names;
  const Hidden* outer;
};

template <class Node>
struct Context {
  const Node* scope = nullptr;
  const Node* container = nullptr;
  bool class_body = false;  // the node is an item of a class body
  // The class body whose names an expression here reads, with the
  // comprehension variables that hide some of them.
  const ClassNames<Node>* class_names = nullptr;
  const Hidden* hidden = nullptr;
};

template <class Node>
const Node* own_class_of(const Context<Node>& at, std::string_view name) {
  if (!at.class_names) return nullptr;
  for (const Hidden* h = at.hidden; h; h = h->outer)
    for (std::string_view hidden : h->names)
      if (hidden == name) return nullptr;
  if (at.class_names->every) return at.class_names->def;
  for (std::string_view bound : at.class_names->bound)
    if (bound == name) return at.class_names->def;
  return nullptr;
}

template <class View, class F>
void node_bindings(const typename View::Node& node, NodeKind kind, const Context<typename View::Node>& at, F& f) {
  using Node = typename View::Node;
  using Value = typename View::Value;
  auto emit = [&](std::string_view name, BindingKind k, const Node& where) {
    f(BasicBinding<Node>{name, k, &where, &node, at.scope, at.container, at.class_body});
  };
  auto params = [&]() {
    const Value* list = View::field(node, FieldKey::Params);
    if (!list) return;
    View::for_each_item(*list, [&](const Value& item) {
      if (std::optional<std::string_view> text = View::text(&item))
        f(BasicBinding<Node>{*text, BindingKind::Parameter, &node, &node, &node, &node, false});
    });
  };
  const std::optional<NameRole> role = name_role_of(kind);
  if (!role) return;
  switch (*role) {
    case NameRole::Other:
    case NameRole::Read: break;
    case NameRole::Target: {
      const Value* target = View::field(node, FieldKey::Target);
      if (!target) break;
      const BindingKind k = kind == NodeKind::Assign ? BindingKind::Assignment
                            : kind == NodeKind::For  ? BindingKind::LoopVariable
                                                     : BindingKind::ComprehensionVariable;
      for_each_target_name<View>(*target, [&](const Node& name) {
        if (std::optional<std::string_view> id = View::text(View::field(name, FieldKey::Id))) emit(*id, k, name);
      });
      break;
    }
    case NameRole::Function:
      if (kind == NodeKind::FuncDef)
        if (std::optional<std::string_view> name = View::text(View::field(node, FieldKey::Name)))
          emit(*name, BindingKind::Function, node);
      params();
      break;
    case NameRole::Class:
      if (std::optional<std::string_view> name = View::text(View::field(node, FieldKey::Name)))
        emit(*name, BindingKind::Class, node);
      break;
    case NameRole::Import: {
      std::optional<std::string_view> alias = View::text(View::field(node, FieldKey::Alias));
      std::optional<std::string_view> module = View::text(View::field(node, FieldKey::Name));
      emit(alias && !alias->empty() ? *alias : module ? *module : std::string_view(), BindingKind::Import, node);
      break;
    }
    case NameRole::Catch:
      if (std::optional<std::string_view> name = View::text(View::field(node, FieldKey::Name)); name && !name->empty())
        emit(*name, BindingKind::CatchName, node);
      break;
  }
}

template <class View, class Fn, class Bn, class Rd>
struct Walk {
  using Node = typename View::Node;
  using Value = typename View::Value;
  using Ctx = Context<Node>;
  Fn& on_function;
  Bn& on_binding;
  Rd& on_read;

  void read(std::string_view name, const Node& at, const Ctx& ctx) {
    on_read(BasicNameRead<Node>{name, &at, ctx.scope, own_class_of(ctx, name)});
  }

  void value(const Value& v, const Ctx& ctx) {
    if (const Node* node = View::node(v)) {
      walk(*node, ctx);
      return;
    }
    View::for_each_item(v, [&](const Value& item) { value(item, ctx); });
  }

  // A binding target: its Name nodes bind, through TargetLists; a compound
  // assignment's Name is read first. Anything else in it is read.
  void target(const Value& v, const Ctx& ctx, bool compound) {
    const Node* node = View::node(v);
    if (!node) return value(v, ctx);
    const std::optional<NodeKind> kind = View::kind(*node);
    if (kind == NodeKind::Name) {
      if (compound)
        if (std::optional<std::string_view> id = View::text(View::field(*node, FieldKey::Id))) read(*id, *node, ctx);
    } else if (kind == NodeKind::TargetList) {
      if (const Value* names = View::field(*node, FieldKey::Names))
        View::for_each_item(*names, [&](const Value& item) { target(item, ctx, false); });
    } else {
      walk(*node, ctx);
    }
  }

  // A class body's items, each reading the names the items before it bound.
  void class_body(const Value& body, const Node& def, const Ctx& ctx) {
    ClassNames<Node> names{&def, {}};
    Ctx item_ctx = ctx;
    item_ctx.container = &def;
    item_ctx.class_body = true;
    item_ctx.class_names = &names;
    item_ctx.hidden = nullptr;
    View::for_each_item(body, [&](const Value& item) {
      const Node* stmt = View::node(item);
      if (!stmt) return value(item, item_ctx);
      walk(*stmt, item_ctx);
      const std::optional<NodeKind> kind = View::kind(*stmt);
      if (kind != NodeKind::Assign && kind != NodeKind::FuncDef) return;
      auto bound = [&](const BasicBinding<Node>& b) {
        if (b.kind == BindingKind::Assignment || b.kind == BindingKind::Function) names.bound.push_back(b.name);
      };
      node_bindings<View>(*stmt, *kind, item_ctx, bound);
    });
  }

  void walk(const Node& node, const Ctx& ctx) {
    const std::optional<NodeKind> kind = View::kind(node);
    const NameRole role = kind ? name_role_of(*kind).value_or(NameRole::Other) : NameRole::Other;
    if (role == NameRole::Function) on_function(node, ctx.scope);
    if (kind) node_bindings<View>(node, *kind, ctx, on_binding);

    Ctx around = ctx;
    around.class_body = false;
    switch (role) {
      case NameRole::Read:
        if (std::optional<std::string_view> id = View::text(View::field(node, FieldKey::Id))) read(*id, node, ctx);
        return;
      case NameRole::Class:
        if (std::optional<std::string_view> base = View::text(View::field(node, FieldKey::Base))) read(*base, node, ctx);
        break;
      case NameRole::Other:
      case NameRole::Target:
      case NameRole::Function:
      case NameRole::Import:
      case NameRole::Catch: break;
    }

    bool compound = false;
    if (kind == NodeKind::Assign) {
      std::optional<std::string_view> op = View::text(View::field(node, FieldKey::Op));
      compound = op && *op != "=";
    }
    // A comprehension's variables hide the class's names past its iterable.
    Hidden hidden{{}, ctx.hidden};
    Ctx inside = around;
    if (kind == NodeKind::Comprehension && ctx.class_names) {
      if (const Value* t = View::field(node, FieldKey::Target))
        for_each_target_name<View>(*t, [&](const Node& name) {
          if (std::optional<std::string_view> id = View::text(View::field(name, FieldKey::Id)))
            hidden.names.push_back(*id);
        });
      inside.hidden = &hidden;
    }

    View::for_each_field(node, [&](FieldRole field, const Value& v) {
      if (field == FieldRole::Body && role == NameRole::Function) {
        Ctx body = around;
        body.scope = &node;
        if (kind == NodeKind::FuncDef) body.container = &node;
        if (!is_conditional_function<View>(node)) {
          body.class_names = nullptr;
          body.hidden = nullptr;
        }
        value(v, body);
      } else if (field == FieldRole::Body && role == NameRole::Class) {
        class_body(v, node, around);
      } else if (field == FieldRole::Target && role == NameRole::Target) {
        target(v, inside, compound);
      } else if (field == FieldRole::Iter && kind == NodeKind::Comprehension) {
        value(v, around);
      } else {
        value(v, inside);
      }
    });
  }
};

}  // namespace binding_walk

template <class View, class OnFunction, class OnBinding, class OnRead>
void for_each_name_in(const typename View::Node& root, OnFunction&& on_function, OnBinding&& on_binding,
                      OnRead&& on_read, bool in_class_body) {
  binding_walk::Walk<View, OnFunction, OnBinding, OnRead> walk{on_function, on_binding, on_read};
  binding_walk::ClassNames<typename View::Node> names{&root, {}, true};
  binding_walk::Context<typename View::Node> ctx;
  if (in_class_body) ctx.class_names = &names;
  walk.walk(root, ctx);
}

template <class View, class F>
void for_each_binding_in(const typename View::Node& root, F&& f) {
  for_each_name_in<View>(
      root, [](const typename View::Node&, const typename View::Node*) {}, f,
      [](const BasicNameRead<typename View::Node>&) {});
}

template <class F>
void for_each_node_binding(const AstNode& node, F&& f) {
  binding_walk::node_bindings<AstBindingView>(node, node.kind, binding_walk::Context<AstNode>{}, f);
}

}  // namespace tovik
