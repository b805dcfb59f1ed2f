// The syntax tree: the frontend's product for the compiler, the tree walker
// (through its JSON form), the formatter, the checker and the language server.
//
// Every construct is an AstNode: a kind from a fixed vocabulary of 33 and an
// ordered list of fields, each a key from a fixed vocabulary and an AstValue.
// Kinds and keys are interned as small enums so that a field lookup compares
// bytes, not texts; their names (`node_kind_name`, `field_key_name`) are the
// text form used by the JSON form, dumps and tools, which can also look
// them up by name.
//
// Invariants:
// - A tree is plainly owned: a node owns its fields, a List its elements, a
//   Node value its node. Copying an AstValue or AstNode copies the subtree.
// - A node's first two fields are `line` and `col` (Int, 1-based; columns
//   count code points). The rest follow `node_kind_fields` in that order,
//   which is part of the JSON form and of every dump.
// - Builders write each key once; lookup returns the first field with the
//   key. Nodes hold at most nine fields, so lookup is a scan comparing one
//   byte per field, with no index to build or keep in step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tovik {

// ORDER NodeKind: the name table in ast.cpp follows this order.
enum class NodeKind : uint8_t {
  Program, Assign, TargetList, ExprStmt, If, While, For, Loop, FuncDef, ClassDef, Return,
  Break, Continue, Pass, Raise, Try, ExceptHandler, Import, Name, Num, Str, List,
  Dict, Subscript, Slice, Attr, Call, UnaryOp, BinOp, BoolOp, Compare, Lambda, Comprehension,
};
inline constexpr size_t kNodeKindCount = 33;

// ORDER FieldKey: the name table in ast.cpp follows this order.
enum class FieldKey : uint8_t {
  Line, Col, Body, Target, Op, Value, Names, StarIndex, Expr, Branches, Orelse, Test, Iter,
  Times, Name, Params, Defaults, Annotations, ParamKind, Returns, Base, Handlers, Finalbody,
  Type, FromPython, FromLocal, Alias, Id, Elements, Keys, Values, Obj, Index, Start, Stop,
  Step, Attr, Func, Args, Keywords, Operand, Left, Right, Ops, Comparators, Kind, Elt, Key,
  Condition,
};
inline constexpr size_t kFieldKeyCount = 49;

std::string_view node_kind_name(NodeKind kind) noexcept;         // "Program", "Assign", ...
std::optional<NodeKind> node_kind_from_name(std::string_view name) noexcept;
std::string_view field_key_name(FieldKey key) noexcept;          // "line", "star_index", ...
std::optional<FieldKey> field_key_from_name(std::string_view name) noexcept;

// The fields of a kind after `line` and `col`, in order.
std::span<const FieldKey> node_kind_fields(NodeKind kind) noexcept;

struct AstNode;
class AstValue;
using AstList = std::vector<AstValue>;

// The value of a node field.
class AstValue {
 public:
  enum class Tag : uint8_t { Null, Bool, Int, BigInt, Float, Str, List, Node };  // variant order

  AstValue() noexcept = default;  // Null
  static AstValue null() noexcept { return AstValue(); }
  static AstValue boolean(bool b) { return AstValue(Rep(std::in_place_index<1>, b)); }
  static AstValue integer(int64_t v) { return AstValue(Rep(std::in_place_index<2>, v)); }
  static AstValue big_int(std::string digits) {
    return AstValue(Rep(std::in_place_index<3>, BigIntText{std::move(digits)}));
  }
  static AstValue floating(double v) { return AstValue(Rep(std::in_place_index<4>, v)); }
  static AstValue str(std::string s) { return AstValue(Rep(std::in_place_index<5>, std::move(s))); }
  static AstValue list(AstList items = {}) { return AstValue(Rep(std::in_place_index<6>, std::move(items))); }
  static AstValue node(AstNode n);

  AstValue(const AstValue& other);
  AstValue(AstValue&& other) noexcept;
  AstValue& operator=(const AstValue& other);
  AstValue& operator=(AstValue&& other) noexcept;
  ~AstValue();

  Tag tag() const noexcept { return static_cast<Tag>(rep_.index()); }
  bool is_null() const noexcept { return tag() == Tag::Null; }
  bool is_bool() const noexcept { return tag() == Tag::Bool; }
  bool is_int() const noexcept { return tag() == Tag::Int; }
  bool is_big_int() const noexcept { return tag() == Tag::BigInt; }
  bool is_float() const noexcept { return tag() == Tag::Float; }
  bool is_str() const noexcept { return tag() == Tag::Str; }
  bool is_list() const noexcept { return tag() == Tag::List; }
  bool is_node() const noexcept { return tag() == Tag::Node; }

  // Unchecked: the tag must match.
  bool as_bool() const noexcept { return *std::get_if<1>(&rep_); }
  int64_t as_int() const noexcept { return *std::get_if<2>(&rep_); }
  const std::string& as_big_int() const noexcept { return std::get_if<3>(&rep_)->digits; }
  double as_float() const noexcept { return *std::get_if<4>(&rep_); }
  const std::string& as_str() const noexcept { return *std::get_if<5>(&rep_); }
  const AstList& as_list() const noexcept { return *std::get_if<6>(&rep_); }
  AstList& as_list() noexcept { return *std::get_if<6>(&rep_); }
  const AstNode& as_node() const noexcept { return **std::get_if<7>(&rep_); }
  AstNode& as_node() noexcept { return **std::get_if<7>(&rep_); }

