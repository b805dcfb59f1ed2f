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

// The agent server's two tools that run code start a child and read its
// answer: on the main thread's stack under `ulimit -s 64` that used to
// overflow (a block read on the stack) and end the server at its first
// call. Each call here is answered, and the server goes on serving.
TEST(ServersOnASmallStack, AgentServerRunsCodeUnderATinyStackLimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's frames need more stack than the limit leaves";
  const auto call = [](int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) + R"(, "method": "tools/call", "params": {"name": ")" +
           tool + R"(", "arguments": )" + arguments + "}}\n";
  };
  const std::string input =
      call(1, "eval_expr", R"({"expr": "1 + 1"})") + call(2, "run_script", R"x({"script": "打印(1)"})x") +
      // A call back from a native, which nests the machine's frames.
      call(3, "eval_expr", R"x({"expr": "[1, 2].映射(函数(x)：x * 2)"})x") +
      call(4, "run_script", R"x({"script": "打印([1, 2].映射(函数(x)：x * 2))"})x") +
      R"({"jsonrpc": "2.0", "id": 5, "method": "ping"})" + "\n";
  const char* const answers[] = {
      R"("id": 1, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": 2, )",
      R"("id": 2, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": null, \"stdout\": \"1\\n\", )",
      R"("id": 3, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": [2, 4], )",
      R"("id": 4, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": null, \"stdout\": \"[2, 4]\\n\", )",
      R"({"jsonrpc": "2.0", "id": 5, "result": {}})",
  };
  const TempDir dir;
  const std::string in = dir / "mcp.in";
  write_file(in, input);
  for (const int kib : {64, 80, 128}) {
    const CommandRun run = run_command("ulimit -s " + std::to_string(kib) + " && exec " + shell_quote(TOVIK_TL_PATH) +
                                       " mcp < " + shell_quote(in) + " 2>/dev/null");
    SCOPED_TRACE("ulimit -s " + std::to_string(kib) + "\n" + run.out);
    EXPECT_EQ(run.status, 0);
    for (const char* answer : answers) EXPECT_NE(run.out.find(answer), std::string::npos) << answer;
  }
}

}  // namespace
}  // namespace tovik::test
