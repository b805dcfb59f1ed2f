// The agent server's protocol: replies to each kind of message, silence for
// notifications and unreadable lines, and the line handling of the loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "escaped_surrogates.h"
#include "mcp/protocol.h"
#include "mcp/server.h"
#include "served_child.h"

namespace tovik::test {
namespace {

std::string answer(std::string_view line) {
  Outcome<Json> message = parse_json(line);
  EXPECT_TRUE(message.ok()) << line;
  std::optional<std::string> reply = answer_mcp_message(message.value());
  return reply ? *reply : "<none>";
}

TEST(McpProtocol, RepliesByMethod) {
  struct Row {
    const char* message;
    const char* reply;
  };
  const Row rows[] = {
      {R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})",
       R"({"jsonrpc": "2.0", "id": 1, "result": {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}}, )"
       R"("serverInfo": {"name": "tovik-mcp", "version": "0.2.2"}}})"},
      {R"({"id": "甲", "method": "ping"})", R"({"jsonrpc": "2.0", "id": "甲", "result": {}})"},
      {R"({"id": 7, "method": "resources/list"})",
       R"({"jsonrpc": "2.0", "id": 7, "error": {"code": -32601, "message": "方法未实现：resources/list"}})"},
      {R"({"id": 170141183460469231731687303715884105727, "method": "ping"})",
       R"({"jsonrpc": "2.0", "id": 170141183460469231731687303715884105727, "result": {}})"},
      {R"({"id": {"b": 1, "a": 1e3}, "method": "ping"})",
       R"({"jsonrpc": "2.0", "id": {"a": 1000.0, "b": 1}, "result": {}})"},
      {R"({"id": 2, "method": "tools/call"})",
       R"({"jsonrpc": "2.0", "id": 2, "result": {"content": [{"type": "text", )"
       R"("text": "{\"ok\": false, \"error\": {\"message\": \"未知工具 \"}}"}]}})"},
      {R"({"id": 3, "method": "tools/call", "params": {"name": "foo", "arguments": []}})",
       R"({"jsonrpc": "2.0", "id": 3, "result": {"content": [{"type": "text", )"
       R"("text": "{\"ok\": false, \"error\": {\"message\": \"未知工具 foo\"}}"}]}})"},
      // Not requests: an error with the id there is, or null.
      {R"([1, 2])", R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32601, "message": "方法未实现："}})"},
      {R"({"id": 4, "method": 5})",
       R"({"jsonrpc": "2.0", "id": 4, "error": {"code": -32601, "message": "方法未实现："}})"},
      {R"({})", R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32601, "message": "方法未实现："}})"},
      // Notifications are never answered, whatever their method.
      {R"({"jsonrpc": "2.0", "method": "notifications/initialized"})", "<none>"},
      {R"({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1}})", "<none>"},
      {R"({"method": "ping"})", "<none>"},
      {R"({"method": "no/such"})", "<none>"},
      // An id that overflows a float cannot be written back, nor can a
      // reply reach its request: it gets none, as an id NaN (no JSON) does.
      {R"({"id": 1e99999, "method": "ping"})", "<none>"},
      {R"({"id": -1e99999, "method": "no/such"})", "<none>"},
      {R"({"id": [1, {"a": 1e400}], "method": "tools/list"})", "<none>"},
      {R"({"id": 1e-99999, "method": "ping"})", R"({"jsonrpc": "2.0", "id": 0.0, "result": {}})"},
      {R"({"id": 1e308, "method": "ping"})", R"({"jsonrpc": "2.0", "id": 1e+308, "result": {}})"},
  };
  for (const Row& row : rows) EXPECT_EQ(answer(row.message), row.reply) << row.message;
}

TEST(McpProtocol, ToolsListHasTheSevenToolsInOrder) {
  const std::string reply = answer(R"({"id": 1, "method": "tools/list"})");
  size_t at = 0;
  for (const char* name : {"run_script", "eval_expr", "describe_language", "check_source", "lookup_error",
                           "lookup_stdlib", "format_source"}) {
    const size_t found = reply.find("{\"name\": \"" + std::string(name) + "\"", at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  EXPECT_NE(reply.find(R"("name": "describe_language", "description": )"), std::string::npos);
  EXPECT_NE(reply.find(R"("inputSchema": {"type": "object", "properties": {}}})"), std::string::npos)
      << "describe_language has no properties and nothing required";
  EXPECT_NE(reply.find(R"("required": ["module"])"), std::string::npos);
}

// Runs the loop over the input and gives what it wrote.
std::string serve(const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  std::thread writer([&] {
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
  });
  std::string written;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) written.append(buf, static_cast<size_t>(n));
  });
  serve_mcp(in[0], out[1]);
  ::close(out[1]);
  writer.join();
  reader.join();
  ::close(in[0]);
  ::close(out[0]);
  return written;
}

