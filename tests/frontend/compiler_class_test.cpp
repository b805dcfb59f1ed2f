// Class statements: the marker pair, the base, attribute values in hidden
// slots, methods left for BUILD_CLASS, attributes set afterwards.
#include <gtest/gtest.h>

#include "compiler_listing.h"

namespace tovik::testing {
namespace {

TEST(CompilerClasses, EmptyClass) {
  EXPECT_EQ(listing_of("类 甲:\n    :\n"),
            "0 LOAD_CONST 空\n"
            "1 POP_TOP\n"
            "2 LOAD_CONST 空\n"
            "3 POP_TOP\n"
            "4 LOAD_CONST \"甲\"\n"
            "5 BUILD_CLASS 0 0\n"
            "6 STORE_GLOBAL 甲\n"
            "7 HALT\n");
}

// Base first, then attribute values and methods in body order, the class,
// its attributes in body order, the name. A method default is evaluated
// while the body runs: it reads the class variable bound before it, from
// its slot.
TEST(CompilerClasses, BaseAttributesAndMethods) {
  BytecodeProgram p = compile_source(
      "类 甲 继承 乙:\n"
      "    x = 1\n"
      "    函数 f(自身, v=x):\n"
      "        返回 v\n"
      "    y = 2\n");
  EXPECT_EQ(listing(p),
            "0 LOAD_CONST 空\n"
            "1 POP_TOP\n"
            "2 LOAD_GLOBAL 乙\n"
            "3 LOAD_CONST 1\n"
            "4 STORE_FAST $tmp1\n"
            "5 LOAD_FAST $tmp1\n"
            "6 MAKE_FUNCTION 1 0 1\n"
            "7 LOAD_CONST 2\n"
            "8 STORE_FAST $tmp2\n"
            "9 LOAD_CONST \"甲\"\n"
            "10 BUILD_CLASS 1 1\n"
            "11 DUP_TOP\n"
            "12 LOAD_FAST $tmp1\n"
            "13 SET_ATTR x\n"
            "14 DUP_TOP\n"
            "15 LOAD_FAST $tmp2\n"
            "16 SET_ATTR y\n"
            "17 STORE_GLOBAL 甲\n"
            "18 HALT\n");
  EXPECT_EQ(p.codes[0].local_names, (std::vector<std::string>{"$tmp1", "$tmp2"}));
  EXPECT_EQ(p.codes[0].nlocals, 2u);
  EXPECT_EQ(p.codes[1].name, "f");
}

// A class inside a function: its slots belong to the function, its method
// takes the function's cell, and the class is stored as a local.
TEST(CompilerClasses, ClassInsideAFunction) {
  BytecodeProgram p = compile_source(
      "函数 外(k):\n"
      "    类 丙:\n"
      "        函数 m(自身):\n"
      "            返回 k + 计数\n"
      "        计数 = 0\n"
      "    返回 丙\n");
  EXPECT_EQ(listing(p, 1),
            "0 LOAD_CONST 空\n"
            "1 POP_TOP\n"
            "2 LOAD_CELL k\n"
            "3 MAKE_FUNCTION 2 1 0\n"
            "4 LOAD_CONST 0\n"
            "5 STORE_FAST $tmp1\n"
            "6 LOAD_CONST \"丙\"\n"
            "7 BUILD_CLASS 1 0\n"
            "8 DUP_TOP\n"
            "9 LOAD_FAST $tmp1\n"
            "10 SET_ATTR 计数\n"
            "11 STORE_FAST 丙\n"
            "12 LOAD_FAST 丙\n"
            "13 RETURN\n"
            "14 LOAD_CONST 空\n"
            "15 RETURN\n");
  EXPECT_EQ(listing(p, 2),
            "0 LOAD_DEREF k\n"
            "1 LOAD_GLOBAL 计数\n"
            "2 BIN_OP +\n"
            "3 RETURN\n"
            "4 LOAD_CONST 空\n"
            "5 RETURN\n");
}

// The body's expressions read the names it bound before them: from the
// slot of the name's latest value, a method's kept in a slot of its own
// when it is read; a name a conditional expression reads is a cell of the
// code around the class, the module's here, stored and loaded as one. A
// method reads the global, and a name read before the body binds it too.
TEST(CompilerClasses, BodyReadsItsOwnNames) {
  BytecodeProgram p = compile_source(
      "类 甲:\n"
      "    c = a\n"
      "    a = 1\n"
      "    b = 2 如果 a 否则 b\n"
      "    函数 f(自身):\n"
      "        返回 a\n"
      "    g = f\n"
      "    c = b\n");
  EXPECT_EQ(listing(p),
            "0 LOAD_CONST 空\n"
            "1 POP_TOP\n"
            "2 LOAD_GLOBAL a\n"
            "3 STORE_FAST $tmp1\n"
            "4 LOAD_CONST 1\n"
            "5 STORE_DEREF $甲.a\n"
            "6 LOAD_CELL $甲.a\n"
            "7 MAKE_FUNCTION 1 1 0\n"
            "8 CALL 0\n"
            "9 STORE_FAST $tmp2\n"
            "10 MAKE_FUNCTION 2 0 0\n"
            "11 DUP_TOP\n"
            "12 STORE_FAST $tmp3\n"
            "13 LOAD_FAST $tmp3\n"
            "14 STORE_FAST $tmp4\n"
            "15 LOAD_FAST $tmp2\n"
            "16 STORE_FAST $tmp5\n"
            "17 LOAD_CONST \"甲\"\n"
            "18 BUILD_CLASS 1 0\n"
            "19 DUP_TOP\n"
            "20 LOAD_FAST $tmp1\n"
            "21 SET_ATTR c\n"
            "22 DUP_TOP\n"
            "23 LOAD_DEREF $甲.a\n"
            "24 SET_ATTR a\n"
            "25 DUP_TOP\n"
            "26 LOAD_FAST $tmp2\n"
            "27 SET_ATTR b\n"
            "28 DUP_TOP\n"
            "29 LOAD_FAST $tmp4\n"
            "30 SET_ATTR g\n"
            "31 DUP_TOP\n"
            "32 LOAD_FAST $tmp5\n"
            "33 SET_ATTR c\n"
            "34 STORE_GLOBAL 甲\n"
            "35 HALT\n");
  EXPECT_EQ(p.codes[0].cellvars, (std::vector<std::string>{"$甲.a"}));
  EXPECT_EQ(listing(p, 1),
            "0 LOAD_DEREF $甲.a\n"
            "1 POP_JUMP_IF_FALSE 5\n"
            "2 LOAD_CONST 2\n"
            "3 RETURN\n"
            "4 JUMP 7\n"
            "5 LOAD_GLOBAL b\n"
            "6 RETURN\n"
            "7 LOAD_CONST 空\n"
            "8 RETURN\n");
  EXPECT_EQ(listing(p, 2),
            "0 LOAD_GLOBAL a\n"
            "1 RETURN\n"
            "2 LOAD_CONST 空\n"
            "3 RETURN\n");
}

// 枚举 arrives as a class with two methods and assignments after it.
TEST(CompilerClasses, EnumerationRewrite) {
  BytecodeProgram p = compile_source("枚举 色:\n    红\n");
  EXPECT_EQ(listing(p),
            "0 LOAD_CONST 空\n"
            "1 POP_TOP\n"
            "2 MAKE_FUNCTION 1 0 0\n"
            "3 MAKE_FUNCTION 2 0 0\n"
            "4 LOAD_CONST \"色\"\n"
            "5 BUILD_CLASS 2 0\n"
            "6 STORE_GLOBAL 色\n"
            "7 LOAD_GLOBAL 色\n"
            "8 LOAD_GLOBAL 色\n"
            "9 LOAD_CONST \"红\"\n"
            "10 LOAD_CONST 1\n"
            "11 CALL 2\n"
            "12 SET_ATTR 红\n"
            "13 LOAD_GLOBAL 色\n"
            "14 LOAD_GLOBAL 色\n"
            "15 GET_ATTR 红\n"
            "16 BUILD_LIST 1\n"
            "17 SET_ATTR 全部\n"
            "18 HALT\n");
  EXPECT_EQ(p.codes[1].name, "初始化");
  EXPECT_EQ(p.codes[2].name, "文本");
}

// Class bodies the parser refuses, built by hand: a compound assignment
// sets the plain value, an attribute target sets the attribute "", and
// other statements compile to nothing.
TEST(CompilerClasses, HandBuiltBodies) {
  auto name = [](const char* id) { return node(NodeKind::Name, 1, 1, {AstField{FieldKey::Id, AstValue::str(id)}}); };
  auto assign = [](AstValue target, const char* op, int64_t v) {
    return node(NodeKind::Assign, 2, 5,
                {AstField{FieldKey::Target, std::move(target)}, AstField{FieldKey::Op, AstValue::str(op)},
                 AstField{FieldKey::Value, node(NodeKind::Num, 2, 9, {AstField{FieldKey::Value, AstValue::integer(v)}})}});
  };
  AstList body;
  body.push_back(assign(name("x"), "+=", 1));
  body.push_back(assign(ast_attr_value(2, 5, name("o"), "a"), "=", 2));
  body.push_back(node(NodeKind::ExprStmt, 3, 5, {AstField{FieldKey::Expr, name("y")}}));
  AstList program_body;
  program_body.push_back(node(NodeKind::ClassDef, 1, 1,
                              {AstField{FieldKey::Name, AstValue::str("类甲")}, AstField{FieldKey::Base, AstValue::null()},
                               AstField{FieldKey::Body, AstValue::list(std::move(body))}}));
  AstNode program = ast_node_new(NodeKind::Program, 1, 1);
  ast_node_push_field(program, FieldKey::Body, AstValue::list(std::move(program_body)));
  BytecodeProgram p = compile_program(program, "手工.tvk");
  EXPECT_EQ(listing(p),
            "0 LOAD_CONST 空\n"
            "1 POP_TOP\n"
            "2 LOAD_CONST 1\n"
            "3 STORE_FAST $tmp1\n"
            "4 LOAD_CONST 2\n"
            "5 STORE_FAST $tmp2\n"
            "6 LOAD_CONST \"类甲\"\n"
            "7 BUILD_CLASS 0 0\n"
            "8 DUP_TOP\n"
            "9 LOAD_FAST $tmp1\n"
            "10 SET_ATTR x\n"
            "11 DUP_TOP\n"
            "12 LOAD_FAST $tmp2\n"
            "13 SET_ATTR \n"
            "14 STORE_GLOBAL 类甲\n"
            "15 HALT\n");
  // The attribute triples carry the Assign's position.
  EXPECT_EQ(p.codes[0].instrs[8].line, 2);
  EXPECT_EQ(p.codes[0].instrs[8].col, 5);
}

}  // namespace
}  // namespace tovik::testing
