// The language server under a memory limit: a message whose work ran out
// of memory leaves the server as it was before that message, not holding
// what the work held.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "live_server.h"
#include "sanitized.h"
#include "support/json/json_out.h"

namespace tovik {
namespace {

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Whether `read` holds the whole answer to the request `id`.
bool answered(std::string_view read, int id) {
  const std::string wanted = R"("id": )" + std::to_string(id) + ",";
  constexpr std::string_view kLength = "Content-Length: ";
  for (size_t at = 0; (at = read.find(kLength, at)) != std::string_view::npos;) {
    const size_t body = read.find("\r\n\r\n", at);
    if (body == std::string_view::npos) return false;
    const size_t length = std::stoul(std::string(read.substr(at + kLength.size(), body - at - kLength.size())));
    if (body + 4 + length > read.size()) return false;
    if (read.substr(body + 4, length).find(wanted) != std::string_view::npos) return true;
    at = body + 4 + length;
  }
  return false;
}

std::string list_source(size_t kib) {
  const std::string line = "x = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n";
  std::string source;
  while (source.size() < (kib << 10)) source += line;
  return source;
}

// Under ulimit -v 300000, formatting a document of 2 MiB runs out of
// memory, and the document is closed; then one of 8 MiB. Idle afterwards,
// the server kept what the document and the work had held resident, some
// 220 MB of it after the first, for it never renewed its room between
// messages. A small document is formatted afterwards as before.
TEST(LspAddressSpace, AFormattingThatRanOutLeavesNothingHeld) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  test::LiveServer server(TOVIK_TL_PATH, "lsp", 300000);
  int id = 0;
  const auto request = [&](std::string_view method, const std::string& params) {
    const int asked = ++id;
    return server.ask(framed(R"({"jsonrpc": "2.0", "id": )" + std::to_string(asked) + R"(, "method": ")" +
                             std::string(method) + R"(", "params": )" + params + "}"),
                      [asked](std::string_view read) { return answered(read, asked); });
  };
  const auto notify = [&](std::string_view method, const std::string& params) {
    server.ask(framed(R"({"jsonrpc": "2.0", "method": ")" + std::string(method) + R"(", "params": )" + params + "}"),
               [](std::string_view) { return true; });
  };
  const auto document = [](const std::string& uri) { return R"({"textDocument": {"uri": ")" + uri + R"("}})"; };
  const auto format = [&](const std::string& uri, const std::string& text) {
    notify("textDocument/didOpen", R"({"textDocument": {"uri": ")" + uri +
                                       R"(", "languageId": "tovik", "version": 1, "text": )" + quote_json_string(text) +
                                       "}}");
    const std::string answer = request("textDocument/formatting", R"({"textDocument": {"uri": ")" + uri +
                                                                      R"("}, "options": {"tabSize": 4, "insertSpaces": true}})");
    notify("textDocument/didClose", document(uri));
    return answer;
  };
  request("initialize", R"({"capabilities": {}})");
  for (const size_t kib : {2048, 8192}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    EXPECT_NE(format("file:///" + std::to_string(kib) + ".tvk", list_source(kib)).find(R"("message": "内部错误：已捕获")"),
              std::string::npos);
    // Answered once the server has renewed its room, before reading it.
    request("shutdown", "null");
    EXPECT_LT(server.status_kib("VmRSS"), size_t{32} << 10);
  }
  const std::string formatted = format("file:///c.tvk", "x=1\n");
  EXPECT_NE(formatted.find(R"("newText": "x = 1\n")"), std::string::npos) << formatted;
  EXPECT_EQ(server.finish(), 0);
}

// Under ulimit -v 60000, messages of 30 MB that no room holds: a document
// opened, a request of a method the server serves, one of a method it does
// not, each with its id after its params. The session went on to end at
// the first. Each passes by unheld and is answered as it would be held,
// the request whose work could not be held either saying memory ran
// short; the next request is answered as ever. A body of that size that is
// no JSON ends the session, as it does held.
TEST(LspAddressSpace, AMessageNoRoomHoldsIsAnsweredAndTheSessionGoesOn) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string pad(30000000, 'x');
  {
    test::LiveServer server(TOVIK_TL_PATH, "lsp", 60000);
    const std::string heard = server.ask(
        framed(R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": )"
               R"("file:///a.tvk", "languageId": "tovik", "version": 1, "text": "x = 1\n# )" + pad + R"("}}})") +
            framed(R"({"jsonrpc": "2.0", "params": {"pad": ")" + pad +
                   R"(", "textDocument": {"uri": "file:///a.tvk"}, "position": {"line": 0, "character": 0}}, )"
                   R"("method": "textDocument/hover", "id": 5})") +
            framed(R"({"params": {"pad": ")" + pad + R"("}, "jsonrpc": "2.0", "method": "甲/乙", "id": 6})") +
            framed(R"({"jsonrpc": "2.0", "id": 7, "method": "shutdown"})"),
        [](std::string_view read) { return answered(read, 7); });
    const size_t size = pad.size() + 165;
    EXPECT_NE(heard.find(R"({"jsonrpc": "2.0", "id": 5, "error": {"code": -32603, "message": "内存不够用了：这条消息有 )" +
                         std::to_string(size) + R"( 字节，读它要的内存超出了系统能给的"}})"),
              std::string::npos)
        << heard.substr(0, 2000);
    EXPECT_NE(heard.find(R"({"jsonrpc": "2.0", "id": 6, "error": {"code": -32601, "message": "未实现的方法：甲/乙"}})"),
              std::string::npos)
        << heard.substr(0, 2000);
    EXPECT_NE(heard.find(R"({"jsonrpc": "2.0", "id": 7, "result": null})"), std::string::npos) << heard.substr(0, 2000);
    EXPECT_EQ(server.finish(), 0);
  }
  // Exit, answered first as a request, ends the server as held; so does a
  // body that is no JSON, unanswered.
  for (const std::string& ending : {R"({"params": {"pad": ")" + pad + R"("}, "jsonrpc": "2.0", "method": "exit", "id": 4})",
                                    R"({"jsonrpc": "2.0", "id": 4, "method": "shutdown", "pad": ")" + pad + "\""}) {
    test::LiveServer server(TOVIK_TL_PATH, "lsp", 60000);
    std::string heard;
    server.ask(framed(ending) + framed(R"({"jsonrpc": "2.0", "id": 7, "method": "shutdown"})"),
               [&heard](std::string_view read) {
                 heard = read;
                 return answered(read, 7);
               });
    EXPECT_EQ(answered(heard, 4), ending.find("exit") != std::string::npos) << heard;
    EXPECT_FALSE(answered(heard, 7)) << heard;
    EXPECT_EQ(server.finish(), 0);
  }
}

}  // namespace
}  // namespace tovik
