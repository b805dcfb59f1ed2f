// The tree form the walker takes: programs of any root kind, malformed
// nodes refused when they are reached, with their messages and positions.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "builtins/stdin_reader.h"
#include "support/json/json.h"
#include "walk/walker.h"
#include "walk_run.h"

namespace tovik::test {
namespace {

struct TreeRun {
  Status status;
  std::string out;
};

TreeRun walk_json(std::string_view text) {
  JsonParseResult parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error() << "\n" << text;
  Walker w;
  TreeRun r;
  r.status = walk_program(w, parsed.value());
  r.out = w.out_text;
  return r;
}

// A program of one statement, as JSON text.
std::string program(std::string_view stmt) { return "{\"body\": [" + std::string(stmt) + "]}"; }

// 打印(ARG) at line 1, as an expression statement.
std::string print_stmt(std::string_view arg) {
  return R"({"类型": "ExprStmt", "line": 1, "col": 1, "expr": {"类型": "Call", "line": 1, "col": 3,
            "func": {"类型": "Name", "line": 1, "col": 1, "id": "打印"}, "args": [)" +
         std::string(arg) + R"(], "keywords": []}})";
}

TEST(WalkTree, ProgramRoots) {
  EXPECT_TRUE(walk_json(R"({"类型": "Program", "body": []})").status.ok());
  // The root's kind plays no part; its body runs.
  EXPECT_EQ(walk_json(R"({"类型": "If", "body": [)" + print_stmt(R"({"类型": "Num", "value": 7})") + "]}").out, "7\n");
  for (std::string_view root : {"[1, 2]", "{\"类型\": \"Program\"}", "{\"body\": 3}", "\"body\""}) {
    TreeRun r = walk_json(root);
    ASSERT_FALSE(r.status.ok()) << root;
    EXPECT_EQ(r.status.error().kind, "运行期错误");
    EXPECT_EQ(r.status.error().message, "AST 里没有 body（不是 Program 节点？）");
    EXPECT_FALSE(r.status.error().line);
  }
}

struct Malformed {
  const char* name;
  std::string stmt;
  const char* message;
  std::optional<uint32_t> line, col;
};

TEST(WalkTree, MalformedNodesFailWhereTheyAreReached) {
  const Malformed cases[] = {
      {"unknown statement kind", R"({"类型": "Goto", "line": 4, "col": 2})", "树遍历参考执行器还没实现「Goto」", 4, 2},
      {"statement that is no object", "5", "树遍历参考执行器还没实现「?」", std::nullopt, std::nullopt},
      {"missing field placed at the expression",
       print_stmt(R"({"类型": "BinOp", "line": 2, "col": 5, "op": "+", "left": {"类型": "Num", "value": 1}})"),
       "AST 节点「BinOp」缺字段「right」", 2, 5},
      {"unknown operator before its operands",
       print_stmt(R"({"类型": "BinOp", "line": 2, "col": 5, "op": "^", "left": {"类型": "Name", "id": "没有"},
                     "right": {"类型": "Num", "value": 1}})"),
       "树遍历参考执行器还没实现「运算符「^」」", 2, 5},
      {"unary plus after its operand",
       print_stmt(R"({"类型": "UnaryOp", "line": 3, "col": 1, "op": "+", "operand": {"类型": "Num", "value": 1}})"),
       "树遍历参考执行器还没实现「一元运算符「+」」", 3, 1},
      {"num that is no number", print_stmt(R"({"类型": "Num", "line": 1, "col": 4, "value": "1"})"),
       "Num 的 value 不是数字", 1, 4},
      {"compare without ops",
       print_stmt(R"({"类型": "Compare", "line": 1, "col": 4, "left": {"类型": "Num", "value": 1}, "comparators": []})"),
       "Compare 没有 ops", 1, 4},
      {"comprehension without iter", print_stmt(R"({"类型": "Comprehension", "line": 1, "col": 4, "kind": "list"})"),
       "AST 节点「Comprehension」缺字段「iter」", 1, 4},
      {"statement kind as an expression", print_stmt(R"({"类型": "ExceptHandler", "line": 1, "col": 4})"),
       "树遍历参考执行器还没实现「ExceptHandler」", 1, 4},
      {"slice outside a subscript", print_stmt(R"({"类型": "Slice", "line": 1, "col": 4})"),
       "树遍历参考执行器还没实现「Slice」", 1, 4},
      {"keyword that is no pair",
       R"({"类型": "ExprStmt", "line": 1, "col": 1, "expr": {"类型": "Call", "line": 1, "col": 3,
           "func": {"类型": "Name", "id": "打印"}, "args": [], "keywords": [["a", 1, 2]]}})",
       "keywords 的一项不是 [名字, 值]", 1, 3},
      {"if without branches", R"({"类型": "If", "line": 6, "col": 1})", "If 没有 branches（AST 不是前端产的？）", 6, 1},
      {"while body that is no list",
       R"({"类型": "While", "line": 2, "col": 1, "test": {"类型": "Num", "value": 1}, "body": 3})",
       "AST 节点「While」的「body」不是语句列表", 2, 1},
      {"an expression statement's missing expr is not placed", R"({"类型": "ExprStmt", "line": 2, "col": 1})",
       "AST 节点「ExprStmt」缺字段「expr」", std::nullopt, std::nullopt},
      {"a statement with a line but no column places nothing", R"({"类型": "Goto", "line": 4})",
       "树遍历参考执行器还没实现「Goto」", 4, std::nullopt},
      {"compound operator without a code",
       R"({"类型": "Assign", "line": 3, "col": 1, "op": "", "target": {"类型": "Name", "id": "x"},
           "value": {"类型": "Num", "value": 1}})",
       "树遍历参考执行器还没实现「复合赋值「」」", 3, 1},
      {"assignment to a call",
       R"({"类型": "Assign", "line": 3, "col": 1, "target": {"类型": "Call", "line": 3, "col": 2},
           "value": {"类型": "Num", "value": 1}})",
       "树遍历参考执行器还没实现「赋值目标「Call」」", 3, 2},
  };
  for (const Malformed& c : cases) {
    TreeRun r = walk_json(program(c.stmt));
    ASSERT_FALSE(r.status.ok()) << c.name;
    const RunError& e = r.status.error();
    EXPECT_EQ(e.kind, "运行期错误") << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(e.line, c.line) << c.name;
    EXPECT_EQ(e.col, c.col) << c.name;
  }
}

