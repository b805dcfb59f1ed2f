/*
 * Holds the syntax tree's name tables, the field list of each node kind, and the operations that
 * build, copy, compare and read nodes. A node is a kind plus a vector of key and value pairs, and
 * a value can own a further node or a list, so copying a value copies the whole subtree.
 * Construction goes through ast_node_new, which puts line and col first, and the other fields
 * follow in the order they are appended. Reading goes through one linear search shared by the
 * lookup functions. The tables are indexed by the enums' numeric values, so their order must match
 * the enum declarations exactly.
 */
#include "frontend/ast/ast.h"

#include <array>

namespace tovik {

namespace {

using K = FieldKey;

// ORDER NodeKind
constexpr std::array<std::string_view, kNodeKindCount> kKindNames = {
    "Program", "Assign", "TargetList", "ExprStmt", "If", "While", "For", "Loop", "FuncDef",
    "ClassDef", "Return", "Break", "Continue", "Pass", "Raise", "Try", "ExceptHandler", "Import",
    "Name", "Num", "Str", "List", "Dict", "Subscript", "Slice", "Attr", "Call", "UnaryOp",
    "BinOp", "BoolOp", "Compare", "Lambda", "Comprehension",
};

// ORDER FieldKey
constexpr std::array<std::string_view, kFieldKeyCount> kKeyNames = {
    "line", "col", "body", "target", "op", "value", "names", "star_index", "expr", "branches",
    "orelse", "test", "iter", "times", "name", "params", "defaults", "annotations", "param_kind",
    "returns", "base", "handlers", "finalbody", "type", "from_python", "from_local", "alias", "id",
    "elements", "keys", "values", "obj", "index", "start", "stop", "step", "attr", "func", "args",
    "keywords", "operand", "left", "right", "ops", "comparators", "kind", "elt", "key", "condition",
};

// The fields of each kind after line and col. ORDER NodeKind
constexpr K kProgram[] = {K::Body};
constexpr K kAssign[] = {K::Target, K::Op, K::Value};
constexpr K kTargetList[] = {K::Names, K::StarIndex};
constexpr K kExprStmt[] = {K::Expr};
constexpr K kIf[] = {K::Branches, K::Orelse};
constexpr K kWhile[] = {K::Test, K::Body};
constexpr K kFor[] = {K::Target, K::Iter, K::Body};
constexpr K kLoop[] = {K::Times, K::Body};
constexpr K kFuncDef[] = {K::Name, K::Params, K::Body, K::Defaults, K::Annotations, K::ParamKind, K::Returns};
constexpr K kClassDef[] = {K::Name, K::Base, K::Body};
constexpr K kReturn[] = {K::Value};
constexpr K kRaise[] = {K::Value};
constexpr K kTry[] = {K::Body, K::Handlers, K::Finalbody};
constexpr K kExceptHandler[] = {K::Type, K::Name, K::Body};
constexpr K kImport[] = {K::Name, K::FromPython, K::FromLocal, K::Alias};
constexpr K kName[] = {K::Id};
constexpr K kNum[] = {K::Value};
constexpr K kStr[] = {K::Value};
constexpr K kList[] = {K::Elements};
constexpr K kDict[] = {K::Keys, K::Values};
constexpr K kSubscript[] = {K::Obj, K::Index};
constexpr K kSlice[] = {K::Start, K::Stop, K::Step};
constexpr K kAttr[] = {K::Obj, K::Attr};
constexpr K kCall[] = {K::Func, K::Args, K::Keywords};
constexpr K kUnaryOp[] = {K::Op, K::Operand};
constexpr K kBinOp[] = {K::Left, K::Op, K::Right};
constexpr K kBoolOp[] = {K::Op, K::Values};
constexpr K kCompare[] = {K::Left, K::Ops, K::Comparators};
constexpr K kLambda[] = {K::Params, K::Body, K::Defaults, K::Annotations, K::ParamKind, K::Name};
constexpr K kComprehension[] = {K::Kind, K::Elt, K::Key, K::Value, K::Target, K::Iter, K::Condition};

// One entry per kind, found by position. The three empty spans are Break, Continue and Pass, which
// carry nothing beyond line and col; leaving one out would shift every later kind onto its
// neighbour's fields.
constexpr std::array<std::span<const K>, kNodeKindCount> kSchema = {
    kProgram, kAssign, kTargetList, kExprStmt, kIf, kWhile, kFor, kLoop, kFuncDef, kClassDef,
    kReturn, std::span<const K>(), std::span<const K>(), std::span<const K>(), kRaise, kTry,
    kExceptHandler, kImport, kName, kNum, kStr, kList, kDict, kSubscript, kSlice, kAttr, kCall,
    kUnaryOp, kBinOp, kBoolOp, kCompare, kLambda, kComprehension,
};

// Written as a template so that const and mutable callers each get a pointer of matching
// constness. The first field with the key wins, and the pointer leads into the node's vector, so
// appending a field may invalidate it.
template <class Fields>
auto* find_field(Fields& fields, FieldKey key) noexcept {
  for (auto& f : fields)
    if (f.key == key) return &f.value;
  // The cast gives both returns the same deduced type. Its operand is never evaluated, so
  // fields[0] is fine on an empty list.
  return static_cast<decltype(&fields[0].value)>(nullptr);
}

// Falls back to 1 when the field is absent, is not an integer or does not fit: 0, -3 and
// 4294967296 all give 1, while 12 gives 12.
uint32_t position_field(const AstNode& node, FieldKey key) noexcept {
  const AstValue* v = ast_field_get(node, key);
  if (!v || !v->is_int()) return 1;
  int64_t n = v->as_int();
  return n >= 1 && n <= UINT32_MAX ? static_cast<uint32_t>(n) : 1;
}

}  // namespace

std::string_view node_kind_name(NodeKind kind) noexcept { return kKindNames[static_cast<size_t>(kind)]; }

// Exact, case-sensitive match whose index becomes the enum value: "Assign" is found at 1 and
// "assign" gives nullopt.
std::optional<NodeKind> node_kind_from_name(std::string_view name) noexcept {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<NodeKind>(i);
  return std::nullopt;
}

std::string_view field_key_name(FieldKey key) noexcept { return kKeyNames[static_cast<size_t>(key)]; }

std::optional<FieldKey> field_key_from_name(std::string_view name) noexcept {
  for (size_t i = 0; i < kKeyNames.size(); ++i)
    if (kKeyNames[i] == name) return static_cast<FieldKey>(i);
  return std::nullopt;
}

std::span<const FieldKey> node_kind_fields(NodeKind kind) noexcept { return kSchema[static_cast<size_t>(kind)]; }

// ---- AstValue ------------------------------------------------------------

AstValue::AstValue(const AstValue& other) {
  // Alternative 7 is a unique_ptr, which cannot be copied, so a new node is made from the one it
  // points to. That copies the node's fields, which comes back here for nested nodes. The pointer
  // must not be null.
  if (const auto* node = std::get_if<7>(&other.rep_)) {
    rep_.emplace<7>(std::make_unique<AstNode>(**node));
  } else if (const auto* list = std::get_if<6>(&other.rep_)) {
    rep_.emplace<6>(*list);
  } else {
    std::visit(
        [this](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The visitor has to compile for every alternative, the unique_ptr included, so that one
          // is excluded at compile time; at run time the first branch has already handled it.
          if constexpr (!std::is_same_v<T, std::unique_ptr<AstNode>>) rep_ = v;
        },
        other.rep_);
  }
}

AstValue& AstValue::operator=(const AstValue& other) {
  // The copy is complete before the old contents are released, so a value can be assigned from a
  // part of its own subtree, and a copy that throws leaves the target unchanged.
  if (this != &other) *this = AstValue(other);
  return *this;
}

bool AstValue::operator==(const AstValue& other) const {
  if (rep_.index() != other.rep_.index()) return false;
  // Compares the nodes themselves; the variant's own comparison would compare the pointers'
  // addresses, making equal trees unequal.
  if (const auto* node = std::get_if<7>(&rep_)) return **node == **std::get_if<7>(&other.rep_);
  return rep_ == other.rep_;
}

// ---- Node helpers ----------------------------------------------------------

AstNode ast_node_new(NodeKind kind, uint32_t line, uint32_t col) {
  AstNode n;
  n.kind = kind;
  // The schema only sizes the allocation here, for example 2 + 3 slots for Assign; the caller
  // still has to append those fields.
  n.fields.reserve(2 + kSchema[static_cast<size_t>(kind)].size());
  n.fields.push_back({FieldKey::Line, AstValue::integer(line)});
  n.fields.push_back({FieldKey::Col, AstValue::integer(col)});
  return n;
}

AstValue ast_node_value(NodeKind kind, uint32_t line, uint32_t col, std::vector<AstField> fields) {
  AstNode n = ast_node_new(kind, line, col);
  n.fields.reserve(2 + fields.size());
  for (AstField& f : fields) n.fields.push_back(std::move(f));
  return AstValue::node(std::move(n));
}

// Appends without looking for an existing field of that key. Since lookups return the first match,
// a second one would stay hidden; change an existing value through the mutable ast_field_get.
// Returns the node so that calls can be chained.
AstNode& ast_node_push_field(AstNode& node, FieldKey key, AstValue value) {
  node.fields.push_back({key, std::move(value)});
  return node;
}

AstValue ast_node_into_value(AstNode node) { return AstValue::node(std::move(node)); }

AstValue ast_str_value(std::string_view text) { return AstValue::str(std::string(text)); }

const AstValue* ast_field_get(const AstNode& node, FieldKey key) noexcept {
  return find_field(node.fields, key);
}

AstValue* ast_field_get(AstNode& node, FieldKey key) noexcept { return find_field(node.fields, key); }

const AstValue* ast_field_get(std::span<const AstField> fields, FieldKey key) noexcept {
  return find_field(fields, key);
}

// An unknown key name and a field the node lacks both give null.
const AstValue* ast_field_get(const AstNode& node, std::string_view key) noexcept {
  std::optional<FieldKey> k = field_key_from_name(key);
  return k ? ast_field_get(node, *k) : nullptr;
}

uint32_t ast_node_line(const AstNode& node) noexcept { return position_field(node, FieldKey::Line); }
uint32_t ast_node_col(const AstNode& node) noexcept { return position_field(node, FieldKey::Col); }

AstValue ast_attr_value(uint32_t line, uint32_t col, AstValue object, std::string_view attr) {
  return ast_node_value(NodeKind::Attr, line, col, AstField{FieldKey::Obj, std::move(object)},
                        AstField{FieldKey::Attr, ast_str_value(attr)});
}

// The called name is always 集合, with the argument as its only positional one and an empty keyword
// list. The call and its name node share the given position.
AstValue ast_make_call_by_name(uint32_t line, uint32_t col, AstValue argument) {
  AstList args;
  args.push_back(std::move(argument));
  return ast_node_value(
      NodeKind::Call, line, col,
      AstField{FieldKey::Func, ast_node_value(NodeKind::Name, line, col, AstField{FieldKey::Id, ast_str_value("集合")})},
      AstField{FieldKey::Args, AstValue::list(std::move(args))}, AstField{FieldKey::Keywords, AstValue::list()});
}

AstValue ast_value_clone(const AstValue& value) { return AstValue(value); }

void ast_list_push(AstValue& list, AstValue value) {
  // When the value is not a list, nothing is appended and the item is dropped without a signal to
  // the caller.
  if (AstList* items = list.list_if()) items->push_back(std::move(value));
}

}  // namespace tovik
