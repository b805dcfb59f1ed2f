// The tree walker's compact form of a syntax tree.
//
// The walker takes a tree in its JSON form (every node an object whose key
// "类型" names its kind) but never runs the JSON: lower_program and
// lower_expression read every node once into the records below, with the
// kind interned as a NodeKind, each field the executor reads resolved to a
// member, names interned as Symbols, operators as codes and literals as
// ready values. Running a node then costs no key lookup and no text compare.
//
// Lowering keeps the JSON form's meaning exactly, malformed trees included:
// it never fails. A required field that is missing becomes a null child
// pointer (or a `has_…` flag that is false) and is reported, with the
// message of a missing field, only when the executor reaches it; a field
// value that is not a node becomes a node of unknown kind ("?"), which
// running refuses as an unrecognised kind; a list that is not a list is a
// Block whose `is_list` is false. So a broken part of a tree fails at the
// moment reading the JSON would have failed, and not before.
//
// A lowered tree is one WalkTree arena, shared by reference count: function
// values made from it keep it alive, so a function defined by one REPL
// input still runs after the next input's tree has replaced it. Nodes never
// change after lowering, except the one-entry cache of a Name node (see
// NameNode), which only the walker's thread touches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast/ast.h"
#include "runtime/bind.h"
#include "runtime/object.h"
#include "runtime/value.h"
#include "walk/symbols.h"

namespace tovik {

class Json;

// The kind of a node whose "类型" is missing, not a text, or names no kind.
inline constexpr NodeKind kUnknownKind = static_cast<NodeKind>(kNodeKindCount);

struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind kind;
  // `line` and `col` each when the JSON holds an integer that fits; a value
  // outside 32 bits counts as absent.
  std::optional<uint32_t> line, col;

  // The kind as the JSON named it, for messages: "?" when it named none.
  virtual std::string_view kind_text() const noexcept;
};

// A node whose kind the executor does not know (or a field value that is no
// object at all, which has neither kind nor position).
struct UnknownNode final : Node {
  UnknownNode() : Node(kUnknownKind) {}
  std::string text = "?";
  std::string_view kind_text() const noexcept override { return text; }
};

// A statement list read from a field that must hold one.
struct Block {
  bool is_list = false;
  std::vector<const Node*> stmts;
};

// How a function body's names resolve, as the compiled program resolves
// them: decided from the tree once, before it runs.
//
// `names` are the names the body binds (parameters excluded), each bound
// anywhere in the body: a read of one looks in the call's own scope only,
// so one not bound yet is an error and never finds an outer variable. An
// import and a class statement bind one too.
//
// `enclosing` are the other names the body reads that an enclosing
// function binds (or takes as a parameter): a read of one looks in that
// function's call scope only, `depth` scopes up the chain of captured
// scopes (a call's scope has the scope its function was defined in as
// parent, and a class body runs in the scope around it, so the chain
// follows the functions as written). One that function has not bound yet
// is an error too, even when the module has a variable of that name. Every
// other name is read through the chain of scopes, then the builtins.
//
// `shared` are the names of `names` that a function inside reads, and
// `outer_named` those that an enclosing function or the module binds as
// well; they pick the hint of an error for a read before assignment, as
// the compiled program picks it. Each list is sorted by address.
struct LocalSet {
  struct Enclosing {
    Symbol name;
    uint32_t depth;  // 1: the function the body stands in
  };
  std::vector<Symbol> names;
  std::vector<Enclosing> enclosing;
  std::vector<Symbol> shared;
  std::vector<Symbol> outer_named;
  bool contains(Symbol name) const noexcept;
  // The depth of an enclosing function's name, 0 for any other.
  uint32_t enclosing_depth(Symbol name) const noexcept;
};

// What a FuncDef or a Lambda says about the function it makes.
struct FunctionShape {
  std::vector<std::string> params;
  std::vector<Symbol> param_symbols;
  std::vector<ParamKind> param_kinds;
  bool simple_params = true;      // every parameter ordinary
  bool distinct_params = true;    // no parameter name written twice
  std::vector<const Node*> defaults;  // one per item of `defaults`; null where the item is null
  Block body;
  LocalSet locals;
  // Parameters with a type annotation, checked on every call before the
  // body runs: the parameter's name and symbol and the type's name.
  struct Check {
    std::string param;
    Symbol symbol;
    std::string type;
  };
  std::vector<Check> checks;
  std::string name;              // FuncDef: the `name` text; Lambda: empty
  const Node* node = nullptr;    // the FuncDef or Lambda node itself
};

// ---- statements -------------------------------------------------------------

