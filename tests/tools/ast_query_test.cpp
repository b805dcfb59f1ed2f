/*
 * Checks the AST query helpers by parsing short programs, or building nodes by hand, and comparing
 * what the walks collect with expected names. Most cases run a collector once per node inside a
 * preorder visit, so results build up in a set or vector declared outside the lambda. Some need
 * two walks: the first gathers a set of nodes, and the second takes that set as its exclusions.
 * Collected entries are pointers into the tree, so the parsed program must stay alive until they
 * have been read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/parse/parse.h"
#include "tools/ast_query.h"

namespace tovik {
namespace {

// A parse failure is recorded with its message, but the test goes on with an empty node, because
// take() may run only on a successful result.
AstNode parse(std::string_view source) {
  auto program = parse_source(source, "<测试>");
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
  return program.ok() ? program.take() : AstNode{};
}

// A node without a text Id appears as its kind in angle brackets, so an assignment gives
// "<Assign>" while a Name gives its own text. Input order is kept.
std::vector<std::string> ids(const std::vector<const AstNode*>& nodes) {
  std::vector<std::string> out;
  for (const AstNode* n : nodes) {
    const std::string* id = ast_field_text(*n, FieldKey::Id);
    if (id) {
      out.push_back(*id);
    } else {
      std::string kind = "<";
      kind.append(node_kind_name(n->kind)).append(">");
      out.push_back(std::move(kind));
    }
  }
  return out;
}

// Sorts the texts so that expectations don't depend on the set's iteration order. Copying into a
// vector first selects the other overload.
std::vector<std::string> ids(const NodeSet& set) {
  std::vector<const AstNode*> nodes(set.begin(), set.end());
  std::vector<std::string> out = ids(nodes);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> kinds_visited(const AstNode& root) {
  std::vector<std::string> kinds;
  visit_ast_preorder(root, [&](const AstNode& n) { kinds.emplace_back(node_kind_name(n.kind)); });
  return kinds;
}

TEST(AstQuery, PreorderWalkStandsTargetListsForTheirNames) {
  AstNode program = parse("a, b = 1, 2\n");
  std::vector<std::string> kinds = kinds_visited(program);
  // The names take the list's place directly under Assign, in source order.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "TargetList"), 0);
  EXPECT_EQ(kinds[0], "Program");
  EXPECT_EQ(kinds[1], "Assign");
  EXPECT_EQ(kinds[2], "Name");
  EXPECT_EQ(kinds[3], "Name");

  NodeSet bound;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_binding_name_nodes(n, bound); });
  EXPECT_EQ(ids(bound), (std::vector<std::string>{"a", "b"}));
}

TEST(AstQuery, EmptyProgramVisitsOnlyItself) {
  AstNode program = parse("");
  EXPECT_EQ(kinds_visited(program), std::vector<std::string>{"Program"});
}

TEST(AstQuery, AttributeTargetsAreNoBindingsButTheirObjectIsCollected) {
  AstNode program = parse("x.y = 1\na.b.c()\n");
  NodeSet bound, objects;
  visit_ast_preorder(program, [&](const AstNode& n) {
    collect_binding_name_nodes(n, bound);
    collect_attr_object_names(n, objects);
  });
  EXPECT_TRUE(bound.empty());
  // For a.b.c() the chain is followed down to its innermost name, so a is collected but b and c
  // are not.
  EXPECT_EQ(ids(objects), (std::vector<std::string>{"a", "x"}));

  std::vector<const AstNode*> uses;
  // Passing the objects as exclusions leaves nothing, since x and a are the sole names in this
  // program.
  visit_ast_preorder(program, [&](const AstNode& n) { collect_name_uses(n, objects, uses); });
  EXPECT_TRUE(uses.empty());
}

TEST(AstQuery, NameUsesComeInPreorderWithoutTheExcluded) {
  AstNode program = parse("x = y + z\n打印(x, y)\n");
  NodeSet bound;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_binding_name_nodes(n, bound); });
  std::vector<const AstNode*> uses;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_name_uses(n, bound, uses); });
  // Exclusion is by node, not by text: the x being assigned is left out, yet the x passed to the
  // call is another node and is still listed.
  EXPECT_EQ(ids(uses), (std::vector<std::string>{"y", "z", "打印", "x", "y"}));
}

// Names are compared in the set's own order, which is sorted: the comprehension case expects n
// before y although y comes first in the source. An alias replaces the module's name, and an
// augmented assignment counts as a definition.
TEST(AstQuery, DefinedNames) {
  struct Case {
    const char* source;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"导入 数学 为 计算\n", {"计算"}},
      {"导入 数学\n", {"数学"}},
      {"尝试：\n    空\n捕获：\n    空\n", {}},
      {"尝试：\n    空\n捕获 值错误 为 e：\n    空\n", {"e"}},
      {"f = 函数(x)：x * 2\n", {"f", "x"}},
      {"函数 加(a, b)：\n    返回 a + b\n", {"a", "b", "加"}},
      {"类 狗：\n    腿 = 4\n", {"狗", "腿"}},
      {"遍历 i 在 范围(3)：\n    k, v = i, i\n", {"i", "k", "v"}},
      {"y = [n 遍历 n 在 范围(3)]\n", {"n", "y"}},
      {"x += 1\n", {"x"}},
  };
  for (const Case& c : cases) {
    AstNode program = parse(c.source);
    TextSet names;
    visit_ast_preorder(program, [&](const AstNode& n) { collect_defined_names(n, names); });
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.names) << c.source;
  }
}

TEST(AstQuery, PositionsReadMissingAndBadFieldsAsOne) {
  AstNode zero_line = ast_node_new(NodeKind::Name, 0, 7);
  EXPECT_EQ(ast_node_position(zero_line).line, 1u);
  EXPECT_EQ(ast_node_position(zero_line).col, 7u);

  AstNode no_col;
  no_col.kind = NodeKind::Name;
  no_col.fields.push_back({FieldKey::Line, AstValue::integer(3)});
  EXPECT_EQ(ast_node_position(no_col).line, 3u);
  EXPECT_EQ(ast_node_position(no_col).col, 1u);

  // The first Line field decides even when it holds text: the later integer 5 is not consulted, so
  // the line falls back to 1.
  AstNode text_first;
  text_first.kind = NodeKind::Name;
  text_first.fields.push_back({FieldKey::Line, AstValue::str("5")});
  text_first.fields.push_back({FieldKey::Line, AstValue::integer(5)});
  EXPECT_EQ(ast_node_position(text_first).line, 1u);
}

TEST(AstQuery, ChildrenFlattenListsAndTargetLists) {
  // A TargetList whose Names is a string instead of a list yields no children, not even the list
  // node itself.
  AstNode names_not_a_list = ast_node_new(NodeKind::TargetList, 1, 1);
  ast_node_push_field(names_not_a_list, FieldKey::Names, AstValue::str("a"));
  std::vector<const AstNode*> children;
  collect_ast_children(ast_node_into_value(names_not_a_list), children);
  EXPECT_TRUE(children.empty());

  AstList inner;
  inner.push_back(ast_node_value(NodeKind::Name, 1, 1, AstField{FieldKey::Id, AstValue::str("a")}));
  AstList outer;
  outer.push_back(AstValue::list(std::move(inner)));
  outer.push_back(AstValue::str("not a node"));
  outer.push_back(ast_node_value(NodeKind::Name, 1, 3, AstField{FieldKey::Id, AstValue::str("b")}));
  // Held in a named variable because children keeps pointers into it that ids() reads afterwards.
  const AstValue outer_value = AstValue::list(std::move(outer));
  collect_ast_children(outer_value, children);
  EXPECT_EQ(ids(children), (std::vector<std::string>{"a", "b"}));

  AstList params;
  params.push_back(AstValue::str("x"));
  params.push_back(AstValue::integer(1));
  params.push_back(AstValue::str("y"));
  EXPECT_EQ(collect_ast_strings(AstValue::list(std::move(params))), (std::vector<std::string>{"x", "y"}));
}

// Parents still precede their children, but siblings come in reverse at each level: the assignment
// to b precedes the one to a, and each value precedes its target.
TEST(AstQuery, AllNodesComeLaterSiblingsFirst) {
  AstNode program = parse("a = 1\nb = 2\n");
  std::vector<std::string> names = ids(collect_all_nodes(program));
  EXPECT_EQ(names, (std::vector<std::string>{"<Program>", "<Assign>", "<Num>", "b", "<Assign>", "<Num>", "a"}));
}

// Splits the bound names by whether their node lies in a nested scope: y and z sit in the function
// and class bodies, x and g at module level. The lambda's parameter p appears in neither list, as
// it is not collected as a binding name node.
TEST(AstQuery, NestedScopeNodesLeaveTheModuleLevelOut) {
  AstNode program = parse("x = 1\n函数 f()：\n    y = 2\n类 C：\n    z = 3\ng = 函数(p)：p\n");
  NodeSet nested;
  collect_nested_scope_nodes(program, false, nested);
  NodeSet bound;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_binding_name_nodes(n, bound); });
  std::vector<std::string> inside, outside;
  for (const AstNode* n : bound) {
    (nested.contains(n) ? inside : outside).push_back(*ast_field_text(*n, FieldKey::Id));
  }
  std::sort(inside.begin(), inside.end());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(inside, (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(outside, (std::vector<std::string>{"g", "x"}));
  // The definition nodes themselves belong to the scope that contains them, here the module, so
  // just their contents may be in the nested set.
  for (const AstNode* n : collect_all_nodes(program)) {
    if (n->kind == NodeKind::FuncDef || n->kind == NodeKind::ClassDef) {
      EXPECT_FALSE(nested.contains(n));
    }
  }
}

}  // namespace
}  // namespace tovik
