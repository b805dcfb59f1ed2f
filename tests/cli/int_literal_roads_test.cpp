// Integer literals at and past the ends of the 128-bit range, on every road
// a script takes: a literal no integer holds is refused before anything
// runs, with its place and digits, by the run (a file and standard input),
// the debugger, the REPL, the walker's road (the tree is never made), the
// static checker, the language server's diagnostics and the agent server's
// check; the least integer, written with a minus, and a float literal past
// the doubles print alike on every engine, `--walk` through the tree
// document included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_run.h"
#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "lsp/lsp_test_util.h"
#include "mcp/tools.h"
#include "pipeline/walk_tree.h"
#include "test_files.h"

namespace tovik::test {
namespace {

struct Refused {
  const char* name;
  std::string source;  // its first line opens a block: the REPL takes it as one input
  uint32_t line, col;
  std::string digits;  // as the message quotes them
};

const Refused kRefused[] = {
    {"past the largest, inside 尝试 after a print",
     "如果 真：\n    打印(\"开始\")\n    尝试：\n        x = 340282366920938463463374607431768211456\n"
     "    捕获 异常：\n        打印(\"接住\")\n",
     4, 13, "340282366920938463463374607431768211456"},
    {"the least integer's digits without a minus",
     "如果 真：\n    打印(\"开始\")\n    打印(170141183460469231731687303715884105728)\n", 3, 8,
     "170141183460469231731687303715884105728"},
    {"one past the least, the minus and its digits one literal",
     "如果 真：\n    打印(\"开始\", -170141183460469231731687303715884105729)\n", 2, 14,
     "-170141183460469231731687303715884105729"},
    {"the least integer's digits after a binary minus",
     "如果 真：\n    打印(\"开始\", 1 -170141183460469231731687303715884105728)\n", 2, 17,
     "170141183460469231731687303715884105728"},
    {"the least integer's digits with a subscript after them",
     "如果 真：\n    打印(\"开始\", -170141183460469231731687303715884105728[0])\n", 2, 15,
     "170141183460469231731687303715884105728"},
    {"inside an interpolation", "如果 真：\n    打印(\"开始\", `值{170141183460469231731687303715884105728}`)\n", 2, 17,
     "170141183460469231731687303715884105728"},
    {"leading zeros", "如果 真：\n    打印(\"开始\", 000999999999999999999999999999999999999999)\n", 2, 14,
     "000999999999999999999999999999999999999999"},
    {"an enum member numbered past the largest",
     "如果 真：\n    打印(\"开始\")\n    枚举 大：\n        甲 = 170141183460469231731687303715884105727\n        乙\n", 5, 9,
     "170141183460469231731687303715884105728"},
};

// What the roads that show a report give: refused with the code, the place
// and the digits, and nothing of the script run.
void expect_refusal(const Refused& c, const std::string& road, const std::string& text, bool placed = true) {
  SCOPED_TRACE(std::string(c.name) + " on " + road + "\n" + text);
  EXPECT_NE(text.find("E0107"), std::string::npos);
  EXPECT_NE(text.find(c.digits + "」不在整数的范围里"), std::string::npos);
  if (placed) {
    std::string place = std::to_string(c.line);
    place.append(":").append(std::to_string(c.col));
    EXPECT_NE(text.find(place), std::string::npos);
  }
  EXPECT_EQ(text.find("开始\n"), std::string::npos);
  EXPECT_EQ(text.find("接住"), std::string::npos);
}

TEST(IntLiteralRoads, ALiteralNoIntegerHoldsIsRefusedBeforeAnythingRuns) {
  for (const Refused& c : kRefused) {
    const TempDir dir;
    const std::string path = dir / "文件.tvk";
    write_file(path, c.source);
    auto command = [&](const std::vector<std::string>& args, const std::string& stdin_path = {}) {
      const Ended ended = run_child_command(args, [] {}, stdin_path, true);
      EXPECT_EQ(ended.status, 1) << c.name << ": " << args[0];
      return ended.out + ended.err;
    };
    expect_refusal(c, "a run", command({path}));
    expect_refusal(c, "standard input", command({"--stdin"}, path));
    expect_refusal(c, "the debugger", command({"调试", "--命令", "继续", path}));
    expect_refusal(c, "the checker", command({"静态检查", path}));
    // The REPL reports the input and goes on; its place is in the input.
    const Ended repl = run_child_command({}, [] {}, path, true);
    expect_refusal(c, "the REPL", repl.out + repl.err, false);

    // The road to the walker (the REPL's and the debuggers'): no tree.
    Result<Json> tree = walker_tree(c.source, "文件.tvk");
    ASSERT_FALSE(tree.ok()) << c.name;
    EXPECT_EQ(tree.error().code, "E0107") << c.name;
    EXPECT_EQ(tree.error().line, c.line) << c.name;
    EXPECT_EQ(tree.error().col, c.col) << c.name;

    LspServer server;
    std::string diagnostics;
    for (const std::string& body : lsp_test::send(server, lsp_test::did_open(lsp_test::kUri, c.source)))
      diagnostics += body;
    Json published = lsp_test::parse(diagnostics);
    const Json* first = published.find("params")->find("diagnostics");
    ASSERT_TRUE(first && first->is_arr() && first->as_arr().size() == 1) << c.name << diagnostics;
    const Json& d = first->as_arr()[0];
    EXPECT_EQ(d.find("code")->as_str(), "E0107") << c.name;
    EXPECT_EQ(d.find("range")->find("start")->find("line")->as_int(), c.line - 1) << c.name;
    EXPECT_EQ(d.find("range")->find("start")->find("character")->as_int(), c.col - 1) << c.name;

    Json args = lsp_test::parse(R"({"source": )" + quote_json_string(c.source) + "}");
    expect_refusal(c, "the agent server's check", mcp_tool_check_source(args), false);
  }
}

// The two ends of the range and a float past the doubles, as every engine
// prints them.
TEST(IntLiteralRoads, TheEdgesPrintAlikeOnEveryEngine) {
  const std::string source =
      "如果 真：\n"
      "    打印(-170141183460469231731687303715884105728, 170141183460469231731687303715884105727)\n"
      "    打印(-000170141183460469231731687303715884105728 + 1, - 170141183460469231731687303715884105728)\n"
      "    打印(1e400, -1e400, 1e-400, [1e999])\n";
  const std::string expected =
      "-170141183460469231731687303715884105728 170141183460469231731687303715884105727\n"
      "-170141183460469231731687303715884105727 -170141183460469231731687303715884105728\n"
      "inf -inf 0.0 [inf]\n";
  const TempDir dir;
  const std::string path = dir / "文件.tvk", tree_path = dir / "树.json";
  write_file(path, source);
  auto tree = parse_source(source, path);
  ASSERT_TRUE(tree);
  write_file(tree_path, ast_tree_document(tree.value()));
  const std::vector<std::vector<std::string>> roads = {
      {path}, {"--walk", tree_path, path}, {"调试", "--命令", "继续", path}};
  for (const std::vector<std::string>& args : roads) {
    const Ended ended = run_child_command(args, [] {}, {}, true);
    EXPECT_EQ(ended.status, 0) << args[0] << "\n" << ended.err;
    EXPECT_NE(ended.out.find(expected), std::string::npos) << args[0] << "\n" << ended.out;
  }
  const Ended stdin_run = run_child_command({"--stdin"}, [] {}, path, true);
  EXPECT_EQ(stdin_run.out, expected);
  const Ended repl = run_child_command({}, [] {}, path, true);
  EXPECT_NE(repl.out.find(expected), std::string::npos) << repl.out << repl.err;
}

}  // namespace
}  // namespace tovik::test
