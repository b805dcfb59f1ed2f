// The three servers read each message whole, then answer it, echoing its id
// (or, for the debug adapter, its seq). A message nested as deep as the
// reader takes must be answered on the stack `ulimit -s 128` gives as on a
// large one: reading, echoing, writing and freeing it do not recurse on the
// nesting. The built program runs here under the shell's limit, which also
// sizes the threads it starts (the debug adapter reads on one of its own).
#include <gtest/gtest.h>

#include <string>

#include "sanitized.h"
#include "test_files.h"

namespace tovik::test {
namespace {

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(ServersOnASmallStack, AnswerAMessageNested900Deep) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's frames need more stack than the limit leaves";
  const std::string id = std::string(900, '[') + std::string(900, ']');
  const struct {
    const char* command;
    std::string input;
    std::string answer;  // a part of the reply that echoes the id
  } servers[] = {
      {"mcp", R"({"jsonrpc": "2.0", "id": )" + id + R"(, "method": "ping"})" + "\n",
       R"({"jsonrpc": "2.0", "id": )" + id + R"(, "result": {}})"},
      {"lsp", framed(R"({"jsonrpc": "2.0", "id": )" + id + R"(, "method": "no/such/method"})"),
       R"({"jsonrpc": "2.0", "id": )" + id + R"(, "error": {"code": -32601)"},
      {"dap", framed(R"({"seq": )" + id + R"(, "type": "request", "command": "initialize", "arguments": {}})"),
       R"("request_seq": )" + id + R"(, "success": true, "command": "initialize")"},
  };
  const TempDir dir;
  for (const auto& server : servers) {
    const std::string input = dir / (std::string(server.command) + ".in");
    write_file(input, server.input);
    const CommandRun run = run_command("ulimit -s 128 && exec " + shell_quote(TOVIK_TL_PATH) + " " + server.command +
                                       " < " + shell_quote(input) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << server.command;
    EXPECT_NE(run.out.find(server.answer), std::string::npos) << server.command << ": " << run.out.substr(0, 300);
  }
}

}  // namespace
}  // namespace tovik::test
