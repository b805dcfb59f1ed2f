// Expression layouts, calls with keyword-name lists, LIST_APPEND, the pools
// and the internal failures of trees the parser cannot make.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "compiler_listing.h"

namespace tovik::testing {
namespace {

// The name becomes part of the test's name in GoogleTest, so it must be unique in the table and
// use only ASCII letters and digits.
struct ListingCase {
  const char* name;
  const char* source;
  const char* expected;  // of the module body
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ExpressionListing : public ::testing::TestWithParam<ListingCase> {};

// One table row is one test, so a wrong layout does not hide the others.
TEST_P(ExpressionListing, MatchesTheLayout) {
  const ListingCase& c = GetParam();
  EXPECT_EQ(listing_of(c.source), c.expected) << c.source;
}

// Jump operands are instruction indexes in the same code. An expression statement ends in
// STORE_LAST and an assignment in a store to its target. In the chained comparison a false first
// result jumps to 9, where ROT_TWO and POP_TOP drop the kept middle operand. The BUILD_SLICE
// operand is a set of bits for the parts present, 1 for start, 2 for stop and 4 for step: a[1:2]
// gives 3, a[::3] gives 4, a[:] gives 0 and a[1:] gives 1.
const ListingCase kExpressionCases[] = {
    // The result of 与 / 或 is always a truth value.
    {"AndChain", "a 与 b 与 c\n",
     "0 LOAD_GLOBAL a\n"
     "1 POP_JUMP_IF_FALSE 8\n"
     "2 LOAD_GLOBAL b\n"
     "3 POP_JUMP_IF_FALSE 8\n"
     "4 LOAD_GLOBAL c\n"
     "5 POP_JUMP_IF_FALSE 8\n"
     "6 LOAD_CONST 真\n"
     "7 JUMP 9\n"
     "8 LOAD_CONST 假\n"
     "9 STORE_LAST\n"
     "10 HALT\n"},
    {"Or", "a 或 b\n",
     "0 LOAD_GLOBAL a\n"
     "1 POP_JUMP_IF_TRUE 6\n"
     "2 LOAD_GLOBAL b\n"
     "3 POP_JUMP_IF_TRUE 6\n"
     "4 LOAD_CONST 假\n"
     "5 JUMP 7\n"
     "6 LOAD_CONST 真\n"
     "7 STORE_LAST\n"
     "8 HALT\n"},
    // The middle operand is evaluated once and kept under the result.
    {"ChainedComparison", "a < b <= c\n",
     "0 LOAD_GLOBAL a\n"
     "1 LOAD_GLOBAL b\n"
     "2 DUP_TOP\n"
     "3 ROT_THREE\n"
     "4 COMPARE <\n"
     "5 JUMP_IF_FALSE_OR_POP 9\n"
     "6 LOAD_GLOBAL c\n"
     "7 COMPARE <=\n"
     "8 JUMP 11\n"
     "9 ROT_TWO\n"
     "10 POP_TOP\n"
     "11 STORE_LAST\n"
     "12 HALT\n"},
    {"SingleComparison", "a 不在 b\n",
     "0 LOAD_GLOBAL a\n"
     "1 LOAD_GLOBAL b\n"
     "2 COMPARE 不在\n"
     "3 STORE_LAST\n"
     "4 HALT\n"},
    {"ListComprehensionWithCondition", "[x * 2 遍历 x 在 xs 如果 x]\n",
     "0 LOAD_GLOBAL xs\n"
     "1 GET_ITER\n"
     "2 BUILD_LIST 0\n"
     "3 STORE_FAST $tmp1\n"
     "4 FOR_ITER 16\n"
     "5 STORE_GLOBAL x\n"
     "6 LOAD_GLOBAL x\n"
     "7 POP_JUMP_IF_FALSE 15\n"
     "8 LOAD_FAST $tmp1\n"
     "9 GET_ATTR 追加\n"
     "10 LOAD_GLOBAL x\n"
     "11 LOAD_CONST 2\n"
     "12 BIN_OP *\n"
     "13 CALL 1\n"
     "14 POP_TOP\n"
     "15 JUMP 4\n"
     "16 LOAD_FAST $tmp1\n"
     "17 STORE_LAST\n"
     "18 HALT\n"},
    {"DictComprehension", "d = {k: v 遍历 k 在 xs}\n",
     "0 BUILD_DICT 0\n"
     "1 STORE_FAST $tmp1\n"
     "2 LOAD_GLOBAL xs\n"
     "3 GET_ITER\n"
     "4 FOR_ITER 11\n"
     "5 STORE_GLOBAL k\n"
     "6 LOAD_FAST $tmp1\n"
     "7 LOAD_GLOBAL k\n"
     "8 LOAD_GLOBAL v\n"
     "9 SET_ITEM\n"
     "10 JUMP 4\n"
     "11 LOAD_FAST $tmp1\n"
     "12 STORE_GLOBAL d\n"
     "13 HALT\n"},
    // A keyword list is appended before its values compile: the nested call
    // gets the next entry.
    {"KeywordCalls", "f(1, a=2, b=g(c=3))\n",
     "0 LOAD_GLOBAL f\n"
     "1 LOAD_CONST 1\n"
     "2 LOAD_CONST 2\n"
     "3 LOAD_GLOBAL g\n"
     "4 LOAD_CONST 3\n"
     "5 CALL 0 [c]\n"
     "6 CALL 1 [a, b]\n"
     "7 STORE_LAST\n"
     "8 HALT\n"},
    // Only a one-argument call of 追加 without keywords is LIST_APPEND; its
    // value is the expression's value.
    {"AppendForms", "x.追加(1)\nx.追加(1, 2)\nx.追加(a=1)\ny = x.追加(2)\n",
     "0 LOAD_GLOBAL x\n"
     "1 LOAD_CONST 1\n"
     "2 LIST_APPEND\n"
     "3 STORE_LAST\n"
     "4 LOAD_GLOBAL x\n"
     "5 GET_ATTR 追加\n"
     "6 LOAD_CONST 1\n"
     "7 LOAD_CONST 2\n"
     "8 CALL 2\n"
     "9 STORE_LAST\n"
     "10 LOAD_GLOBAL x\n"
     "11 GET_ATTR 追加\n"
     "12 LOAD_CONST 1\n"
     "13 CALL 0 [a]\n"
     "14 STORE_LAST\n"
     "15 LOAD_GLOBAL x\n"
     "16 LOAD_CONST 2\n"
     "17 LIST_APPEND\n"
     "18 STORE_GLOBAL y\n"
     "19 HALT\n"},
    {"ContainersSlicesAndLeaves", "x = [a[1:2], a[::3], a[:], a[1:], {1: 2, 3: 4}, -a, 非 a, 空, 真, 1.5]\n",
     "0 LOAD_GLOBAL a\n"
     "1 LOAD_CONST 1\n"
     "2 LOAD_CONST 2\n"
     "3 BUILD_SLICE 3\n"
     "4 GET_ITEM\n"
     "5 LOAD_GLOBAL a\n"
     "6 LOAD_CONST 3\n"
     "7 BUILD_SLICE 4\n"
     "8 GET_ITEM\n"
     "9 LOAD_GLOBAL a\n"
     "10 BUILD_SLICE 0\n"
     "11 GET_ITEM\n"
     "12 LOAD_GLOBAL a\n"
     "13 LOAD_CONST 1\n"
     "14 BUILD_SLICE 1\n"
     "15 GET_ITEM\n"
     "16 LOAD_CONST 1\n"
     "17 LOAD_CONST 2\n"
     "18 LOAD_CONST 3\n"
     "19 LOAD_CONST 4\n"
     "20 BUILD_DICT 2\n"
     "21 LOAD_GLOBAL a\n"
     "22 UNARY_OP -\n"
     "23 LOAD_GLOBAL a\n"
     "24 UNARY_OP 非\n"
     "25 LOAD_CONST 空\n"
     "26 LOAD_CONST 真\n"
     "27 LOAD_CONST 1.5\n"
     "28 BUILD_LIST 10\n"
     "29 STORE_GLOBAL x\n"
     "30 HALT\n"},
    // The parser's rewrites need nothing of their own.
    {"ConditionalExpression", "x = (a 如果 b 否则 c)\n",
     "0 MAKE_FUNCTION 1 0 0\n"
     "1 CALL 0\n"
     "2 STORE_GLOBAL x\n"
     "3 HALT\n"},
    {"SetDisplay", "x = {1, 2}\n",
     "0 LOAD_GLOBAL 集合\n"
     "1 LOAD_CONST 1\n"
     "2 LOAD_CONST 2\n"
     "3 BUILD_LIST 2\n"
     "4 CALL 1\n"
     "5 STORE_GLOBAL x\n"
     "6 HALT\n"},
    {"InterpolatedText", "x = `你{a}好`\n",
     "0 LOAD_CONST \"你\"\n"
     "1 LOAD_GLOBAL $文本\n"
     "2 LOAD_GLOBAL a\n"
     "3 CALL 1\n"
     "4 BIN_OP +\n"
     "5 LOAD_CONST \"好\"\n"
     "6 BIN_OP +\n"
     "7 STORE_GLOBAL x\n"
     "8 HALT\n"},
};

// The last argument names the tests by the case instead of by index, as in
// Compiler/ExpressionListing.MatchesTheLayout/AndChain, which lets one case be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Compiler, ExpressionListing, ::testing::ValuesIn(kExpressionCases),
                         [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// Unlike names and constants, keyword lists are not interned: the first two calls have equal lists
// and still get an entry each. Within a list the written order stays, so the third is b, a.
TEST(CompilerExpressions, KeywordListsAreNeverShared) {
  BytecodeProgram p = compile_source("f(a=1)\nf(a=2)\nf(b=1, a=2)\n");
  const std::vector<std::vector<std::string>> expected = {{"a"}, {"a"}, {"b", "a"}};
  EXPECT_EQ(p.kw_names, expected);
}

// At module level the loop variable is stored as a global; in a function it takes a slot. The
// slots run parameter, loop variable, then the hidden one that holds the list being built, and the
// hidden one counts in nlocals.
TEST(CompilerExpressions, ComprehensionTargetIsAFunctionLocal) {
  BytecodeProgram p = compile_source("函数 f(xs):\n    返回 [x 遍历 x 在 xs]\n");
  const CodeObject& f = p.codes[1];
  EXPECT_EQ(f.local_names, (std::vector<std::string>{"xs", "x", "$tmp1"}));
  EXPECT_EQ(f.nlocals, 3u);
  EXPECT_NE(listing(p, 1).find("STORE_FAST x\n"), std::string::npos);
}

// A long list literal takes at most 4097 operand-stack slots (the list so far and one chunk): it is built
// a chunk at a time, each chunk added to the list so far, in written order.
TEST(CompilerExpressions, LongListLiteralsAreBuiltInChunks) {
  // Makes 10000 elements, "1" at even and "a" at odd places, so constants and global reads
  // alternate.
  std::string source = "x = [";
  for (int i = 0; i < 10000; ++i) source += (i ? ", " : "") + std::string(i % 2 ? "a" : "1");
  source += "]\n";
  const std::string body = listing_of(source);
  std::vector<std::string> builds;  // the BUILD_LIST and BIN_OP lines, in order
  size_t at = 0;
  // Steps from newline to newline and cuts out the line before it. For the first line rfind finds
  // nothing and returns npos, and adding 1 wraps that to 0, the start of the text.
  while ((at = body.find('\n', at)) != std::string::npos) {
    const size_t start = body.rfind('\n', at - 1) + 1;
    const std::string line = body.substr(start, at - start);
    // Keeps the text after the first space, dropping the instruction index, so the expectation
    // does not depend on how many loads come before.
    if (line.find("BUILD_LIST") != std::string::npos || line.find("BIN_OP") != std::string::npos)
      builds.push_back(line.substr(line.find(' ') + 1));
    ++at;
  }
  // 10000 splits into 4096 + 4096 + 1808. The first chunk is the list so far, and each later chunk
  // is followed by its own "+". While a later chunk is loaded the stack holds that one list and up
  // to 4096 elements, which gives the 4097.
  EXPECT_EQ(builds, (std::vector<std::string>{"BUILD_LIST 4096", "BUILD_LIST 4096", "BIN_OP +", "BUILD_LIST 1808",
                                              "BIN_OP +"}));
  // Up to the chunk size the layout is the plain one.
  EXPECT_EQ(listing_of("x = [1, 2]\n"), "0 LOAD_CONST 1\n1 LOAD_CONST 2\n2 BUILD_LIST 2\n3 STORE_GLOBAL x\n4 HALT\n");
}

// Names: each text once, in order of first use, whatever its role.
TEST(CompilerPools, NamesAreInternedOnceInOrderOfFirstUse) {
  // The text is a module name, a variable and an attribute here, and still takes one entry.
  BytecodeProgram p = compile_source("导入 数学\n数学.数学 = 数学\n");
  EXPECT_EQ(p.names, (std::vector<std::string>{"数学"}));
  // Operands are indexes into this table, so a change in the order of interning changes the
  // compiled document even if the program behaves the same.
  p = compile_source("a.b = c\n");
  EXPECT_EQ(p.names, (std::vector<std::string>{"b", "a", "c"}));  // the attribute first
}

// Constants of different kinds never merge.
TEST(CompilerPools, ConstantsAreInternedByKindAndValue) {
  // Nine elements leave six constants: the second 1, the second 空 and the second 1.0 reuse earlier
  // entries. The integer 1, the float 1.0, 真 and the text "1" stay apart, since merging them would
  // change the type a program sees.
  BytecodeProgram p = compile_source("x = [1, 1.0, 真, 1, \"1\", 99999999999999999999, 空, 空, 1.0]\n");
  ASSERT_EQ(p.consts.size(), 6u);
  EXPECT_EQ(p.consts[0].kind, Constant::Kind::Int);
  EXPECT_EQ(p.consts[1].kind, Constant::Kind::Float);
  EXPECT_EQ(p.consts[2].kind, Constant::Kind::Bool);
  EXPECT_EQ(p.consts[3].kind, Constant::Kind::Str);
  EXPECT_EQ(p.consts[4].kind, Constant::Kind::BigInt);
  // A big integer is kept as its decimal digits, as it does not fit in 64 bits.
  EXPECT_EQ(p.consts[4].text, "99999999999999999999");
  EXPECT_EQ(p.consts[5].kind, Constant::Kind::None);
}

// A tree that only a program, never the parser, can build.
AstNode program_of(AstValue statement) {
  // Wraps one statement as the whole body of a program at 1:1. The statement is moved in, so build
  // a new one for each program.
  AstNode program = ast_node_new(NodeKind::Program, 1, 1);
  AstList body;
  body.push_back(std::move(statement));
  ast_node_push_field(program, FieldKey::Body, AstValue::list(std::move(body)));
  return program;
}

AstValue expr_stmt(AstValue expr) {
  return node(NodeKind::ExprStmt, 1, 1, {AstField{FieldKey::Expr, std::move(expr)}});
}

// Takes any value, not just numbers, so that a test can put a list where the parser would put a
// number.
AstValue num(AstValue value) { return node(NodeKind::Num, 1, 1, {AstField{FieldKey::Value, std::move(value)}}); }

AstValue name(const char* id) { return node(NodeKind::Name, 1, 1, {AstField{FieldKey::Id, AstValue::str(id)}}); }

// The assigned value is fixed at 2, as the tests vary the target and the operator.
AstValue assign(AstValue target, const char* op) {
  return node(NodeKind::Assign, 1, 1,
              {AstField{FieldKey::Target, std::move(target)}, AstField{FieldKey::Op, AstValue::str(op)},
               AstField{FieldKey::Value, num(AstValue::integer(2))}});
}

// Returns the message of the logic_error that stops compilation. If nothing is thrown the result
// is "<compiled>", which matches none of the expected messages. An exception of another type
// passes through and fails the test.
std::string internal_failure_of(const AstNode& program) {
  try {
    compile_program(program, "手工.tvk");
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "<compiled>";
}

TEST(CompilerInternalFailures, TreesOutsideTheParsersInvariantsStopCompilation) {
  // An ordinary addition in shape, with an operator the compiler does not know, so the failure can
  // come from the operator alone.
  const AstValue bad_operator =
      node(NodeKind::BinOp, 1, 1,
           {AstField{FieldKey::Left, num(AstValue::integer(1))}, AstField{FieldKey::Op, AstValue::str("@")},
            AstField{FieldKey::Right, num(AstValue::integer(2))}});
  // Each tree breaks one rule: a handler used as a statement, a statement used as an expression, a
  // list as a constant, an unknown binary operator, a number as assignment target and an unknown
  // compound operator. The messages are compared in full, so rewording one in the compiler means
  // changing it here.
  EXPECT_EQ(internal_failure_of(program_of(node(NodeKind::ExceptHandler, 1, 1))), "还不支持的语句：ExceptHandler");
  EXPECT_EQ(internal_failure_of(program_of(expr_stmt(node(NodeKind::Pass, 1, 1)))), "还不支持的表达式：Pass");
  EXPECT_EQ(internal_failure_of(program_of(expr_stmt(num(AstValue::list())))), "常量池里出现了非标量值");
  EXPECT_EQ(internal_failure_of(program_of(expr_stmt(bad_operator))), "二元运算符");
  EXPECT_EQ(internal_failure_of(program_of(assign(num(AstValue::integer(1)), "="))), "不支持的赋值目标");
  EXPECT_EQ(internal_failure_of(program_of(assign(name("x"), "@="))), "复合赋值的运算符");
}

// Floats key by bit pattern with the two zeros folded (the first interned
// stays) and equal NaNs folded.
TEST(CompilerPools, FloatZerosAndNaNsFold) {
  // Neither plain equality nor raw bits would do as a key. NaN is unequal to itself, so equality
  // would add a new entry for it each time, while the two zeros are equal but differ in the sign
  // bit.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  AstList elements;
  // Five elements give three constants: -0.0 at index 0, which 0.0 then reuses, one NaN and 2.0.
  for (double d : {-0.0, 0.0, nan, nan, 2.0}) elements.push_back(num(AstValue::floating(d)));
  AstNode program =
      program_of(expr_stmt(node(NodeKind::List, 1, 1, {AstField{FieldKey::Elements, AstValue::list(std::move(elements))}})));
  BytecodeProgram p = compile_program(program, "手工.tvk");
  ASSERT_EQ(p.consts.size(), 3u);
  // Tests the sign bit because -0.0 == 0.0 is true, so a comparison by value could not tell which
  // zero was kept.
  EXPECT_TRUE(std::signbit(p.consts[0].float_value));
  EXPECT_TRUE(std::isnan(p.consts[1].float_value));
  EXPECT_EQ(p.consts[2].float_value, 2.0);
  EXPECT_EQ(listing(p),
            "0 LOAD_CONST -0.0\n"
            "1 LOAD_CONST -0.0\n"
            "2 LOAD_CONST nan\n"
            "3 LOAD_CONST nan\n"
            "4 LOAD_CONST 2.0\n"
            "5 BUILD_LIST 5\n"
            "6 STORE_LAST\n"
            "7 HALT\n");
}

// Missing fields read as Null and missing positions as 1: a bare node
// compiles like the parser's, at line 1, column 1.
TEST(CompilerInternalFailures, MissingFieldsAndPositionsReadAsDefaults) {
  // A return with no value field loads 空 before RETURN, and the positions given as 0 come out as
  // 1:1 in the listing. The closing HALT of the module has the same position.
  AstNode program = program_of(node(NodeKind::Return, 0, 0));
  BytecodeProgram p = compile_program(program, "手工.tvk");
  EXPECT_EQ(disassemble_code(p, p.codes[0], true),
            "0 LOAD_CONST 空  @1:1\n"
            "1 RETURN  @1:1\n"
            "2 HALT  @1:1\n");
  // The statement's line is stored apart from the instruction's own line and needs the same
  // default.
  EXPECT_EQ(p.codes[0].instrs[0].stmt_line, 1);
}

}  // namespace
}  // namespace tovik::testing