  // Checked: nullptr when the tag differs.
  const std::string* str_if() const noexcept { return std::get_if<5>(&rep_); }
  const AstList* list_if() const noexcept { return std::get_if<6>(&rep_); }
  AstList* list_if() noexcept { return std::get_if<6>(&rep_); }
  const AstNode* node_if() const noexcept;
  AstNode* node_if() noexcept;

  // Structural equality (a Float compares by value, so NaN differs from itself).
  bool operator==(const AstValue& other) const;

 private:
  struct BigIntText {
    std::string digits;
    bool operator==(const BigIntText&) const = default;
  };
  using Rep = std::variant<std::monostate, bool, int64_t, BigIntText, double, std::string, AstList,
                           std::unique_ptr<AstNode>>;
  explicit AstValue(Rep rep) noexcept : rep_(std::move(rep)) {}
  Rep rep_;
};

struct AstField {
  FieldKey key;
  AstValue value;
  bool operator==(const AstField&) const = default;
};

struct AstNode {
  NodeKind kind = NodeKind::Program;
  std::vector<AstField> fields;  // `line`, `col`, then the kind's fields in order
  // Set only on the Name 超 that stands as the callee of a rewritten 超() call
  // inside a method; every other 超 is rejected after parsing.
  bool super_ok = false;

  bool operator==(const AstNode&) const = default;
};

inline AstValue AstValue::node(AstNode n) {
  return AstValue(Rep(std::in_place_index<7>, std::make_unique<AstNode>(std::move(n))));
}
inline AstValue::AstValue(AstValue&& other) noexcept = default;
inline AstValue& AstValue::operator=(AstValue&& other) noexcept = default;
inline AstValue::~AstValue() = default;
inline const AstNode* AstValue::node_if() const noexcept {
  auto* p = std::get_if<7>(&rep_);
  return p ? p->get() : nullptr;
}
inline AstNode* AstValue::node_if() noexcept {
  auto* p = std::get_if<7>(&rep_);
  return p ? p->get() : nullptr;
}

// ---- Node helpers -------------------------------------------------------

// A node with just `line` and `col`; `super_ok` false.
AstNode ast_node_new(NodeKind kind, uint32_t line, uint32_t col);

// A Node value: `line`, `col`, then the given fields in the given order
// (moved in). With no further fields it is the whole of Break, Continue, Pass.
AstValue ast_node_value(NodeKind kind, uint32_t line, uint32_t col, std::vector<AstField> fields);
// GCC 12 may warn falsely (-Wmaybe-uninitialized) about the moved fields in
// the vector's growth path here, which reserve makes unreachable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <class... Fields>
  requires(std::is_same_v<std::remove_cvref_t<Fields>, AstField> && ...)
AstValue ast_node_value(NodeKind kind, uint32_t line, uint32_t col, Fields&&... fields) {
  AstNode n;
  n.kind = kind;
  n.fields.reserve(2 + sizeof...(Fields));
  n.fields.push_back({FieldKey::Line, AstValue::integer(line)});
  n.fields.push_back({FieldKey::Col, AstValue::integer(col)});
  (n.fields.push_back(std::forward<Fields>(fields)), ...);
  return AstValue::node(std::move(n));
}
#pragma GCC diagnostic pop

// Appends a field after the existing ones (no check for an existing key).
AstNode& ast_node_push_field(AstNode& node, FieldKey key, AstValue value);

AstValue ast_node_into_value(AstNode node);
AstValue ast_str_value(std::string_view text);

// The value of the first field with the key, or nullptr.
const AstValue* ast_field_get(const AstNode& node, FieldKey key) noexcept;
AstValue* ast_field_get(AstNode& node, FieldKey key) noexcept;
const AstValue* ast_field_get(std::span<const AstField> fields, FieldKey key) noexcept;
// By key name, for tools that hold a key as text ("star_index").
const AstValue* ast_field_get(const AstNode& node, std::string_view key) noexcept;

// A node's position; a missing or non-Int field reads as 1.
uint32_t ast_node_line(const AstNode& node) noexcept;
uint32_t ast_node_col(const AstNode& node) noexcept;

// Attr at (line, col) with `obj` = the object value and `attr` = the name.
AstValue ast_attr_value(uint32_t line, uint32_t col, AstValue object, std::string_view attr);

// Call at (line, col) of the Name 集合 at the same position with the one
// argument and no keywords: how set displays and comprehensions are built.
AstValue ast_make_call_by_name(uint32_t line, uint32_t col, AstValue argument);

AstValue ast_value_clone(const AstValue& value);

// Appends to a List value; a value that is not a List is left unchanged.
void ast_list_push(AstValue& list, AstValue value);

}  // namespace tovik