TEST(McpServer, LinesSkippedAndAnswered) {
  const std::string input =
      "\n"
      "   \t\r\n"
      "not json\n"
      "{\"id\": 1, \"method\": \"ping\"} trailing\n"
      "{\"id\": 2, \"method\": \"ping\"}\r\n"
      "{\"method\": \"notifications/initialized\"}\n"
      "{\"id\": \"\xff\", \"method\": \"ping\"}\n"
      "{\"id\": NaN, \"method\": \"ping\"}\n"  // no JSON: NaN has no spelling there
      "{\"id\": 1e99999, \"method\": \"ping\"}\n"  // an id that cannot be written back
      "{\"id\": 4, \"method\": \"ping\", \"x\": Infinity}\n"
      "{\"id\": 3, \"method\": \"ping\"}";  // the last line has no LF
  EXPECT_EQ(serve(input),
            "{\"jsonrpc\": \"2.0\", \"id\": 2, \"result\": {}}\n"
            "{\"jsonrpc\": \"2.0\", \"id\": \"\xef\xbf\xbd\", \"result\": {}}\n"
            "{\"jsonrpc\": \"2.0\", \"id\": 3, \"result\": {}}\n");
}

// A character beyond U+FFFF written as its surrogate pair, as clients that
// escape everything beyond ASCII write it, is read as that character, and a
// half without its partner as U+FFFD; the reply carries it as UTF-8.
TEST(McpServer, EscapedSurrogatePairsAndLoneHalvesAreRead) {
  std::string input, expected;
  for (const EscapedSurrogate& c : kEscapedSurrogates) {
    input += R"({"jsonrpc": "2.0", "id": ")" + std::string(c.escaped) + R"(", "method": "ping"})" "\n";
    expected += R"({"jsonrpc": "2.0", "id": ")" + std::string(c.read) + R"(", "result": {}})" "\n";
  }
  EXPECT_EQ(serve(input), expected);
}

// A line longer than any message, and no JSON, is skipped like a short line
// that is not JSON, without being held whole, and the next line is
// answered. Under a memory limit below the line's size nothing fails and
// nothing ends by a signal. (One that is a request is answered:
// McpAddressSpace.ALineNotHeldIsAnsweredAsTheSameLineHeld.)
TEST(McpServer, AnOverlongLineIsSkipped) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const Served served = serve_in_child(
      [] {
        serve_mcp(0, 1);
        return 0;
      },
      [](int fd) {
        if (feed_repeated(fd, std::string(1 << 20, 'x'), 100))
          feed_repeated(fd, "\n{\"id\": 1, \"method\": \"ping\"}\n", 1);
      },
      size_t{128} << 20);
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out, "{\"jsonrpc\": \"2.0\", \"id\": 1, \"result\": {}}\n");
}

// A request whose work needs more memory than the server may have (a
// source of a million lines formatted under a limit that holds the line
// but not the syntax tree) is answered with the tool's error, and the next
// request is served.
TEST(McpServer, ARequestTooLargeForTheMemoryIsAnsweredWithAnError) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  std::string source;
  for (int i = 0; i < 400000; ++i) source += "甲 = 1\\n";
  const std::string request = R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": )"
                              R"("format_source", "arguments": {"source": ")" +
                              source + "\"}}}\n";
  const Served served = serve_in_child(
      [] {
        serve_mcp(0, 1);
        return 0;
      },
      [&](int fd) {
        if (feed_repeated(fd, request, 1)) feed_repeated(fd, "{\"id\": 2, \"method\": \"ping\"}\n", 1);
      },
      size_t{64} << 20);
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out,
            R"({"jsonrpc": "2.0", "id": 1, "result": {"content": [{"type": "text", "text": "{\"ok\": false, )"
            R"(\"error\": {\"message\": \"内存不够用了：处理这个请求要的内存超出了系统能给的\"}}"}]}})"
            "\n"
            R"({"jsonrpc": "2.0", "id": 2, "result": {}})"
            "\n");
}

}  // namespace
}  // namespace tovik::test
