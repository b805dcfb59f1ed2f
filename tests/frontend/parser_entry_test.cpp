// The entry points: parse_source's program and error conversion,
// parse_single_expression with the JSON form, the text dump, and the depth
// limits that keep hostile input from exhausting the stack.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ast_compact.h"
#include "frontend/ast/ast_dump.h"
#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "frontend/parse/parser.h"

namespace tovik {
namespace {

// An empty source is a valid program: an empty body, placed at 1:1.
TEST(ParseSource, ProgramAndTokenizerErrors) {
  auto empty = parse_source("", "空.tvk");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().kind, NodeKind::Program);
  EXPECT_EQ(ast_node_line(empty.value()), 1u);
  EXPECT_EQ(ast_node_col(empty.value()), 1u);
  EXPECT_TRUE(ast_field_get(empty.value(), FieldKey::Body)->as_list().empty());

  // A lexical error arrives converted: code, position, span and hint kept.
  auto glued = parse_source("\n如果甲", "x");
  ASSERT_FALSE(glued);
  EXPECT_EQ(glued.error().code(), "E0106");
  EXPECT_EQ(glued.error().line, 2u);
  EXPECT_EQ(glued.error().span, std::make_optional(std::make_pair(1u, 2u)));
  EXPECT_TRUE(glued.error().hint);
  EXPECT_FALSE(glued.error().fix);
}

// The node of a binary operation sits at its operator, so "1 + 2" has column 3, not 1. One
// trailing newline is accepted; a further token is not.
TEST(ParseSingleExpression, JsonFormAndErrors) {
  auto sum = parse_single_expression("1 + 2");
  ASSERT_TRUE(sum);
  const Json& j = sum.value();
  ASSERT_TRUE(j.is_obj());
  EXPECT_EQ(j.find("类型")->as_str(), "BinOp");
  EXPECT_EQ(j.find("op")->as_str(), "+");
  EXPECT_EQ(j.find("col")->as_int(), 3);
  EXPECT_EQ(j.find("left")->find("value")->as_int(), 1);
  EXPECT_EQ(j.find("right")->find("类型")->as_str(), "Num");

  EXPECT_TRUE(parse_single_expression("1 + 2\n"));

  auto trailing = parse_single_expression("1 + 2 3");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().code(), "E0201");
  EXPECT_EQ(trailing.error().message, "「查看」后面只能写一个表达式");
  EXPECT_EQ(trailing.error().hint, "例如：查看 单价 * 数量 —— 想看多句话请改脚本后重新跑一次");
  EXPECT_EQ(trailing.error().col, 7u);
  // The leftover 3 is a single character, so its span starts and ends at column 7.
  EXPECT_EQ(trailing.error().span, std::make_optional(std::make_pair(7u, 7u)));

  auto statement = parse_single_expression("甲 = 1");
  ASSERT_FALSE(statement);
  EXPECT_EQ(statement.error().message, "「查看」后面只能写一个表达式");
  // Errors inside the expression keep their own codes; the general 「查看」 message is for input that
  // goes on after a complete expression.
  EXPECT_EQ(parse_single_expression("(1").error().code(), "E0205");
  EXPECT_EQ(parse_single_expression("'a").error().code(), "E0104");
}