// The kinds the walker runs as statements (walk_statement), before each
// of which a debug hook is called; the lines they start on are where a
// debugger can stop. Kept in step with the dispatch of walk_statement (exec.h, exec.cpp).
constexpr bool is_statement_kind(NodeKind kind) noexcept {
  switch (kind) {
    case NodeKind::ExprStmt:
    case NodeKind::Return:
    case NodeKind::Assign:
    case NodeKind::If:
    case NodeKind::While:
    case NodeKind::For:
    case NodeKind::Loop:
    case NodeKind::Pass:
    case NodeKind::Break:
    case NodeKind::Continue:
    case NodeKind::FuncDef:
    case NodeKind::ClassDef:
    case NodeKind::Try:
    case NodeKind::Raise:
    case NodeKind::Import: return true;
    default: return false;
  }
}

struct ExprStmtNode final : Node {
  ExprStmtNode() : Node(NodeKind::ExprStmt) {}
  const Node* expr = nullptr;
};

struct IfNode final : Node {
  IfNode() : Node(NodeKind::If) {}
  struct Branch {
    bool is_pair = false;  // a list of exactly two entries
    const Node* condition = nullptr;
    Block block;
  };
  bool has_branches = false;  // present and a list
  std::vector<Branch> branches;
  Block orelse;  // not a list: no 否则 part
};

struct WhileNode final : Node {
  WhileNode() : Node(NodeKind::While) {}
  const Node* test = nullptr;
  Block body;
};

struct ForNode final : Node {
  ForNode() : Node(NodeKind::For) {}
  const Node* iter = nullptr;
  const Node* target = nullptr;
  Block body;
  // With `iter` a list display of Num and Str literals alone (`遍历 x 在
  // [1, 2]`), their values and then Value::constant_run_end(): a list only
  // the loop would ever hold, so the loop walks this run with a cursor
  // instead, as the machine does; empty otherwise. The cursor lives in a
  // local of the frame that runs the 遍历 (walk_for_here), read there by
  // next_for_item alone: no binding, value or call ever gets it.
  std::vector<Value> constant_run;
};

struct LoopNode final : Node {
  LoopNode() : Node(NodeKind::Loop) {}
  const Node* times = nullptr;
  Block body;
};

struct ReturnNode final : Node {
  ReturnNode() : Node(NodeKind::Return) {}
  const Node* value = nullptr;  // absent or null: 返回 空
};

struct OperatorNode;

struct AssignNode final : Node {
  AssignNode() : Node(NodeKind::Assign) {}
  const Node* target = nullptr;
  const Node* value = nullptr;
  bool plain = true;                 // the operator is "="
  std::optional<uint8_t> op_code;    // compound: the code of the operator
  std::string op_text;               // compound: the operator as written
  // `甲 = 甲 + 乙`: `value`, when the operator is "=" and `value` is an add,
  // every part present, and `target` an item, an attribute or the ordinary
  // name that the add's left operand reads; its sum may grow the text or
  // list in the target's place.
  const OperatorNode* sum_into_target = nullptr;
};

struct FuncDefNode final : Node {
  FuncDefNode() : Node(NodeKind::FuncDef) {}
  bool has_name = false;
  Symbol name = nullptr;  // shape.name interned, for binding
  FunctionShape shape;
};

struct NameNode;

struct ClassDefNode final : Node {
  ClassDefNode() : Node(NodeKind::ClassDef) {}
  bool has_name = false;
  Symbol name = nullptr;  // the `name` text, empty when it is no text
  // The base, set when `base` is a text (even empty): read as a name is
  // read, at the statement's position.
  const NameNode* base_name = nullptr;
  Block body;
};

// An item of a Try's `handlers`; read by its fields whatever its kind.
struct HandlerNode final : Node {
  explicit HandlerNode(NodeKind k) : Node(k) {}
  bool is_object = false;
  std::string text;            // the kind text when the kind is unknown
  std::string_view kind_text() const noexcept override;
  const Node* type = nullptr;  // absent or null: catches everything
  Symbol name = nullptr;       // the 为 name when it is non-empty text
  Block body;
};

struct TryNode final : Node {
  TryNode() : Node(NodeKind::Try) {}
  Block body;
  std::vector<const HandlerNode*> handlers;
  Block finalbody;  // not a list: no 最终 part
};

struct RaiseNode final : Node {
  RaiseNode() : Node(NodeKind::Raise) {}
  const Node* value = nullptr;  // absent or null: refused
};

struct ImportNode final : Node {
  ImportNode() : Node(NodeKind::Import) {}
  bool has_name = false;
  std::string name;
  Symbol bind_as = nullptr;
  bool foreign = false;  // from_python or from_local
};

// ---- expressions and targets ------------------------------------------------

// Num and Str: the literal as a ready value.
struct ConstantNode final : Node {
  explicit ConstantNode(NodeKind k) : Node(k) {}
  bool has_value = false;
  bool valid = true;  // Num: the value is a number or a truth value
  Value value;
};

