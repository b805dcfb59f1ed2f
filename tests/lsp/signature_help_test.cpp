#include "lsp/signature_help.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// Signature help at the place marked ‸ in the text (the mark removed).
std::string help(LspServer& server, std::string_view marked) {
  constexpr std::string_view kMark = "‸";
  const size_t mark = marked.find(kMark);
  EXPECT_NE(mark, std::string_view::npos) << marked;
  const std::string before(marked.substr(0, mark));
  const std::string text = before + std::string(marked.substr(mark + kMark.size()));
  const size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  int units = 0;
  for (size_t i = line_start; i < before.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(before[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  send(server, did_open(kUri, text));
  const int line = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  return request(server, "textDocument/signatureHelp", at_position(kUri, line, units));
}

TEST(SignatureHelp, BuiltinModuleAndDocumentFunctions) {
  LspServer server;
  EXPECT_EQ(help(server, "打开(p,‸"),
            R"j({"activeParameter": 1, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": "返回文件对象，常配「用 … 为 f：」自动关闭"}, "label": "打开(路径, 模式=读)", "parameters": )j"
            R"j([{"documentation": "", "label": [3, 5]}, {"documentation": "", "label": [7, 11]}]}]})j");
  EXPECT_EQ(help(server, "导入 json\njson.写文件(‸"),
            R"j({"activeParameter": 0, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": "把值写成 JSON 文件；给了缩进就分行缩进"}, "label": "写文件(路径, 对象, 缩进)", "parameters": )j"
            R"j([{"documentation": "", "label": [4, 6]}, {"documentation": "", "label": [8, 10]}, )j"
            R"j({"documentation": "", "label": [12, 14]}]}]})j");
  EXPECT_EQ(help(server, "函数 加(x, y)：\n    返回 x\n加(1, \"a,b\", [1, 2], 加(3, 4), ‸5)\n"),
            R"j({"activeParameter": 4, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": "(x, y)"}, "label": "加(x, y)", "parameters": [{"documentation": "", "label": [2, 3]}, )j"
            R"j({"documentation": "", "label": [5, 6]}]}]})j");
  // While the text does not parse, the last tokens still show the parameters.
  EXPECT_EQ(help(server, "函数 g(a, *rest)：\n    返回 1\ng(1, [2], ‸3)\n令 令\n"),
            R"j({"activeParameter": 2, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": ""}, "label": "g(a, *rest)", "parameters": [{"documentation": "", "label": [2, 3]}, )j"
            R"j({"documentation": "", "label": [5, 10]}]}]})j");
}

TEST(SignatureHelp, ParameterPlacesCountUtf16Units) {
  EXPECT_EQ(json_out_to_text(signature_information_json("f", {"𠀀甲", "b"}, "")),
            R"j({"label": "f(𠀀甲, b)", "parameters": [{"label": [2, 5], "documentation": ""}, )j"
            R"j({"label": [7, 8], "documentation": ""}], "documentation": {"kind": "markdown", "value": ""}})j");
}

TEST(SignatureHelp, NullWhereThereIsNoKnownCall) {
  LspServer server;
  for (const char* text : {"‸", "f(1) + ‸", "打印(‸", "x = 1\nx.拼接(‸", "未知(‸", "json.没有(‸", ".f(‸", "（1，‸"})
    EXPECT_EQ(help(server, text), "null") << text;
  EXPECT_EQ(request(server, "textDocument/signatureHelp", at_position("file:///w/no.tvk", 0, 0)), "null");
}

}  // namespace
}  // namespace tovik
