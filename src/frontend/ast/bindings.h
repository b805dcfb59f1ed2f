// Bindings: the records of what binds a name and of where a name read
// resolves first in a syntax tree, the contract between the one walk of
// names (name_walk.h) and every user of it.
//
// The walk reports every binding with its typed kind, the node that makes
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
// Where a read that no body binds goes from there (the nearest function
// around that binds it, or the module) is decided once too, over the
// bodies the records open (scope_chain.h).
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
// A name read sits in the scope its binding would sit in; before that
// scope, a class body's expression may read the names the body has bound
// so far (name_walk.h states when).
#pragma once

#include <cstddef>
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

// What a node of each kind does to names, besides holding the nodes of its
// fields. Every kind has one: a kind added to NodeKind fails to compile
// until it is given its role here, which both walks then follow.
enum class NameRole : uint8_t {
  Other,     // binds nothing itself; what it holds reads and binds
  Read,      // Name: reads its `id`
  Target,    // Assign, For, Comprehension: the Name nodes of `target` bind
  Function,  // FuncDef, Lambda: `body` is a scope of its own
  Class,     // ClassDef: reads its base; the items of `body` are members
  Import,    // binds its alias or module name
  Catch,     // ExceptHandler: binds its name
};

constexpr std::optional<NameRole> name_role_of(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::Name: return NameRole::Read;
    case NodeKind::Assign:
    case NodeKind::For:
    case NodeKind::Comprehension: return NameRole::Target;
    case NodeKind::FuncDef:
    case NodeKind::Lambda: return NameRole::Function;
    case NodeKind::ClassDef: return NameRole::Class;
    case NodeKind::Import: return NameRole::Import;
    case NodeKind::ExceptHandler: return NameRole::Catch;
    case NodeKind::Program:
    case NodeKind::TargetList:
    case NodeKind::ExprStmt:
    case NodeKind::If:
    case NodeKind::While:
    case NodeKind::Loop:
    case NodeKind::Return:
    case NodeKind::Break:
    case NodeKind::Continue:
    case NodeKind::Pass:
    case NodeKind::Raise:
    case NodeKind::Try:
    case NodeKind::Num:
    case NodeKind::Str:
    case NodeKind::List:
    case NodeKind::Dict:
    case NodeKind::Subscript:
    case NodeKind::Slice:
    case NodeKind::Attr:
    case NodeKind::Call:
    case NodeKind::UnaryOp:
    case NodeKind::BinOp:
    case NodeKind::BoolOp:
    case NodeKind::Compare: return NameRole::Other;
  }
  return std::nullopt;
}

constexpr bool every_kind_has_a_name_role() noexcept {
  for (size_t i = 0; i < kNodeKindCount; ++i)
    if (!name_role_of(static_cast<NodeKind>(i))) return false;
  return true;
}
static_assert(every_kind_has_a_name_role(), "a node kind without its NameRole: say what it does to names");

// The fields a walk of names tells apart; any other is read as it stands.
enum class FieldRole : uint8_t { Other, Body, Target, Iter };

constexpr FieldRole field_role_of(FieldKey key) noexcept {
  switch (key) {
    case FieldKey::Body: return FieldRole::Body;
    case FieldKey::Target: return FieldRole::Target;
    case FieldKey::Iter: return FieldRole::Iter;
    default: return FieldRole::Other;
  }
}

// A name read, and where it resolves first.
template <class Node>
struct BasicNameRead {
  std::string_view name;  // a view into the tree
  const Node* at;         // the Name node; for a class's base, the ClassDef
  // As a binding's: the FuncDef or Lambda whose call runs the read; null
  // at module level.
  const Node* scope;
  // The ClassDef whose body bound the name before this read, when the read
  // takes the class's name (name_walk.h); null when it resolves from `scope`.
  const Node* own_class;
};

// A view of one tree form. It provides:
//   using Node, Value;
//   static std::optional<NodeKind> kind(const Node&);
//   static const Value* field(const Node&, FieldKey);   // null when absent
//   static const Node* node(const Value&);              // null when no node
//   static std::optional<std::string_view> text(const Value*);  // a Str's text
//   static void for_each_item(const Value&, F);         // a list's items; nothing otherwise
//   static void for_each_field(const Node&, F);         // F(FieldRole, const Value&), in order
// The walk's entry points over a view are in name_walk.h.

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
    for (const AstField& fl : node.fields) f(field_role_of(fl.key), fl.value);
  }
};

using Binding = BasicBinding<AstNode>;
using NameRead = BasicNameRead<AstNode>;

}  // namespace tovik
