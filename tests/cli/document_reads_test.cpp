// A document is read as its bytes on every road that reads one: a bytecode
// document by name or from standard input, loaded or run timed, and a tree
// for --walk. A CR inside a text stays a CR, and the place a message names
// counts the bytes as written, whatever line ends they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_run.h"
#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "pipeline/script.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik {
namespace {

// `json` with its one escaped text "a\rb\r\nc" written with raw CR bytes.
std::string with_raw_crs(std::string json) {
  const std::string escaped = R"("a\rb\r\nc")";
  const size_t at = json.find(escaped);
  EXPECT_NE(at, std::string::npos) << json;
  if (at != std::string::npos) json.replace(at, escaped.size(), "\"a\rb\r\nc\"");
  return json;
}

TEST(DocumentReads, EveryRoadReadsADocumentAsItsBytes) {
  const test::TempDir dir;
  constexpr std::string_view kSource = "打印(\"a\\rb\\r\\nc\")\n";
  auto compiled = compile_script(kSource, "s.tvk");
  ASSERT_TRUE(compiled.ok());
  auto tree = parse_source(kSource, "s.tvk");
  ASSERT_TRUE(tree);
  const std::string bytecode = dir / "bytecode.json", walked = dir / "tree.json", broken = dir / "broken.json";
  test::write_file(bytecode, with_raw_crs(compiled.value().document));
  test::write_file(walked, with_raw_crs(json_out_to_text(json_to_json_out(ast_node_to_json(tree.value())))));
  // The x stands at byte 11; with CR LF made LF it would seem to stand at 8.
  test::write_file(broken, "[\r\n1,\r\n2,\r\nx]");
  constexpr std::string_view kPrinted = "a\rb\r\nc\n", kStop = "第 11 字节处有非法字符 x";

  const struct {
    std::vector<std::string> words;  // the document's path follows, or comes on standard input
    bool on_stdin;
    bool tree;
    bool timed;  // the result is a JSON document on standard output
  } roads[] = {
      {{"--load-bytecode"}, false, false, false},
      {{"--load-bytecode", "--stdin"}, true, false, false},
      {{"--load-bytecode", "--json-result"}, false, false, true},
      {{"--load-bytecode", "--stdin", "--sandbox"}, true, false, true},
      {{"--walk"}, false, true, false},
  };
  for (const auto& road : roads) {
    for (const bool good : {true, false}) {
      const std::string path = good ? (road.tree ? walked : bytecode) : broken;
      std::vector<std::string> words = road.words;
      if (!road.on_stdin) words.push_back(path);
      SCOPED_TRACE(words.front() + " " + words[1] + (good ? " good" : " broken"));
      const test::Ended ended = test::run_child_command(words, [] {}, road.on_stdin ? path : "", true);
      if (road.timed) {
        EXPECT_NE(ended.out.find(good ? R"("stdout": "a\rb\r\nc\n")" : std::string(kStop)), std::string::npos)
            << ended.out;
      } else if (good) {
        EXPECT_EQ(ended.out, kPrinted);
        EXPECT_EQ(ended.status, 0) << ended.err;
      } else {
        EXPECT_EQ(ended.err, (road.tree ? "AST JSON 解析失败：" : "字节码加载失败：") + std::string(kStop) + "\n");
        EXPECT_EQ(ended.status, 1);
      }
    }
  }
}

}  // namespace
}  // namespace tovik