TEST(WalkTree, LaterMalformedPartsGoUnnoticed) {
  // The first branch holds: the broken second one is never looked at.
  const std::string stmt = R"({"类型": "If", "line": 1, "col": 1, "branches": [
      [{"类型": "Num", "value": 1}, [)" + print_stmt(R"({"类型": "Str", "value": "甲"})") + R"(]], 7]})";
  TreeRun r = walk_json(program(stmt));
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.out, "甲\n");
  // A Str whose value is no text is the empty text; a Num's truth value stays one.
  EXPECT_EQ(walk_json(program(print_stmt(R"({"类型": "Str", "value": 5}, {"类型": "Num", "value": true})"))).out,
            " 真\n");
}

// An integer's digits that no integer holds, which the parser refuses, are
// refused by the walker too, where it reaches them, in the parser's words; a
// float written past the doubles reads as the infinity.
TEST(WalkTree, NumbersTheParserWouldRefuseOrCannotSpellInJson) {
  TreeRun big = walk_json(program(print_stmt(R"({"类型": "Num", "line": 1, "col": 4, "value": "170141183460469231731687303715884105728"})")));
  ASSERT_FALSE(big.status.ok());
  EXPECT_EQ(big.status.error().code, "E0107");
  EXPECT_EQ(big.status.error().line, 1u);
  EXPECT_EQ(big.status.error().col, 4u);
  EXPECT_EQ(big.status.error().message.find("「170141183460469231731687303715884105728」不在整数的范围里"), 0u);
  EXPECT_EQ(walk_json(program(print_stmt(R"({"类型": "Num", "value": 1e999}, {"类型": "Num", "value": -1e999})"))).out,
            "inf -inf\n");
}

