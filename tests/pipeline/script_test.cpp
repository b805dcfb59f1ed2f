// The one road from source to document: every mode gets the same tree, the
// same document and the same errors, and no compiler failure escapes.
#include "pipeline/script.h"

#include <gtest/gtest.h>

#include "frontend/ast/ast.h"
#include "frontend/bytecode/serialize.h"
#include "frontend/compile/compiler.h"
#include "frontend/parse/parse.h"

namespace tovik {
namespace {

TEST(ScriptRoad, SourceToTreeAndDocument) {
  const std::string source = "甲 = 1 + 2\n打印(甲)\n";
  Result<CompiledScript> script = compile_script(source, "路.tvk");
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(script.value().tree.kind, NodeKind::Program);
  auto tree = parse_source(source, "路.tvk");
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(script.value().document, serialize_bytecode(compile_program(tree.value(), "路.tvk")));

  Result<CompiledScript> tree_only = compile_script(source, "路.tvk", ScriptStage::Tree);
  ASSERT_TRUE(tree_only.ok());
  EXPECT_EQ(tree_only.value().tree.kind, NodeKind::Program);
  EXPECT_EQ(tree_only.value().document, "");
}

TEST(ScriptRoad, SyntaxErrorsComeFromTheFrontend) {
  for (ScriptStage until : {ScriptStage::Tree, ScriptStage::Document}) {
    Result<CompiledScript> script = compile_script("如果 真\n    打印(1)\n", "坏.tvk", until);
    ASSERT_FALSE(script.ok());
    ASSERT_TRUE(script.error().code.has_value());
    EXPECT_EQ(script.error().code->substr(0, 3), "E02");
    EXPECT_EQ(script.error().line, 1u);
  }
}

// Only a tree the parser cannot make fails to compile; such a failure is the
// tool's internal error, never an exception.
TEST(ScriptRoad, InternalCompilerFailureIsTheInternalError) {
  // 1 <> 2: an operator no table has.
  AstValue odd = ast_node_value(NodeKind::BinOp, 1, 1, AstField{FieldKey::Left, AstValue::integer(1)},
                                AstField{FieldKey::Op, AstValue::str("<>")},
                                AstField{FieldKey::Right, AstValue::integer(2)});
  AstList body;
  body.push_back(ast_node_value(NodeKind::ExprStmt, 1, 1, AstField{FieldKey::Expr, std::move(odd)}));
  AstNode program = ast_node_new(NodeKind::Program, 1, 1);
  ast_node_push_field(program, FieldKey::Body, AstValue::list(std::move(body)));
  Result<std::string> document = compile_tree(program, "手写.tvk");
  ASSERT_FALSE(document.ok());
  EXPECT_EQ(document.error().kind, "运行期错误");
  EXPECT_EQ(document.error().code, "E2000");
  EXPECT_EQ(document.error().message, "编译器内部错误：二元运算符");
}

}  // namespace
}  // namespace tovik
