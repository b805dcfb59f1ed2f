// The agent server's two readings of a line: held (read_mcp_line, then the
// message's head) and streamed past without being held (McpLineScan).
// Each line of every table, and many made by changing them at random, is
// read both ways, in pieces cut at every size, and must come out the same:
// a message or not, the same id, the same method, and so the same answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json_head_lines.h"
#include "mcp/line_scan.h"
#include "mcp/protocol.h"
#include "support/json/json_out.h"
#include "support/text/utf8.h"

namespace tovik::test {
namespace {

// What answering turns on, in words: "none" for a line that is no message.
std::string describe(const std::optional<Json>& id, std::string_view method) {
  std::string out = "id=";
  out += id ? json_out_to_text(json_to_json_out(*id), NonFiniteOut::OverflowingNumber) : "<absent>";
  out += " method=" + std::string(method);
  return out;
}

std::string held(std::string_view line) {
  const std::optional<Json> message = read_mcp_line(line);
  if (!message) return "none";
  const McpRequestHead head = mcp_request_head(*message);
  std::optional<Json> id;
  if (head.id != nullptr) id = head.id->clone();
  return describe(id, head.method);
}

McpLineScan scanned_in_pieces(std::string_view line, size_t piece) {
  McpLineScan scan;
  for (size_t at = 0; at < line.size(); at += piece) scan.feed(line.substr(at, piece));
  scan.finish();
  return scan;
}

std::string streamed(std::string_view line, size_t piece) {
  const McpLineScan scan = scanned_in_pieces(line, piece);
  if (!scan.is_message()) return "none";
  std::optional<Json> id, method;
  if (scan.id_text()) {
    JsonParseResult read = parse_json(utf8::decode_lossy(*scan.id_text()));
    if (!read) return "id text unreadable: " + *scan.id_text();
    id = read.take();
  }
  if (scan.method_text()) {
    JsonParseResult read = parse_json(utf8::decode_lossy(*scan.method_text()));
    if (!read || !read.value().is_str()) return "method text unreadable: " + *scan.method_text();
    method = read.take();
  }
  return describe(id, method ? method->as_str() : std::string_view());
}

// Both readings agree on the line, whatever the pieces it passes in.
void expect_same_reading(std::string_view line) {
  const std::string expected = held(line);
  for (const size_t piece : {line.size() + 1, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
    ASSERT_EQ(streamed(line, piece), expected) << "line: " << line.substr(0, 200) << "\npieces of " << piece;
  }
}

TEST(McpLineScan, ReadsEachLineAsTheHeldLineReadsIt) {
  for (const std::string& line : json_head_lines()) expect_same_reading(line);
}

// Lines made from the table by small changes at random: each read the
// same both ways.
TEST(McpLineScan, ReadsLinesChangedAtRandomAsTheHeldLineReadsThem) {
  for_json_head_lines_changed_at_random(50000, [](const std::string& line) {
    expect_same_reading(line);
    return !::testing::Test::HasFatalFailure();
  });
}

// Numbers made at random, bare and as an id: the held reading takes what
// parse_json takes, and the scan must take exactly those.
TEST(McpLineScan, ReadsNumbersMadeAtRandomAsTheHeldLineReadsThem) {
  for_json_numbers_made_at_random(20000, [](const std::string& number) {
    expect_same_reading(number);
    expect_same_reading("{\"method\": \"ping\", \"id\": " + number + "}");
    expect_same_reading("[" + number + "]");
    return !::testing::Test::HasFatalFailure();
  });
}

// The answer to a line not held is the one the same line gets held, a tool
// call's apart: its work could not be held either, and it is answered as a
// call that ran out of memory.
TEST(McpLineScan, ALineNotHeldGetsTheAnswerTheHeldLineGets) {
  const std::string none = "<none>";
  const auto held_answer = [&](std::string_view line) {
    const std::optional<Json> message = read_mcp_line(line);
    const std::optional<std::string> reply = message ? answer_mcp_message(*message) : std::nullopt;
    return reply.value_or(none);
  };
  const auto unheld_answer = [&](std::string_view line) {
    return answer_unheld_mcp_line(scanned_in_pieces(line, 5)).value_or(none);
  };
  struct Row {
    const char* line;
    const char* answer;
  };
  const Row rows[] = {
      {R"({"jsonrpc": "2.0", "id": 5, "id": 6, "method": "ping"})", R"({"jsonrpc": "2.0", "id": 6, "result": {}})"},
      {R"({"jsonrpc": "2.0", "method": "ping", "params": {}, "id": 9})", R"({"jsonrpc": "2.0", "id": 9, "result": {}})"},
      {R"({"\u0069d": "甲", "method": "ping"})", R"({"jsonrpc": "2.0", "id": "甲", "result": {}})"},
      {R"({"method": "initialize", "id": {"b": 1, "a": 1e3}})",
       R"({"jsonrpc": "2.0", "id": {"a": 1000.0, "b": 1}, "result": {"protocolVersion": "2024-11-05", )"
       R"("capabilities": {"tools": {}}, "serverInfo": {"name": "tovik-mcp", "version": "0.2.2"}}})"},
      {R"({"params": {"pad": "}"}, "method": "resources/list", "id": [1, "]"]})",
       R"({"jsonrpc": "2.0", "id": [1, "]"], "error": {"code": -32601, "message": "方法未实现：resources/list"}})"},
      {R"({"id": 4, "method": 5})", R"({"jsonrpc": "2.0", "id": 4, "error": {"code": -32601, "message": "方法未实现："}})"},
      {R"([{"id": 1, "method": "ping"}])",
       R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32601, "message": "方法未实现："}})"},
      {R"({"method": "", "pad": [1, 2]})",
       R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32601, "message": "方法未实现："}})"},
      {R"({"jsonrpc": "2.0", "method": "notifications/initialized", "id": 7})", ""},
      {R"({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1}})", ""},
      {R"({"jsonrpc": "2.0", "id": 8, "method": "ping"} trailing)", ""},
      {R"({"jsonrpc": "2.0", "id": 8, "method": "ping")", ""},
      {R"({"id": 1e99999, "method": "ping"})", ""},
      {R"({"id": 1, "method": "ping", "id": -1e99999})", ""},
  };
  for (const Row& row : rows) {
    const std::string expected = *row.answer ? row.answer : none;
    EXPECT_EQ(held_answer(row.line), expected) << row.line;
    EXPECT_EQ(unheld_answer(row.line), expected) << row.line;
  }
  // tools/list's answer is long; the same both ways.
  const char* list = R"({"params": {"x": [{}]}, "method": "tools/list", "jsonrpc": "2.0", "id": "l"})";
  EXPECT_EQ(unheld_answer(list), held_answer(list));
  EXPECT_NE(held_answer(list).find(R"("name": "format_source")"), std::string::npos);

  const std::string short_of_memory =
      R"("result": {"content": [{"type": "text", "text": "{\"ok\": false, \"error\": {\"message\": )"
      R"(\"内存不够用了：处理这个请求要的内存超出了系统能给的\"}}"}]}})";
  EXPECT_EQ(unheld_answer(R"({"method": "tools/call", "params": {"name": "format_source", "arguments": )"
                          R"({"source": "x = 1\n"}}, "jsonrpc": "2.0", "id": 3})"),
            R"({"jsonrpc": "2.0", "id": 3, )" + short_of_memory);
  EXPECT_EQ(unheld_answer(R"({"method": "tools/call", "params": {"name": "format_source"}})"), none);
}

}  // namespace
}  // namespace tovik::test