// Trees the parser would not make, but which the walker runs all the same.
TEST(WalkTree, TreesBeyondTheParser) {
  const std::string name = R"({"类型": "Name", "line": 1, "col": 1, "id": "空"})";
  // 空 reads as null even where a scope binds the name.
  TreeRun null_word = walk_json("{\"body\": [" R"({"类型": "Assign", "line": 1, "col": 1, "target": )" + name +
                                R"(, "value": {"类型": "Num", "value": 5}}, )" + print_stmt(name) + "]}");
  EXPECT_TRUE(null_word.status.ok());
  EXPECT_EQ(null_word.out, "空\n");
  // A target list stores in order: the name is bound before the item store fails.
  TreeRun partial = walk_json(program(R"({"类型": "Assign", "line": 1, "col": 1,
      "target": {"类型": "TargetList", "names": [{"类型": "Name", "id": "n"},
                 {"类型": "Subscript", "obj": {"类型": "List", "elements": []}, "index": {"类型": "Num", "value": 5}}]},
      "value": {"类型": "List", "elements": [{"类型": "Num", "value": 1}, {"类型": "Num", "value": 2}]}})"));
  ASSERT_FALSE(partial.status.ok());
  EXPECT_EQ(partial.status.error().kind, "索引错误");
  Walker w;
  JsonParseResult tree = parse_json(program(R"({"类型": "Assign", "line": 1, "col": 1,
      "target": {"类型": "TargetList", "names": [{"类型": "Name", "id": "n"}, {"类型": "Name", "id": 3}]},
      "value": {"类型": "List", "elements": [{"类型": "Num", "value": 1}, {"类型": "Num", "value": 2}]}})"));
  Status st = walk_program(w, tree.value());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "Name 没有 id");
  ASSERT_TRUE(w.global_scope->find_own(intern_name("n")));
  EXPECT_EQ(w.global_scope->find_own(intern_name("n"))->as_small_int(), 1);
}

TEST(WalkTree, RunErrorsAreReportedAgainstTheTree) {
  const std::string tree = tree_json_text("打印(\"先\")\n打印(1 / 0)\n");
  AstRunResult r = run_ast_json(tree, std::nullopt);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "先\n");
  EXPECT_EQ(r.err, "错误 E2001：不能除以零\n  ┌─ <AST>:2:6\n  │\n  │\n");
  AstRunResult bad = run_ast_json("{\"body\": [", std::nullopt);
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_TRUE(bad.err.starts_with("AST JSON 解析失败：")) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("\n")) << bad.err;  // a line of its own, as every error report
}

