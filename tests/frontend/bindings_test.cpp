#include "frontend/ast/bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/parse/parse.h"

namespace tovik {
namespace {

AstNode parse(std::string_view source) {
  auto program = parse_source(source, "<测试>");
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
  return program.ok() ? program.take() : AstNode{};
}

std::string name_of(const AstNode* node) {
  if (!node) return "-";
  const AstValue* name = ast_field_get(*node, FieldKey::Name);
  return name && name->is_str() ? name->as_str() : "?";
}

// "label name line:col scope=S in=C" and " member" for a class member.
std::string describe(const Binding& b) {
  std::string text(binding_kind_label(b.kind));
  text.append(" ").append(b.name).append(" ");
  text.append(std::to_string(ast_node_line(*b.at))).append(":").append(std::to_string(ast_node_col(*b.at)));
  text.append(" scope=").append(name_of(b.scope)).append(" in=").append(name_of(b.container));
  if (b.class_member) text.append(" member");
  return text;
}

std::vector<std::string> bindings_of(std::string_view source) {
  AstNode program = parse(source);
  std::vector<std::string> out;
  for_each_binding(program, [&](const Binding& b) { out.push_back(describe(b)); });
  return out;
}

struct BindingCase {
  const char* name;
  const char* source;
  std::vector<std::string> bindings;
};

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
