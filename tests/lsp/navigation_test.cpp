#include "lsp/navigation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lsp/uri.h"
#include "lsp_test_util.h"
#include "test_files.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace lsp_test;

std::string range_text(int line, int start, int end) {
  return R"({"end": {"character": )" + std::to_string(end) + R"(, "line": )" + std::to_string(line) +
         R"(}, "start": {"character": )" + std::to_string(start) + R"(, "line": )" + std::to_string(line) + "}}";
}

class Navigation : public testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string uri_of(const std::string& relative) { return path_to_file_uri((root_ / relative).string()); }

  test::TempDir temp_;
  const fs::path root_ = fs::canonical(temp_.path());
};

TEST_F(Navigation, DefinitionPrefersTheDocumentThenOneOtherFile) {
  write("a.tvk", "总数 = 1\n函数 帮手()：\n    局部 = 2\n");
  write("b.tvk", "共用 = 1\n");
  write("c.tvk", "共用 = 2\n函数 外()：\n    局部二 = 1\n");
  LspServer server;
  server.root = root_.string();
  const std::string uri = uri_of("main.tvk");
  send(server, did_open(uri, "#-😀-# 加 = 1\n函数 加(甲, 乙)：\n    返回 甲\n打印(总数, 帮手, 共用, 局部二, 加)\n"));

  // The first symbol of that name in the document: 加 assigned on line 1,
  // after an emoji that counts two units.
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 3, 20)),
            R"({"range": )" + range_text(0, 7, 8) + R"(, "uri": ")" + uri + R"("})");
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 1, 4)),
            R"({"range": )" + range_text(0, 7, 8) + R"(, "uri": ")" + uri + R"("})");
  // A parameter is no definition, and no other file defines it.
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 2, 7)), "null");
  // In exactly one other file, at module level.
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 3, 4)),
            R"({"range": )" + range_text(0, 0, 2) + R"(, "uri": ")" + uri_of("a.tvk") + R"("})");
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 3, 8)),
            R"({"range": )" + range_text(1, 0, 2) + R"(, "uri": ")" + uri_of("a.tvk") + R"("})");
  // Defined in two other files, or only inside a function: null.
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 3, 12)), "null");
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 3, 16)), "null");
  // Between two characters that are no word characters, or a closed document.
  EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 2, 0)), "null");
  EXPECT_EQ(request(server, "textDocument/definition", at_position("file:///w/none.tvk", 0, 0)), "null");
}

// A closed file is placed as the editor shows it once opened: without its
// byte-order mark, its lines ended by CR LF and lone CR alike. A text the
// editor sent with the mark keeps it, and counts it.
TEST_F(Navigation, ClosedFilesArePlacedAsTheEditorShowsThem) {
  write("lib.tvk", "\xEF\xBB\xBF工具 = 1\r\n# 注释\r#-😀-# 常量 = 2\r\n\r帮手 = 3\r\n");
  LspServer server;
  server.root = root_.string();
  const std::string uri = uri_of("main.tvk"), lib = uri_of("lib.tvk");
  send(server, did_open(uri, "打印(工具, 常量, 帮手)\n"));
  const struct {
    int character;
    std::string range;
  } definitions[] = {{4, range_text(0, 0, 2)}, {8, range_text(2, 7, 9)}, {12, range_text(4, 0, 2)}};
  for (const auto& d : definitions)
    EXPECT_EQ(request(server, "textDocument/definition", at_position(uri, 0, d.character)),
              R"({"range": )" + d.range + R"(, "uri": ")" + lib + R"("})")
        << d.character;
  auto symbol = [&](const std::string& file) {
    return R"([{"containerName": "", "kind": 13, "location": {"range": )" + file + "}, \"name\": \"工具\"}]";
  };
  EXPECT_EQ(request(server, "workspace/symbol", R"({"query":"工具"})"),
            symbol(range_text(0, 0, 2) + R"(, "uri": ")" + lib + "\""));

  send(server, did_open(lib, "\xEF\xBB\xBF工具 = 1\n"));
  EXPECT_EQ(request(server, "workspace/symbol", R"({"query":"工具"})"),
            symbol(range_text(0, 1, 3) + R"(, "uri": ")" + lib + "\""));
}

TEST_F(Navigation, DocumentSymbolsAreFlatWithUtf16Ranges) {
  LspServer server;
  send(server, did_open(kUri, "#-😀-# x = 1\n类 点：\n    函数 长(自己)：\n        返回 1\n"));
  EXPECT_EQ(request(server, "textDocument/documentSymbol", R"({"textDocument":{"uri":"file:///w/d.tvk"}})"),
            R"([{"detail": "变量", "kind": 13, "name": "x", )"
                R"("range": )" + range_text(0, 7, 8) + R"(, "selectionRange": )" + range_text(0, 7, 8) +
                R"(}, {"detail": "类", "kind": 5, "name": "点", "range": )" + range_text(1, 0, 1) +
                R"(, "selectionRange": )" + range_text(1, 0, 1) + R"j(}, {"detail": "(自己)", "kind": 12, "name": "长", )j"
                R"("range": )" + range_text(2, 4, 5) + R"(, "selectionRange": )" + range_text(2, 4, 5) + "}]");
  // A document that never parsed, and one that is not open.
  send(server, did_open("file:///w/bad.tvk", "x = (\n"));
  EXPECT_EQ(request(server, "textDocument/documentSymbol", R"({"textDocument":{"uri":"file:///w/bad.tvk"}})"), "[]");
  EXPECT_EQ(request(server, "textDocument/documentSymbol", R"({"textDocument":{"uri":"file:///w/no.tvk"}})"), "[]");
}

TEST_F(Navigation, WorkspaceSymbolsFilterCaseInsensitivelyAndListOpenFilesOnce) {
  write("a.tvk", "Alpha = 1\nbeta = 2\n");
  write("open.tvk", "ALPHABET = 0\n");
  LspServer server;
  server.root = root_.string();
  send(server, did_open(uri_of("open.tvk"), "alphaNow = 1\n"));  // the open text wins over the file
  auto names = [&](std::string_view query) {
    std::string result = request(server, "workspace/symbol", std::string(R"({"query":")") + std::string(query) + "\"}");
    std::vector<std::string> out;
    for (size_t at = result.find(R"("name": ")"); at != std::string::npos; at = result.find(R"("name": ")", at + 1)) {
      size_t start = at + 9;
      out.push_back(result.substr(start, result.find('"', start) - start));
    }
    return out;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"alphaNow", "Alpha", "beta"}));
  EXPECT_EQ(names("  ALPHA "), (std::vector<std::string>{"alphaNow", "Alpha"}));
  EXPECT_EQ(names("zzz"), std::vector<std::string>{});

  std::string many;
  for (int i = 0; i < 250; ++i) many += "名" + std::to_string(i) + " = 1\n";
  write("many.tvk", many);
  EXPECT_EQ(names("").size(), kWorkspaceSymbolLimit);
  EXPECT_EQ(names("名24").size(), 11u);  // 名24 and 名240 .. 名249
}

}  // namespace
}  // namespace tovik
