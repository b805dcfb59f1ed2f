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

}  // namespace
}  // namespace tovik
