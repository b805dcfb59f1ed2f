// The agent server's two readings of a line: held (read_mcp_line, then the
// message's head) and streamed past without being held (McpLineScan).
// Each line of every table, and many made by changing them at random, is
// read both ways, in pieces cut at every size, and must come out the same:
// a message or not, the same id, the same method, and so the same answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

std::string nested(size_t depth, std::string_view inside) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\": " : "[";
  text += inside;
  for (size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t = {
        // Blank, and white space in Unicode's sense around a message: a
        // vertical tab, a form feed, NBSP, U+3000, U+2028, NEL; a
        // byte-order mark, U+001C and a raw 0x85 are none.
        "", " ", "\t\r\n", "\x0b\x0c", "\xc2\xa0", "\n",
        "\x0b{\"id\": 1, \"method\": \"ping\"}\x0c\r\n", "\xc2\xa0{}\xe3\x80\x80", "{}\xe2\x80\xa8 \xc2\x85",
        "\xef\xbb\xbf{}", "{}\x1c", "{}\x85", "{}\xe2\x80", "\xe2\x80{}", "\xff{}", "{\xc2\xa0}", "{ \x0b}",
        // Scalars and their spellings, numbers as the reader takes them.
        "1", "-1", "\"s\"", "true", "false", "null", "nul", "nulll", "True", "tru e", "NaN", "Infinity",
        "-Infinity", "+1", ".5", "-.5", "1.", "1.e5", "00", "007", "-0", "1e", "1e+", "1e-5", "1E5", "1e5.5",
        "1.2.3", "--1", "-", "1-", "0x10", "1e+-5", "1ee5", "1.5e", "-e5", "1 2", "1\xc2\xa0", "1\x0b",
        "170141183460469231731687303715884105727", "170141183460469231731687303715884105728",
        "-170141183460469231731687303715884105728", "-170141183460469231731687303715884105729",
        "00000000000000000000000000000000000000000000000001", "1000000000000000000000000000000000000000000",
        "1000000000000000000000000000000000000000000.0", "1e99999", "-1e99999", "1e-99999",
        "1e99999999999999999999999", "0e99999999999999999999999",
        // Strings, their escapes and bytes.
        "\"\\u00e9\"", "\"\\u00\"", "\"\\uZZZZ\"", "\"\\x\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83d\\u00\"",
        "\"a\tb\"", "\"\x01\"", "\"\xff\"", "\"\xe2\x80\"", "\"abc", "\"abc\\", "\"\\\"\"", "\"\\/\\b\\f\\n\\r\\t\"",
        std::string("\"a\0b\"", 5), std::string("[\0]", 3),
        // Structure.
        "{,}", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[,1]", "[1 2]", "{\"a\":1 \"b\":2}",
        "{ \"a\" : 1 , \"b\" : [ ] }", "[[[]]]", "{} {}", "{}x", "{}]", "{\"a\":1}}", "{1: 2}", "[}", "{]",
        "{\"a\" 1}", "[\"a\":1]", "[1,,2]", nested(1000, "1"), nested(1001, "1"), nested(1000, "[]"),
        nested(999, "{}"), nested(1000, "{}"),
        // Ids of every JSON form, the method before and after them.
        "{\"id\": 1, \"method\": \"ping\"}", "{\"method\": \"ping\", \"id\": -1}", "{\"id\": 1.5, \"method\": \"x\"}",
        "{\"id\": 1e3, \"method\": \"ping\"}", "{\"id\": 1e99999, \"method\": \"ping\"}",
        "{\"id\": [1, {\"a\": -1e400}], \"method\": \"ping\"}", "{\"id\": 1e-99999, \"method\": \"ping\"}",
        "{\"id\": \"s\", \"method\": \"ping\"}", "{\"id\": \"\", \"method\": \"ping\"}",
        "{\"id\": \"\\u0069\\ud83d\\ude00\\\"\", \"method\": \"ping\"}", "{\"id\": true, \"method\": \"ping\"}",
        "{\"id\": false}", "{\"id\": null, \"method\": \"ping\"}", "{\"id\": [], \"method\": \"ping\"}",
        "{\"id\": [1, [2, [3]]], \"method\": \"ping\"}", "{\"id\": {}, \"method\": \"ping\"}",
        "{\"id\": {\"b\": 1, \"a\": 2, \"id\": 3}, \"method\": \"ping\"}",
        "{\"id\": 170141183460469231731687303715884105727, \"method\": \"ping\"}",
        "{\"id\": 170141183460469231731687303715884105728, \"method\": \"ping\"}",
        "{\"method\": \"tools/call\", \"params\": {\"name\": \"x\", \"arguments\": {\"id\": 2}}, \"jsonrpc\": \"2.0\", "
        "\"id\": 9}",
        "{\"id\": \"\xff\", \"method\": \"ping\"}", "{\"id\": \"a\xe2\x80\", \"method\": \"p\xffng\"}",
        "{\"id\":1,\"method\":\"ping\"}", "{\"id\"\t:\r1 ,\"method\" :\"ping\" }",
        // Keys as read: escapes, case, bytes that are not UTF-8, and keys
        // that only begin like the two.
        "{\"\\u0069d\": 1, \"method\": \"ping\"}", "{\"i\\u0064\": 1, \"\\u006d\\u0065thod\": \"ping\"}",
        "{\"\\u0069\\u0064\": 1, \"method\": \"ping\"}", "{\"id\\u0000\": 1, \"method\": \"ping\"}",
        "{\"i\\ud800d\": 1, \"method\": \"ping\"}", "{\"\\ud800id\": 1, \"method\": \"ping\"}",
        "{\"Id\": 1, \"method\": \"ping\"}", "{\"id \": 1, \"method\": \"ping\"}", "{\"i\xff" "d\": 1, \"method\": \"ping\"}",
        "{\"idx\": 1, \"methods\": \"ping\"}", "{\"i\": 1, \"metho\": \"ping\"}", "{\"\\/id\": 1}",
        "{\"method\\t\": \"ping\", \"id\": 1}", "{\"\\u0069\\u0064\\u0069\": 1, \"method\": \"ping\"}",
        // The last of repeated members counts; a method that is no text is none.
        "{\"id\": 5, \"id\": 6, \"method\": \"ping\"}", "{\"id\": 5, \"method\": \"ping\", \"\\u0069d\": [6]}",
        "{\"method\": \"a\", \"method\": \"ping\", \"id\": 1}", "{\"method\": \"ping\", \"method\": 5, \"id\": 1}",
        "{\"method\": 5, \"method\": \"ping\", \"id\": 1}", "{\"method\": \"ping\", \"method\": [\"ping\"], \"id\": 1}",
        "{\"id\": 1, \"method\": \"ping\", \"id\": 1e99999}", "{\"id\": 1e99999, \"method\": \"ping\", \"id\": 2}",
        // Members nested deeper are not the message's own.
        "{\"params\": {\"id\": 1, \"method\": \"ping\"}}", "[{\"id\": 1, \"method\": \"ping\"}]",
        "{\"a\": [{\"id\": 1}], \"method\": \"ping\"}",
        // Notifications, with and without an id, and the empty method.
        "{\"method\": \"notifications/initialized\"}", "{\"method\": \"notifications/initialized\", \"id\": 7}",
        "{\"method\": \"\"}", "{\"method\": \"\", \"id\": 3}", "{\"method\": null}",
        // Text after the message.
        "{\"id\": 1, \"method\": \"ping\"} trailing", "{\"id\": 1, \"method\": \"ping\"}{}",
        "{\"id\": 1, \"method\": \"ping\"},", "{\"id\": 1, \"method\": \"ping\"}\xc2\xa0x",
    };
    return t;
  }();
  return table;
}