TEST(AstJson, Conversion) {
  // Every field under its key, 类型 for the kind, _super_ok only when set.
  auto program = parse_source("类 乙：\n    函数 f(自身)：\n        超()", "x");
  ASSERT_TRUE(program);
  Json j = ast_node_to_json(program.value());
  EXPECT_EQ(j.find("类型")->as_str(), "Program");
  // The path runs from the program to the class, its method, the statement and then the call.
  const Json& method = j.find("body")->as_arr()[0].find("body")->as_arr()[0];
  const Json& call = *method.find("body")->as_arr()[0].find("expr");
  // The flag sits on the name node 超 and not on the call around it, which is why the call itself
  // must have no such key.
  EXPECT_EQ(call.find("func")->find("_super_ok")->as_bool(), true);
  // The source writes 超() without arguments, yet the tree has them: the second is the name of the
  // enclosing class.
  EXPECT_EQ(call.find("args")->as_arr()[1].find("value")->as_str(), "乙");
  EXPECT_EQ(call.find("_super_ok"), nullptr);
  EXPECT_TRUE(method.find("returns")->is_null());
  // The parameter list and defaults run in parallel: 自身 has no default but still takes up one
  // entry.
  EXPECT_EQ(method.find("defaults")->as_arr().size(), 1u);
  // Keys in sorted order.
  const auto members = call.as_obj();
  // Strictly less also rules out duplicate keys.
  for (size_t i = 1; i < members.size(); ++i) EXPECT_LT(members[i - 1].key.view(), members[i].key.view());

  const __int128 big = static_cast<__int128>(1) << 100;
  // Big integers arrive as decimal text and become JSON integers as long as they fit signed 128
  // bits; this text is 2 to the 100th.
  EXPECT_EQ(json_field_value_to_json(AstValue::big_int("1267650600228229401496703205376")).as_int(), big);
  // The lowest value, minus 2 to the 127th, must convert although its magnitude has no positive
  // counterpart. The expected value is shifted as unsigned because the signed shift would
  // overflow.
  EXPECT_EQ(json_field_value_to_json(AstValue::big_int("-170141183460469231731687303715884105728")).as_int(),
            static_cast<__int128>(static_cast<unsigned __int128>(1) << 127));
  EXPECT_EQ(json_field_value_to_json(AstValue::big_int("+12")).as_int(), 12);
  // Text that is one past the maximum, or no number at all, is handed on unchanged as a string
  // instead of being cut or rejected.
  for (const char* text : {"170141183460469231731687303715884105728", "", "-", "12a"})
    EXPECT_EQ(json_field_value_to_json(AstValue::big_int(text)).as_str(), text);
  EXPECT_TRUE(json_field_value_to_json(AstValue::boolean(false)).is_bool());
  EXPECT_EQ(json_field_value_to_json(AstValue::floating(2.5)).as_float(), 2.5);
  EXPECT_TRUE(json_field_value_to_json(AstValue()).is_null());
}

// A float literal past the doubles is an infinity that the tree document
// keeps (as a number that reads back as it), where JSON has no spelling.
TEST(AstJson, TheTreeDocumentKeepsEveryFloatLiteral) {
  auto program = parse_source("打印(1e400, 1e-400, 2.5, 1.7976931348623157e308)", "x");
  ASSERT_TRUE(program);
  const std::string text = ast_tree_document(program.value());
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  JsonParseResult back = parse_json(text);
  ASSERT_TRUE(back.ok()) << back.error();
  const Json& args = *back.value().find("body")->as_arr()[0].find("expr")->find("args");
  std::vector<double> values;
  // Infinity has to come back through as_float like the finite values. The largest double is in
  // the list to show that it is not pushed over to infinity.
  for (const Json& arg : args.as_arr()) values.push_back(arg.find("value")->as_float());
  EXPECT_EQ(values, (std::vector<double>{std::numeric_limits<double>::infinity(), 0.0, 2.5,
                                         std::numeric_limits<double>::max()}));
}

