/*
 * Tests the syntax tree's building blocks without running the parser. The vocabulary tests check
 * that kind and key names convert to text and back, and that field order is fixed. The node tests
 * build small trees with the ast_ helpers, often through binop, and read them back through
 * ast_field_get and the position getters. Together they pin the layout that readers of a tree
 * depend on: line and column come first, then the fields in pushed order, with deep copies and
 * equality that takes the kind of value into account.
 */
#include <gtest/gtest.h>

#include <set>

#include "frontend/ast/ast.h"

namespace tovik {
namespace {

// Walks the enum values from 0 up to the counts, so the casts rely on both enums being numbered
// without gaps. The sets catch two values sharing one name, which would also break the way back
// from name to value.
TEST(AstVocabulary, KindAndKeyNamesRoundTrip) {
  std::set<std::string_view> kinds, keys;
  for (size_t i = 0; i < kNodeKindCount; ++i) {
    auto kind = static_cast<NodeKind>(i);
    kinds.insert(node_kind_name(kind));
    EXPECT_EQ(node_kind_from_name(node_kind_name(kind)), kind);
  }
  for (size_t i = 0; i < kFieldKeyCount; ++i) {
    auto key = static_cast<FieldKey>(i);
    keys.insert(field_key_name(key));
    EXPECT_EQ(field_key_from_name(field_key_name(key)), key);
  }
  // The number of kinds is written out, so adding a node kind fails here until the number is
  // changed on purpose. The key count is compared with its own constant, so a new key only needs a
  // distinct name.
  EXPECT_EQ(kinds.size(), 33u);
  EXPECT_EQ(keys.size(), kFieldKeyCount);
  EXPECT_EQ(node_kind_name(NodeKind::ExceptHandler), "ExceptHandler");
  EXPECT_EQ(field_key_name(FieldKey::StarIndex), "star_index");
  EXPECT_EQ(field_key_name(FieldKey::FromPython), "from_python");
  // A text that names no kind or key gives an empty result. The match is exact: the enumerator's
  // spelling "Line" is refused, as key names are written like star_index.
  EXPECT_FALSE(node_kind_from_name("Set"));
  EXPECT_FALSE(field_key_from_name("Line"));
}

// Turns the declared field list of a kind into text, so that a mismatch prints readable names
// instead of enum numbers.
std::vector<std::string_view> field_names(NodeKind kind) {
  std::vector<std::string_view> out;
  for (FieldKey k : node_kind_fields(kind)) out.push_back(field_key_name(k));
  return out;
}

// The lists leave out line and col: Break has none listed here, yet a built Break node holds those
// two fields. Order is compared as well as content, so moving a field within a kind fails the
// test.
TEST(AstVocabulary, FieldOrderOfEachKind) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(field_names(NodeKind::FuncDef), (V{"name", "params", "body", "defaults", "annotations", "param_kind", "returns"}));
  EXPECT_EQ(field_names(NodeKind::Lambda), (V{"params", "body", "defaults", "annotations", "param_kind", "name"}));
  EXPECT_EQ(field_names(NodeKind::Comprehension), (V{"kind", "elt", "key", "value", "target", "iter", "condition"}));
  EXPECT_EQ(field_names(NodeKind::Import), (V{"name", "from_python", "from_local", "alias"}));
  EXPECT_EQ(field_names(NodeKind::Try), (V{"body", "handlers", "finalbody"}));
  EXPECT_EQ(field_names(NodeKind::ExceptHandler), (V{"type", "name", "body"}));
  EXPECT_EQ(field_names(NodeKind::Assign), (V{"target", "op", "value"}));
  EXPECT_EQ(field_names(NodeKind::If), (V{"branches", "orelse"}));
  EXPECT_TRUE(field_names(NodeKind::Break).empty());
  EXPECT_TRUE(field_names(NodeKind::Continue).empty());
  EXPECT_TRUE(field_names(NodeKind::Pass).empty());
}

AstValue binop(int64_t a, std::string_view op, int64_t b) {
  return ast_node_value(NodeKind::BinOp, 2, 5,
                        AstField{FieldKey::Left, ast_node_value(NodeKind::Num, 2, 3, AstField{FieldKey::Value, AstValue::integer(a)})},
                        AstField{FieldKey::Op, ast_str_value(op)},
                        AstField{FieldKey::Right, ast_node_value(NodeKind::Num, 2, 7, AstField{FieldKey::Value, AstValue::integer(b)})});
}

TEST(AstNodes, BuildersPutLineAndColFirst) {
  AstValue v = ast_node_value(NodeKind::Break, 4, 9);
  ASSERT_TRUE(v.is_node());
  const AstNode& n = v.as_node();
  EXPECT_EQ(n.kind, NodeKind::Break);
  ASSERT_EQ(n.fields.size(), 2u);
  EXPECT_EQ(n.fields[0].key, FieldKey::Line);
  EXPECT_EQ(n.fields[0].value.as_int(), 4);
  EXPECT_EQ(n.fields[1].key, FieldKey::Col);
  EXPECT_EQ(n.fields[1].value.as_int(), 9);
  EXPECT_FALSE(n.super_ok);

  // The other way to build: start with the two position fields and push the rest. One pushed Body
  // makes three fields in total.
  AstNode program = ast_node_new(NodeKind::Program, 1, 1);
  ast_node_push_field(program, FieldKey::Body, AstValue::list());
  // ast_field_get returns a pointer into the node, so the push changes the program's own list and
  // the next line sees one element.
  ast_list_push(*ast_field_get(program, FieldKey::Body), binop(1, "+", 2));
  EXPECT_EQ(ast_field_get(program, FieldKey::Body)->as_list().size(), 1u);
  AstValue pv = ast_node_into_value(std::move(program));
  EXPECT_EQ(pv.as_node().fields.size(), 3u);

  // The fields may also come as one vector instead of separate arguments.
  AstValue vec = ast_node_value(NodeKind::Name, 1, 2, std::vector<AstField>{{FieldKey::Id, ast_str_value("甲")}});
  EXPECT_EQ(ast_field_get(vec.as_node(), FieldKey::Id)->as_str(), "甲");
}

TEST(AstNodes, FieldLookup) {
  AstValue v = binop(1, "+", 2);
  const AstNode& n = v.as_node();
  // Comparing addresses shows that the lookup hands out the stored value and not a copy. Lookup by
  // key, by name and over a bare span of fields must agree.
  EXPECT_EQ(ast_field_get(n, FieldKey::Line), &n.fields[0].value);
  EXPECT_EQ(ast_field_get(n, FieldKey::Op)->as_str(), "+");
  EXPECT_EQ(ast_field_get(n, "right"), ast_field_get(n, FieldKey::Right));
  // A key the node lacks and a text that is no key at all both give a null pointer, so callers
  // must check before dereferencing.
  EXPECT_EQ(ast_field_get(n, FieldKey::Body), nullptr);
  EXPECT_EQ(ast_field_get(n, "nonsense"), nullptr);
  EXPECT_EQ(ast_field_get(std::span<const AstField>(n.fields), FieldKey::Left), &n.fields[2].value);

  // A node built in an unusual order is still found, first match wins.
  AstNode odd = ast_node_new(NodeKind::Assign, 1, 1);
  ast_node_push_field(odd, FieldKey::Value, AstValue::integer(1));
  ast_node_push_field(odd, FieldKey::Op, ast_str_value("="));
  ast_node_push_field(odd, FieldKey::Value, AstValue::integer(2));
  EXPECT_EQ(ast_field_get(odd, FieldKey::Value)->as_int(), 1);
  EXPECT_EQ(ast_field_get(odd, FieldKey::Op)->as_str(), "=");
}

TEST(AstNodes, PositionsReadAsOneWhenMissingOrNotInt) {
  AstValue v = binop(1, "+", 2);
  EXPECT_EQ(ast_node_line(v.as_node()), 2u);
  EXPECT_EQ(ast_node_col(v.as_node()), 5u);
  AstNode bare;
  bare.kind = NodeKind::Pass;
  EXPECT_EQ(ast_node_line(bare), 1u);
  AstNode text_pos;
  text_pos.kind = NodeKind::Pass;
  text_pos.fields.push_back({FieldKey::Line, ast_str_value("3")});
  text_pos.fields.push_back({FieldKey::Col, AstValue::integer(6)});
  EXPECT_EQ(ast_node_line(text_pos), 1u);
  EXPECT_EQ(ast_node_col(text_pos), 6u);
}

// The nested list and operator are changed in the copy, and the original must keep its two
// elements and its "+". A copy sharing children would fail on either check.
TEST(AstNodes, CopiesAreDeep) {
  AstValue original = ast_node_value(
      NodeKind::List, 1, 1, AstField{FieldKey::Elements, AstValue::list({binop(1, "+", 2), AstValue::big_int("99999999999999999999")})});
  AstValue copy = ast_value_clone(original);
  EXPECT_EQ(copy, original);
  AstList& elements = ast_field_get(copy.as_node(), FieldKey::Elements)->as_list();
  *ast_field_get(elements[0].as_node(), FieldKey::Op) = ast_str_value("-");
  elements.push_back(AstValue::boolean(false));
  EXPECT_NE(copy, original);
  const AstList& before = ast_field_get(original.as_node(), FieldKey::Elements)->as_list();
  EXPECT_EQ(before.size(), 2u);
  EXPECT_EQ(ast_field_get(before[0].as_node(), FieldKey::Op)->as_str(), "+");
  EXPECT_EQ(before[1].as_big_int(), "99999999999999999999");

  // Plain assignment must copy as deeply as ast_value_clone: the values are equal but the nodes
  // live at different addresses.
  AstValue assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  EXPECT_NE(&assigned.as_node(), &original.as_node());
}

// Equality looks at the tag before the content, so false differs from 0, and the big integer 123
// from the text "123", although the digits match. The _if getters give null for another kind of
// value.
TEST(AstNodes, ValueVariants) {
  EXPECT_EQ(AstValue().tag(), AstValue::Tag::Null);
  EXPECT_EQ(AstValue::boolean(false).tag(), AstValue::Tag::Bool);
  EXPECT_NE(AstValue::boolean(false), AstValue::integer(0));
  EXPECT_EQ(AstValue::floating(0.5).as_float(), 0.5);
  EXPECT_EQ(AstValue::big_int("123").tag(), AstValue::Tag::BigInt);
  EXPECT_NE(AstValue::big_int("123"), ast_str_value("123"));
  EXPECT_EQ(ast_str_value("x").str_if()->size(), 1u);
  EXPECT_EQ(AstValue::integer(1).str_if(), nullptr);
  EXPECT_EQ(AstValue::integer(1).node_if(), nullptr);

  // Pushing to something that is not a list leaves it unchanged and raises nothing.
  AstValue not_a_list = AstValue::integer(3);
  ast_list_push(not_a_list, AstValue::integer(4));
  EXPECT_EQ(not_a_list, AstValue::integer(3));
}

TEST(AstNodes, AttrAndSetCallHelpers) {
  AstValue obj = ast_node_value(NodeKind::Name, 3, 1, AstField{FieldKey::Id, ast_str_value("甲")});
  AstValue attr = ast_attr_value(3, 2, obj, "长度");
  const AstNode& a = attr.as_node();
  EXPECT_EQ(a.kind, NodeKind::Attr);
  EXPECT_EQ(ast_node_col(a), 2u);
  EXPECT_EQ(*ast_field_get(a, FieldKey::Obj), obj);
  EXPECT_EQ(ast_field_get(a, FieldKey::Attr)->as_str(), "长度");

  // Builds a call of the name 集合 with the value as the single item of its argument list. The name
  // takes the position of the call, and Keywords is present even when empty, which makes five
  // fields with line and column.
  AstValue call = ast_make_call_by_name(5, 7, AstValue::integer(1));
  const AstNode& c = call.as_node();
  EXPECT_EQ(c.kind, NodeKind::Call);
  ASSERT_EQ(c.fields.size(), 5u);
  const AstNode& func = ast_field_get(c, FieldKey::Func)->as_node();
  EXPECT_EQ(func.kind, NodeKind::Name);
  EXPECT_EQ(ast_node_line(func), 5u);
  EXPECT_EQ(ast_node_col(func), 7u);
  EXPECT_EQ(ast_field_get(func, FieldKey::Id)->as_str(), "集合");
  EXPECT_EQ(ast_field_get(c, FieldKey::Args)->as_list(), AstList{AstValue::integer(1)});
  EXPECT_TRUE(ast_field_get(c, FieldKey::Keywords)->as_list().empty());
  EXPECT_EQ(c.fields[2].key, FieldKey::Func);
  EXPECT_EQ(c.fields[3].key, FieldKey::Args);
  EXPECT_EQ(c.fields[4].key, FieldKey::Keywords);
}

}  // namespace
}  // namespace tovik