TEST(McpLineScan, ReadsEachLineAsTheHeldLineReadsIt) {
  for (const std::string& line : lines()) expect_same_reading(line);
}

// Lines made from the table by small changes at random (a byte dropped, put
// in, changed, a stretch repeated), many of them no JSON, some JSON only
// just: each read the same both ways.
TEST(McpLineScan, ReadsLinesChangedAtRandomAsTheHeldLineReadsThem) {
  const std::string bytes = "{}[]\":,\\ u0069d-+.eE019tfnlr \t\r\n\x0b\xc2\xa0\xe3\x80\xff";
  uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&](uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return below == 0 ? 0 : (state >> 33) % below;
  };
  const std::vector<std::string>& seeds = lines();
  for (int round = 0; round < 50000; ++round) {
    std::string line = seeds[next(seeds.size())];
    if (line.size() > 200) continue;
    for (uint64_t changes = 1 + next(3); changes-- > 0;) {
      const size_t at = next(line.size() + 1);
      switch (next(4)) {
        case 0:
          if (at < line.size()) line.erase(at, 1);
          break;
        case 1: line.insert(at, 1, bytes[next(bytes.size())]); break;
        case 2:
          if (at < line.size()) line[at] = bytes[next(bytes.size())];
          break;
        default: line.insert(at, line.substr(at, next(8))); break;
      }
    }
    expect_same_reading(line);
    if (HasFatalFailure()) return;
  }
}

// Numbers made at random from the characters a number may hold, bare and
// as an id: the held reading takes what parse_json takes (leading zeros,
// "1.", "-.5", floats of any magnitude, integers of 128 bits), and the
// scan must take exactly those.
TEST(McpLineScan, ReadsNumbersMadeAtRandomAsTheHeldLineReadsThem) {
  const std::string chars = "0123456789.eE+-0000011199";
  uint64_t state = 0x2545F4914F6CDD1Du;
  const auto next = [&](uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % below;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string number;
    if (round % 4 == 3) {
      // Integers about the 128-bit limit: 2^127 has 39 digits.
      number = next(2) ? "-" : "";
      if (next(2)) number += "17014118346046923173168730371588410572";
      for (uint64_t n = next(6); n-- > 0;) number += static_cast<char>('0' + next(10));
      if (number.empty() || number == "-") number += "1";
    } else {
      for (uint64_t n = 1 + next(round % 2 ? 8 : 45); n-- > 0;) number += chars[next(chars.size())];
    }
    expect_same_reading(number);
    expect_same_reading("{\"method\": \"ping\", \"id\": " + number + "}");
    expect_same_reading("[" + number + "]");
    if (HasFatalFailure()) return;
  }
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
