/*
 * Tests the walks that report where names are bound and where they are read. Source text is
 * parsed, a walk calls back for each binding or read, and the callback turns it into a line of
 * text that is compared with a table. Order is part of the expectation, so the tables also fix the
 * order in which the walk visits a function's body, its defaults and a class's items.
 */
#include "frontend/ast/name_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/parse/parse.h"

namespace tovik {
namespace {

// A syntax error is recorded as a test failure but does not stop the test. The walk then gets an
// empty node, and the missing lines show up as a second failure.
AstNode parse(std::string_view source) {
  auto program = parse_source(source, "<测试>");
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
  return program.ok() ? program.take() : AstNode{};
}

// "-" stands for a null node, which is how the module level appears, and "?" for a node without a
// text name. Inline functions do carry a name, 匿名函数, so they show up in scopes.
std::string name_of(const AstNode* node) {
  if (!node) return "-";
  const AstValue* name = ast_field_get(*node, FieldKey::Name);
  return name && name->is_str() ? name->as_str() : "?";
}

// "label name line:col scope=S in=C" and " member" for a class member.
std::string describe(const Binding& b) {
  // The scope and container may be null, but b.at is dereferenced directly and must point to a
  // node.
  std::string text(binding_kind_label(b.kind));
  text.append(" ").append(b.name).append(" ");
  text.append(std::to_string(ast_node_line(*b.at))).append(":").append(std::to_string(ast_node_col(*b.at)));
  text.append(" scope=").append(name_of(b.scope)).append(" in=").append(name_of(b.container));
  if (b.class_member) text.append(" member");
  return text;
}

// A binding refers to nodes of the local tree, so it is turned into text inside the callback,
// while that tree is still alive.
std::vector<std::string> bindings_of(std::string_view source) {
  AstNode program = parse(source);
  std::vector<std::string> out;
  for_each_binding(program, [&](const Binding& b) { out.push_back(describe(b)); });
  return out;
}

// Used by both table tests: the last member holds the expected binding lines in one and the
// expected read lines in the other.
struct BindingCase {
  const char* name;
  const char* source;
  std::vector<std::string> bindings;
};

// Scope and container differ inside a class: 长度 has the module as scope and 点 as container, and is
// a member. Parameters are reported at their function's position, so p and q both say 9:1. Columns
// count characters, not bytes: in "遍历 i 在 [j 遍历 j" the second j is at column 14. The parameter r
// of the default comes after y, as the body of f is walked first.
TEST(Bindings, KindsScopesAndContainersInWalkOrder) {
  const BindingCase cases[] = {
      {"every kind, each in the scope that holds it; a function's body comes before its defaults",
       "导入 数学 为 数\n"
       "x = 1\n"
       "遍历 i 在 [j 遍历 j 在 范围(2)]：\n"
       "    打印(i)\n"
       "尝试：\n"
       "    打印(1)\n"
       "捕获 值错误 为 e：\n"
       "    打印(e)\n"
       "函数 f(p, q=函数(r)：r)：\n"
       "    y = p\n"
       "类 点：\n"
       "    长度 = 1\n"
       "    函数 文本(自身)：\n"
       "        返回 [k 遍历 k 在 自身]\n",
       {"导入名 数 1:1 scope=- in=-", "变量 x 2:1 scope=- in=-", "循环变量 i 3:4 scope=- in=-",
        "推导式变量 j 3:14 scope=- in=-", "捕获名 e 7:1 scope=- in=-", "函数名 f 9:1 scope=- in=-",
        "形参 p 9:1 scope=f in=f", "形参 q 9:1 scope=f in=f", "变量 y 10:5 scope=f in=f",
        "形参 r 9:11 scope=匿名函数 in=匿名函数", "类名 点 11:1 scope=- in=-", "变量 长度 12:5 scope=- in=点 member",
        "函数名 文本 13:5 scope=- in=点 member", "形参 自身 13:5 scope=文本 in=文本",
        "推导式变量 k 14:18 scope=文本 in=文本"}},
      {"a compound assignment binds; attribute and subscript targets do not",
       "x = [1]\nx += [2]\nx.y = 2\nx[0] = 3\n", {"变量 x 1:1 scope=- in=-", "变量 x 2:1 scope=- in=-"}},
      {"an unpacking loop binds its hidden item, then each name",
       "遍历 a, b 在 [[1, 2]]：\n    打印(a)\n",
       {"循环变量 __遍历项_1_1__ 1:1 scope=- in=-", "变量 a 1:4 scope=- in=-", "变量 b 1:7 scope=- in=-"}},
      {"an import without alias binds the module; a catch without a name binds nothing",
       "导入 数学\n尝试：\n    打印(1)\n捕获 值错误：\n    打印(2)\n", {"导入名 数学 1:1 scope=- in=-"}},
      {"a class in a function: its name is the function's, its items are members",
       "函数 f()：\n    类 C：\n        v = 1\n    返回 C\n",
       {"函数名 f 1:1 scope=- in=-", "类名 C 2:5 scope=f in=f", "变量 v 3:9 scope=f in=C member"}},
      {"a conditional expression is an inline function, and a comprehension in it is its own",
       "x = [i 遍历 i 在 [1]] 如果 真 否则 空\n",
       {"变量 x 1:1 scope=- in=-", "推导式变量 i 1:11 scope=匿名函数 in=-"}},
  };
  for (const BindingCase& c : cases) EXPECT_EQ(bindings_of(c.source), c.bindings) << c.name;
}

// "name line:col scope=S" and " class=C" for a read a class body takes
// from its own names.
std::vector<std::string> reads_of(std::string_view source) {
  AstNode program = parse(source);
  std::vector<std::string> out;
  // The walk takes three callbacks, for nodes, bindings and reads. The first two are left empty
  // here, so the result holds reads alone.
  for_each_name_in<AstBindingView>(
      program, [](const AstNode&, const AstNode*) {}, [](const Binding&) {},
      [&](const NameRead& r) {
        std::string text(r.name);
        text.append(" ").append(std::to_string(ast_node_line(*r.at))).append(":");
        text.append(std::to_string(ast_node_col(*r.at))).append(" scope=").append(name_of(r.scope));
        // own_class is set if the read gets its value from a name the enclosing class body has
        // already bound; otherwise it is null and nothing is added.
        if (r.own_class) text.append(" class=").append(name_of(r.own_class));
        out.push_back(text);
      });
  return out;
}

// In the second case x at 2:9 has no class, because 甲 binds x one line later, while x at 4:9 has
// one. The method's body read at 6:12 comes before its default at 5:16, and the default does see
// the class. In a conditional expression the condition at 3:14 is read before the result at 3:9.
// In the comprehension case the iterable at 3:23 is still the class's x, but the element at 3:10
// and the condition at 3:28 mean the loop variable.
TEST(Bindings, ReadsAndTheClassBodysOwnNames) {
  const BindingCase cases[] = {
      {"targets bind and are no reads (an unpacking loop reads its hidden item); a compound assignment's "
       "target is read; a base is read",
       "x = 1\nx += y\n遍历 a, b 在 c：\n    d[a] = b\n类 点 继承 基：\n    :\n",
       {"x 2:1 scope=-", "y 2:6 scope=-", "c 3:11 scope=-", "__遍历项_3_1__ 3:1 scope=-", "d 4:5 scope=-", "a 4:7 scope=-", "b 4:12 scope=-",
        "基 5:1 scope=-"}},
      {"a class body reads what it bound before, not what it binds later; a method reads around",
       "类 甲：\n    y = x\n    x = 1\n    z = x + y\n    函数 f(自身, d=x)：\n        返回 x\n    g = f\n",
       {"x 2:9 scope=-", "x 4:9 scope=- class=甲", "y 4:13 scope=- class=甲", "x 6:12 scope=f",
        "x 5:16 scope=- class=甲", "f 7:9 scope=- class=甲"}},
      {"a conditional expression's function reads the class's names; an inline function does not, its default does",
       "类 甲：\n    x = 1\n    y = x 如果 x 否则 0\n    z = 函数(a=x)：a + x\n",
       {"x 3:14 scope=匿名函数 class=甲", "x 3:9 scope=匿名函数 class=甲", "a 4:17 scope=匿名函数",
        "x 4:21 scope=匿名函数", "x 4:14 scope=- class=甲"}},
      {"a comprehension's variable hides the class's name past the iterable",
       "类 甲：\n    x = [1]\n    y = [x + z 遍历 x 在 x 如果 x]\n    z = 1\n",
       {"x 3:10 scope=-", "z 3:14 scope=-", "x 3:23 scope=- class=甲", "x 3:28 scope=-"}},
      {"a class in a function reads its own names as the function runs it",
       "函数 f(x)：\n    类 甲：\n        x = x\n        y = x\n",
       {"x 3:13 scope=f", "x 4:13 scope=f class=甲"}},
  };
  for (const BindingCase& c : cases) EXPECT_EQ(reads_of(c.source), c.bindings) << c.name;
}

// for_each_node_binding does not descend: the definition gives its name and two parameters, and c
// from its body is absent.
TEST(Bindings, ANodeAloneGivesOnlyItsOwnBindings) {
  AstNode program = parse("函数 f(a, b)：\n    c = a\n");
  const AstNode& def = ast_field_get(program, FieldKey::Body)->as_list().at(0).as_node();
  std::vector<std::string> own;
  for_each_node_binding(def, [&](const Binding& b) { own.push_back(describe(b)); });
  EXPECT_EQ(own, (std::vector<std::string>{"函数名 f 1:1 scope=- in=-", "形参 a 1:1 scope=f in=f",
                                           "形参 b 1:1 scope=f in=f"}));

  // Started below the module, the walk counts the start as the module level.
  const AstNode& assign = ast_field_get(def, FieldKey::Body)->as_list().at(0).as_node();
  std::vector<std::string> inner;
  for_each_binding(assign, [&](const Binding& b) { inner.push_back(describe(b)); });
  EXPECT_EQ(inner, (std::vector<std::string>{"变量 c 2:5 scope=- in=-"}));
}

}  // namespace
}  // namespace tovik
