/*
 * Checks the text form of syntax trees, comparing whole strings so that indentation and line
 * breaks count. Trees are built by hand, without the parser, and go through print_ast_text, whose
 * second argument is the indent level at two spaces each. Single values go through ast_leaf_text,
 * whose spelling of constants, numbers and quoted text follows Python's.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cli/ast_text.h"

namespace tovik {
namespace {

// Nodes built field by field (line and col first, as the parser does).
AstValue node(NodeKind kind, std::vector<std::pair<FieldKey, AstValue>> fields) {
  // The position is the same for all nodes built here, since the printed text does not show it.
  AstNode n = ast_node_new(kind, 1, 1);
  // Push order matters: fields are printed in the order they were added.
  for (auto& [key, value] : fields) ast_node_push_field(n, key, std::move(value));
  return AstValue::node(std::move(n));
}

TEST(AstText, CallOfPrint) {
  AstList args;
  args.push_back(node(NodeKind::Num, {{FieldKey::Value, AstValue::integer(1)}}));
  AstValue call = node(NodeKind::Call, {{FieldKey::Func, node(NodeKind::Name, {{FieldKey::Id, AstValue::str("打印")}})},
                                        {FieldKey::Args, AstValue::list(std::move(args))},
                                        {FieldKey::Keywords, AstValue::list()}});
  AstList body;
  body.push_back(node(NodeKind::ExprStmt, {{FieldKey::Expr, std::move(call)}}));
  AstValue program = node(NodeKind::Program, {{FieldKey::Body, AstValue::list(std::move(body))}});
  // A child node opens on its field's line and closes at the field's indent. A list's items stand
  // at the same indent as the field name, not deeper, and an empty list in a field is written
  // list().
  EXPECT_EQ(print_ast_text(program, 0),
            "Program(\n"
            "  body:\n"
            "  ExprStmt(\n"
            "    expr: Call(\n"
            "      func: Name(\n"
            "        id: '打印'\n"
            "      )\n"
            "      args:\n"
            "      Num(\n"
            "        value: 1\n"
            "      )\n"
            "      keywords: list()\n"
            "    )\n"
            "  )\n"
            ")");
}

TEST(AstText, BareNodesListsAndSuperFlag) {
  EXPECT_EQ(print_ast_text(node(NodeKind::Pass, {}), 2), "    Pass()");
  AstNode super = ast_node_new(NodeKind::Name, 1, 1);
  ast_node_push_field(super, FieldKey::Id, AstValue::str("超"));
  super.super_ok = true;
  // The flag is printed after the fields and only when set. On a node without fields, as below, it
  // also forces the form over several lines.
  EXPECT_EQ(print_ast_text(AstValue::node(super), 0), "Name(\n  id: '超'\n  _super_ok: True\n)");
  AstNode only_flag = ast_node_new(NodeKind::Break, 1, 1);
  only_flag.super_ok = true;
  EXPECT_EQ(print_ast_text(AstValue::node(only_flag), 1), "  Break(\n    _super_ok: True\n  )");
  // An empty list printed on its own gives nothing, not even the indent.
  EXPECT_EQ(print_ast_text(AstValue::list(), 3), "");
  EXPECT_EQ(print_ast_text(AstValue::list({AstValue::integer(1), AstValue::null()}), 1), "  1\n  None");
}

TEST(AstText, Leaves) {
  struct Case {
    AstValue v;
    const char* want;
  };
  std::vector<Case> cases;
  cases.push_back({AstValue::null(), "None"});
  cases.push_back({AstValue::boolean(true), "True"});
  cases.push_back({AstValue::boolean(false), "False"});
  cases.push_back({AstValue::integer(-42), "-42"});
  cases.push_back({AstValue::big_int("123456789012345678901234567890"), "123456789012345678901234567890"});
  cases.push_back({AstValue::floating(2.0), "2.0"});
  cases.push_back({AstValue::floating(1e16), "1e+16"});
  // Double quotes are chosen only when the text has a single quote and no double one. With both,
  // single quotes stay and the inner one is escaped.
  cases.push_back({AstValue::str("it's"), "\"it's\""});
  cases.push_back({AstValue::str("it's \"x\""), "'it\\'s \"x\"'"});
  cases.push_back({AstValue::str("say \"hi\""), "'say \"hi\"'"});
  // Tab, newline, carriage return and backslash have short escapes; other control characters, 0x7F
  // included, become \x with two lowercase hex digits.
  cases.push_back({AstValue::str("a\tb\nc\rd\\e\x01\x7F"), "'a\\tb\\nc\\rd\\\\e\\x01\\x7f'"});
  cases.push_back({AstValue::str("中文"), "'中文'"});
  cases.push_back({AstValue::list(), ""});
  for (const Case& c : cases) EXPECT_EQ(ast_leaf_text(c.v), c.want) << c.want;
}

}  // namespace
}  // namespace tovik
