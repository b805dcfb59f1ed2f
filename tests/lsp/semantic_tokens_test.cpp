/*
 * Opens small programs in a server, requests their full semantic tokens and compares the decoded
 * list with the expected colours. The reply is a flat run of integers, five to a token, with
 * places relative to the token before; the helpers turn it into absolute places and type names so
 * that expectations stay readable. Texts are opened under one URI, so each opening replaces the
 * previous document.
 */
#include "lsp/semantic_tokens.h"

#include <gtest/gtest.h>

#include <array>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// One decoded token: absolute line and start, length, type name, modifiers.
struct Decoded {
  int64_t line, start, length;
  std::string_view type;
  // A bit set: in the cases below 1 marks a name where it is defined, 2 a builtin or module, 4 a
  // constant such as 真.
  int64_t modifiers;
  bool operator==(const Decoded&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  return os << "{" << d.line << "," << d.start << "," << d.length << "," << d.type << "," << d.modifiers << "}";
}

std::vector<Decoded> tokens_data(LspServer& server) {
  Json result = parse(request(server, "textDocument/semanticTokens/full", R"j({"textDocument":{"uri":"file:///w/d.tvk"}})j"));
  const auto& data = at(result, {"data"})->as_arr();
  EXPECT_EQ(data.size() % 5, 0u);
  std::vector<Decoded> out;
  int64_t line = 0, start = 0;
  // The bound leaves out an incomplete last group, so a malformed length fails the check above
  // without reading past the end.
  for (size_t i = 0; i + 4 < data.size(); i += 5) {
    const int64_t delta_line = static_cast<int64_t>(data[i].as_int());
    start = delta_line == 0 ? start + static_cast<int64_t>(data[i + 1].as_int()) : static_cast<int64_t>(data[i + 1].as_int());
    line += delta_line;
    out.push_back({line, start, static_cast<int64_t>(data[i + 2].as_int()),
                   kSemanticTokenTypes.at(static_cast<size_t>(data[i + 3].as_int())),
                   static_cast<int64_t>(data[i + 4].as_int())});
  }
  return out;
}

std::vector<Decoded> colours(LspServer& server, std::string_view text) {
  send(server, did_open(kUri, text));
  return tokens_data(server);
}

// Operators, numbers, strings and comments yield no token. A class name is coloured as a function,
// and a name defined nowhere as a plain variable.
TEST(SemanticTokens, ClassifiesNamesAndKeywords) {
  LspServer server;
  EXPECT_EQ(colours(server,
                    "函数 加(甲, 乙)：\n"
                    "    返回 甲 + 乙\n"
                    "令 x = 真\n"
                    "类 点：\n"
                    "    大小 = 空\n"
                    "导入 json\n"
                    "打印(json.解析(x), 长度, 未知, 点, 加, 1, \"s\")  # 注释\n"),
            (std::vector<Decoded>{
                {0, 0, 2, "keyword", 0}, {0, 3, 1, "function", 1}, {0, 5, 1, "parameter", 1}, {0, 8, 1, "parameter", 1},
                {1, 4, 2, "keyword", 0}, {1, 7, 1, "parameter", 0}, {1, 11, 1, "parameter", 0},
                {2, 0, 1, "keyword", 0}, {2, 2, 1, "variable", 1}, {2, 6, 1, "keyword", 4},
                {3, 0, 1, "keyword", 0}, {3, 2, 1, "function", 1},
                {4, 4, 2, "variable", 1}, {4, 9, 1, "keyword", 4},
                {5, 0, 2, "keyword", 0}, {5, 3, 4, "namespace", 2},
                {6, 0, 2, "function", 2}, {6, 3, 4, "namespace", 2}, {6, 8, 2, "property", 0}, {6, 11, 1, "variable", 0},
                {6, 15, 2, "function", 2}, {6, 19, 2, "variable", 0}, {6, 23, 1, "function", 0}, {6, 26, 1, "function", 0},
            }));
}

TEST(SemanticTokens, Utf16PlacesAndOlderTokensClipped) {
  LspServer server;
  EXPECT_EQ(colours(server, "#-😀-# 打印 = 1\n打印(打印)\n"),
            (std::vector<Decoded>{{0, 7, 2, "variable", 1}, {1, 0, 2, "variable", 0}, {1, 3, 2, "variable", 0}}));
  // A text that no longer tokenizes is coloured from its last tokens, clipped
  // to the current lines; without symbols names fall to the tables.
  send(server, did_open(kUri, "x = 1\n打印(x)\n"));
  send(server, R"j({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)j"
               R"j({"uri":"file:///w/d.tvk","version":2},"contentChanges":[{"text":"x = \"\n"}]}})j");
  EXPECT_EQ(tokens_data(server), (std::vector<Decoded>{{0, 0, 1, "variable", 0}}));
  EXPECT_EQ(request(server, "textDocument/semanticTokens/full", R"j({"textDocument":{"uri":"file:///w/no.tvk"}})j"),
            R"j({"data": []})j");
}

}  // namespace
}  // namespace tovik