TEST(AstDump, TextForm) {
  auto program = parse_source("打印(1)", "x");
  ASSERT_TRUE(program);
  // A list's elements stand at the same indent as its field name, so ExprStmt lines up with body:.
  // An empty list field is spelled list() on the same line.
  EXPECT_EQ(print_ast_text(program.value(), 0),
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
  // Nested lists print their elements at the list's own depth; an empty
  // inner list prints nothing; a marked 超 adds its flag line.
  auto cls = parse_source("类 乙：\n    函数 f(自身)：\n        如果 真：\n            超()", "x");
  ASSERT_TRUE(cls);
  const std::string text = print_ast_text(cls.value(), 0);
  // A branch's condition and its body follow each other directly, without a line for the pair that
  // holds them.
  EXPECT_NE(text.find("        branches:\n        Num(\n          value: True\n        )\n        ExprStmt("), std::string::npos) << text;
  EXPECT_NE(text.find("            func: Name(\n              id: '超'\n              _super_ok: True\n            )"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("        orelse: None\n"), std::string::npos) << text;

  // The second argument is the starting depth, at two blanks a level.
  EXPECT_EQ(print_ast_text(ast_node_value(NodeKind::Break, 1, 1), 1), "  Break()");
  // Quoting follows Python's repr: single quotes by default, double quotes when the text has an
  // apostrophe but no double quote, and an escaped apostrophe when it has both.
  EXPECT_EQ(ast_leaf_text(AstValue::str("it's")), "\"it's\"");
  EXPECT_EQ(ast_leaf_text(AstValue::str("it's \"x\"")), "'it\\'s \"x\"'");
  EXPECT_EQ(ast_leaf_text(AstValue::str("\t\n\r\\\x01\x7f中")), "'\\t\\n\\r\\\\\\x01\\x7f中'");
  EXPECT_EQ(ast_leaf_text(AstValue::floating(2.0)), "2.0");
  // Floats are spelled as in Python too: 2.0 keeps its fraction, and 1e16 switches to exponent
  // form.
  EXPECT_EQ(ast_leaf_text(AstValue::floating(1e16)), "1e+16");
  EXPECT_EQ(ast_leaf_text(AstValue::big_int("99999999999999999999")), "99999999999999999999");
  EXPECT_EQ(ast_leaf_text(AstValue::integer(-3)), "-3");
  EXPECT_EQ(ast_leaf_text(AstValue()), "None");
  EXPECT_EQ(ast_leaf_text(AstValue::boolean(true)), "True");
  EXPECT_EQ(ast_leaf_text(AstValue::list()), "");
}

// Deep nesting ends in a diagnostic; trees stay shallow enough for every
// recursive consumer (the destructor of a rejected half-tree included).
TEST(ParserLimits, DeepNestingIsADiagnostic) {
  // Code E0201 alone would also fit an ordinary syntax error, so the message must contain 层 as
  // well. Only the first 40 characters of the source are printed, since these inputs run to many
  // thousands.
  auto rejected = [](const std::string& source) {
    auto r = parse_source(source, "x");
    EXPECT_FALSE(r) << source.substr(0, 40);
    if (!r) {
      EXPECT_EQ(r.error().code(), "E0201");
      EXPECT_TRUE(r.error().message.find("层") != std::string::npos) << r.error().message;
    }
  };
  const size_t brackets = 100000;
  rejected("x = " + std::string(brackets, '(') + "1" + std::string(brackets, ')'));
  rejected("x = " + std::string(brackets, '[') + std::string(brackets, ']'));
  // These braces are never closed, so the depth limit has to strike before the end of input;
  // otherwise the code would be E0205.
  rejected("x = " + std::string(brackets, '{'));
  const size_t n = 20000;
  rejected("x = " + std::string(n, '-') + "1");
  std::string nots;
  for (size_t i = 0; i < n; ++i) nots += "非 ";
  rejected("x = " + nots + "1");
  // Operators, attribute access and calls nest one level per step without any bracket, so long
  // flat-looking chains have to be limited too.
  std::string chain = "x = 1";
  for (size_t i = 0; i < n; ++i) chain += " + 1";
  rejected(chain);
  std::string power = "x = 1";
  for (size_t i = 0; i < n; ++i) power += "**1";
  rejected(power);
  std::string attrs = "x = a";
  for (size_t i = 0; i < n; ++i) attrs += ".b";
  rejected(attrs);
  std::string calls = "x = f";
  for (size_t i = 0; i < n; ++i) calls += "()";
  rejected(calls);
  std::string conditional = "x = 1";
  for (size_t i = 0; i < 5000; ++i) conditional += " 如果 c 否则 1";
  rejected(conditional);
  std::string lambdas = "x = ";
  for (size_t i = 0; i < 5000; ++i) lambdas += "函数()：";
  rejected(lambdas + "1");
  // The parts of one interpolated string stand side by side in the source, yet 3000 of them are
  // refused as too deep as well.
  std::string fstring = "x = `";
  for (size_t i = 0; i < 3000; ++i) fstring += "{a}";
  rejected(fstring + "`");
  // Level i is indented by 4 * i blanks and the final 中断 gives the innermost block its body, so
  // depth is the only thing wrong here.
  std::string blocks;
  for (size_t i = 0; i < 300; ++i) blocks += std::string(4 * i, ' ') + "如果 真：\n";
  rejected(blocks + std::string(4 * 300, ' ') + "中断\n");

  // Real programs stay well inside the limits.
  std::string fine = "x = " + std::string(100, '(') + "1" + std::string(100, ')') + "\ny = 0";
  for (size_t i = 0; i < 500; ++i) fine += " + 1";
  EXPECT_TRUE(parse_source(fine, "x"));
  std::string deep_blocks;
  for (size_t i = 0; i < 100; ++i) deep_blocks += std::string(4 * i, ' ') + "如果 真：\n";
  EXPECT_TRUE(parse_source(deep_blocks + std::string(400, ' ') + "中断\n", "x"));
}

}  // namespace
}  // namespace tovik