// Every tree the parser accepts reads back from its JSON text, the deepest
// its limits allow among them (a chain of operators as tall as an
// expression may be, nested blocks with such a chain inside, the deepest
// brackets and interpolations); a text nested deeper than any tree the
// parser makes is refused.
TEST(WalkTree, EveryTreeTheParserAcceptsReadsBack) {
  const auto repeated = [](std::string_view piece, uint32_t n) {
    std::string text;
    for (uint32_t i = 0; i < n; ++i) text += piece;
    return text;
  };
  const std::string chain = "1" + repeated("+1", kMaxExpressionHeight - 1);
  std::string blocks;
  for (uint32_t i = 0; i < 150; ++i) blocks += repeated("    ", i) + "如果 真：\n";
  blocks += repeated("    ", 150) + "x = 1" + repeated("+1", kMaxExpressionHeight - 2) + "\n";
  std::string interpolated = "1";
  for (uint32_t i = 0; i + 1 < kMaxNestingDepth; ++i) interpolated = "`{" + interpolated + "}`";
  struct Case {
    const char* name;
    std::string source;
    const char* printed;
  };
  const Case cases[] = {
      {"operators", "x = " + chain + "\n打印(x)\n", "1000\n"},
      {"blocks", blocks + "打印(x)\n", "999\n"},
      {"brackets",
       "x = " + repeated("[", kMaxNestingDepth - 1) + "1" + repeated("]", kMaxNestingDepth - 1) + "\n打印(长度(x))\n",
       "1\n"},
      {"interpolations", "x = " + interpolated + "\n打印(x)\n", "1\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(parse_source(c.source, "深.tvk")) << c.name;
    const AstRunResult r = run_ast_json(tree_json_text(c.source), std::nullopt);
    EXPECT_TRUE(r.ok) << c.name << "\n" << r.err.substr(0, 300);
    EXPECT_EQ(r.out, c.printed) << c.name;
  }
  // Arrays nested as a list's elements, within the program, its body, the
  // statement and the list: as deep as the limit, and one level deeper.
  const auto nested_text = [&](uint32_t depth) {
    const uint32_t arrays = depth - 4;
    return R"({"body": [{"类型": "ExprStmt", "line": 1, "col": 1, "expr": {"类型": "List", "line": 1, "col": 1, )"
           R"("elements": )" +
           repeated("[", arrays) + repeated("]", arrays) + "}}]}";
  };
  const AstRunResult deepest = run_ast_json(nested_text(kMaxTreeJsonDepth), std::nullopt);
  EXPECT_FALSE(deepest.err.starts_with("AST JSON 解析失败")) << deepest.err.substr(0, 300);
  const AstRunResult deeper = run_ast_json(nested_text(kMaxTreeJsonDepth + 1), std::nullopt);
  EXPECT_FALSE(deeper.ok);
  EXPECT_TRUE(deeper.err.starts_with("AST JSON 解析失败")) << deeper.err;
  EXPECT_NE(deeper.err.find("嵌套超过 " + std::to_string(kMaxTreeJsonDepth) + " 层"), std::string::npos) << deeper.err;
}

// Once standard output is lost, a run with a sink ends where it stands:
// at the next statement (the report points there, not at the loop around
// it), at the next item of a comprehension, which runs no statement, and
// at the latest when the program ends.
TEST(WalkTree, LostOutputEndsTheRunWhereItStands) {
  struct LosingSink final : OutputSink {
    explicit LosingSink(std::string& written) : written_(written) {}
    void write(std::string_view text, bool) override { written_ += text; }
    int stdout_write_error() const override { return written_.empty() ? 0 : EPIPE; }
    std::string& written_;
  };
  const std::string lost = "错误 E2007：文件错误（写不进标准输出：Broken pipe (os error 32)）\n";
  struct Case {
    const char* source;
    std::string err;
  };
  const Case cases[] = {
      {"当 真：\n    打印(\"x\")\n", lost + "  ┌─ <AST>:2:5\n  │\n  │\n"},
      {"打印(\"x\")\n", lost},
      {"xs = [1]\nys = [xs.追加(打印(\"x\")) 遍历 x 在 xs]\n", lost + "  ┌─ <AST>:2:6\n  │\n  │\n"},
      {"d = {k: 打印(\"x\") 遍历 k 在 范围(1000000)}\n", lost + "  ┌─ <AST>:1:5\n  │\n  │\n"},
  };
  for (const Case& c : cases) {
    std::string written;
    AstRunResult r = run_ast_json(tree_json_text(c.source), std::nullopt, std::make_unique<LosingSink>(written));
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_EQ(written, "x\n") << c.source;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err) << c.source;
  }
}

// A sink may hold output back (a buffer): it is asked to flush before 输入
// waits and when the program ends, however it ends, and output found lost
// only then fails the program as output lost earlier does.
TEST(WalkTree, ASinkIsFlushedBeforeInputAndAtTheEnd) {
  struct HoldingSink final : OutputSink {
    HoldingSink(std::string& log, bool lose) : log_(log), lose_(lose) {}
    void write(std::string_view text, bool) override { log_ += text; }
    void flush() override {
      log_ += "|";
      if (lose_) lost_ = EPIPE;
    }
    int stdout_write_error() const override { return lost_; }
    std::string& log_;
    bool lose_;
    int lost_ = 0;
  };
  StdinWithheldScope no_input;  // 输入 finds the input ended
  std::string log;
  AstRunResult asked = run_ast_json(tree_json_text("打印(\"甲\")\n输入(\"名字？\")\n"), std::nullopt,
                                    std::make_unique<HoldingSink>(log, false));
  EXPECT_FALSE(asked.ok);
  EXPECT_EQ(log, "甲\n名字？||");
  log.clear();
  AstRunResult lost = run_ast_json(tree_json_text("打印(\"甲\")\n"), std::nullopt,
                                   std::make_unique<HoldingSink>(log, true));
  EXPECT_FALSE(lost.ok);
  EXPECT_TRUE(lost.output_lost);
  EXPECT_EQ(lost.err, "错误 E2007：文件错误（写不进标准输出：Broken pipe (os error 32)）\n");
}

}  // namespace
}  // namespace tovik::test