struct NameNode final : Node {
  NameNode() : Node(NodeKind::Name) {}
  bool has_id = false;
  bool id_is_text = false;
  bool is_null_word = false;  // 空
  // Read while a class body runs, after the body bound the name: the
  // class's name first (frontend/ast/name_walk.h).
  bool class_own = false;
  // None of the above: has an id, is no 空, and no class's own. The one
  // test the commonest reads make.
  bool ordinary = false;
  Symbol name = nullptr;
  const Value* builtin = nullptr;  // the builtin of that name, if any
  // How the name resolves in the last local-name set it was read with (a
  // body's names are read with its set over and over): whether it is one
  // of the set's `names`, and else its `enclosing` depth, 0 when none.
  mutable const LocalSet* memo_set = nullptr;
  mutable bool memo_local = false;
  mutable uint32_t memo_depth = 0;
};

struct AttrNode final : Node {
  AttrNode() : Node(NodeKind::Attr) {}
  const Node* object = nullptr;
  bool has_attr = false;
  std::string attr;
};

struct SubscriptNode final : Node {
  SubscriptNode() : Node(NodeKind::Subscript) {}
  const Node* object = nullptr;
  const Node* index = nullptr;
};

struct SliceNode final : Node {
  SliceNode() : Node(NodeKind::Slice) {}
  const Node* start = nullptr;  // null: the bound is absent
  const Node* stop = nullptr;
  const Node* step = nullptr;
};

struct TargetListNode final : Node {
  TargetListNode() : Node(NodeKind::TargetList) {}
  bool has_names = false;
  std::vector<const Node*> names;
  std::optional<size_t> star;
};

// List (`elements`) and Dict (`keys`, `values`).
struct DisplayNode final : Node {
  explicit DisplayNode(NodeKind k) : Node(k) {}
  std::vector<const Node*> items;
  std::vector<const Node*> values;
};

// An operator that the tree named with a text: its code, or none when the
// text is not one the executor knows (the text is kept for the message).
struct OperatorText {
  std::optional<uint8_t> code;
  std::string text;
};

// BinOp, UnaryOp and BoolOp.
struct OperatorNode final : Node {
  explicit OperatorNode(NodeKind k) : Node(k) {}
  bool has_op = false;
  OperatorText op;
  const Node* left = nullptr;   // BinOp left, UnaryOp operand
  const Node* right = nullptr;  // BinOp right
  std::vector<const Node*> values;  // BoolOp
};

// BoolOp codes (BinOp, UnaryOp and Compare use the operator tables of
// contract/operators.h).
enum class BoolCode : uint8_t { And, Or };

struct CompareNode final : Node {
  CompareNode() : Node(NodeKind::Compare) {}
  bool has_ops = false;
  bool has_comparators = false;
  const Node* left = nullptr;
  std::vector<OperatorText> ops;
  std::vector<const Node*> comparators;
  // One comparison with its operator's code (`left op comparators[0]`),
  // every part present: the code, else none.
  std::optional<uint8_t> single_code;
};

struct CallNode final : Node {
  CallNode() : Node(NodeKind::Call) {}
  struct Keyword {
    bool well_formed = false;  // a list of exactly two entries
    std::string name;
    const Node* value = nullptr;
  };
  const Node* func = nullptr;
  std::vector<const Node*> args;
  std::vector<Keyword> keywords;
  // `x.追加(v)`: one argument, no keyword, the function an Attr node named
  // 追加 (then that node). Such a call evaluates the object and the argument
  // before it looks for the method: a list takes the value straight, and
  // anything else is called as any `x.追加` is.
  const AttrNode* append_to = nullptr;
};

struct LambdaNode final : Node {
  LambdaNode() : Node(NodeKind::Lambda) {}
  FunctionShape shape;
};

// A list or dict comprehension: one loop variable, bound in the enclosing
// scope as a 遍历 would bind it, and an optional filter.
struct ComprehensionNode final : Node {
  ComprehensionNode() : Node(NodeKind::Comprehension) {}
  bool is_list = false;  // `kind` is exactly "list"; anything else builds a dict
  const Node* target = nullptr;
  const Node* iter = nullptr;
  const Node* condition = nullptr;  // absent or null: every item counts
  const Node* elt = nullptr;        // list
  const Node* key = nullptr;        // dict
  const Node* value = nullptr;      // dict
};

// ---- the arena ----------------------------------------------------------------

// Every node of one lowered tree (or expression).
struct WalkTree final : Object {
  std::vector<std::unique_ptr<Node>> nodes;
  const Node* root = nullptr;
  // Program: the statements of `body`, when the root is an object with a
  // list there.
  bool has_body = false;
  Block body;
  // An expression's: the names it binds in the scope it is evaluated in (a
  // comprehension's variables, outside any function written in it), each
  // once, sorted by address.
  std::vector<Symbol> binds;
};

// The statements of a program node: the root's `body`, whatever its kind.
Ref<WalkTree> lower_program(const Json& program);
// One expression node. `in_class_body`: it is evaluated where a class body
// stands, so its names are read as the body's expressions read them, the
// class's own first.
Ref<WalkTree> lower_expression(const Json& expression, bool in_class_body = false);

}  // namespace tovik
