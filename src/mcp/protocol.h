// The agent tool server's protocol: JSON-RPC 2.0 messages, one JSON text per
// line, and the answer to each message.
//
// The server keeps no state between messages: no session, no negotiation,
// no messages of its own. initialize (always the same answer), ping,
// tools/list and tools/call are the methods it knows; any other method gets
// the error -32601 "方法未实现：{method}". A notification, an object
// message without an "id", gets no answer at all, as JSON-RPC requires;
// a message that is not an object, or has no text "method", is answered
// with that error and its id (null when it has none). A message whose id
// holds a number too large for a float (1e99999 reads as an infinity) is
// not answered either: the id cannot be written back as it came, and the
// reply would reach no request, just as a line with the id NaN, which is no
// JSON, gets none.
//
// A tool's failure is never a protocol error: the tool's document, whose
// "ok" is false, travels as the text content of an ordinary result. So does
// a call the server cannot find the memory for (a source of tens of
// megabytes formatted under a tight limit, say): its answer is the tool
// error document with kMcpMemoryShortMessage, and the session goes on.
//
// Which answer a message gets turns on two of its members alone, its "id"
// and its "method" (McpRequestHead), by one rule (mcp_reply_to). The server
// reads them from the parsed message where it holds the line, and from the
// line as it streams past where it does not (mcp/line_scan.h): a line
// longer than a message may be, or too large for the memory to hold or
// parse, gets the answer the same line gets held, whatever the order of its
// members, except that a tool call whose line was not held is answered as
// one whose work ran out of memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/line_scan.h"
#include "support/json/json.h"
#include "support/json/json_out.h"

namespace tovik {

inline constexpr const char* kMcpProtocolVersion = "2024-11-05";
inline constexpr const char* kMcpServerName = "tovik-mcp";
inline constexpr const char* kMcpServerVersion = "0.2.2";
inline constexpr const char* kMcpMemoryShortMessage = "内存不够用了：处理这个请求要的内存超出了系统能给的";

// The message a line holds, as the server reads a line it holds: its bytes
// as UTF-8 with U+FFFD in place of what is not, white space in Unicode's
// sense taken off both ends, then one JSON text (parse_json). None for a
// line to skip: blank, or not one JSON text. A line of valid UTF-8, as
// nearly every one is, is parsed where it lies: a copy would double what a
// large line holds. Throws std::bad_alloc where the memory is short.
std::optional<Json> read_mcp_line(std::string_view line);

// What the answer to a message turns on: the value of its "id" member
// (none when it has none, or is no object), and its "method" member where
// that is a JSON string (empty where it is anything else, is missing, or
// the message is no object).
struct McpRequestHead {
  const Json* id = nullptr;
  std::string_view method;
};

// The head of a parsed message, pointing into it.
McpRequestHead mcp_request_head(const Json& message) noexcept;

// The kinds of answer.
enum class McpReply : uint8_t {
  None,          // no answer at all
  Initialize,    // the server's description
  Ping,          // an empty result
  ToolList,      // the seven tools
  ToolCall,      // the tool's text, from the message's "params"
  NoSuchMethod,  // the error -32601 with the method's name
};

// The one rule both roads answer by. None for a notification (a method
// and no id, whatever the method), for notifications/initialized even with
// an id, and for an id that cannot be written back as it came (a float
// that overflowed to an infinity: 1e99999 has no JSON spelling, and the
// reply would reach no request, just as a line with the id NaN, which is
// no JSON, gets none).
McpReply mcp_reply_to(const McpRequestHead& head);

// The reply text (one line, no line feed) to one parsed message, or none
// when the message must not be answered.
std::optional<std::string> answer_mcp_message(const Json& message);

// The reply to a line the server did not hold, from what the scan of it
// kept (its `finish` called): none where the line is no message, or where
// the message gets none; else the reply the same line held gets, a tool
// call answered as one whose work ran out of memory. None too where the
// reply cannot be held.
std::optional<std::string> answer_unheld_mcp_line(const McpLineScan& scan);

// {"jsonrpc": "2.0", "id": <the message's id or null>, "result": result}
std::string mcp_result_response(const Json& message, JsonOut result);

// The same with "error": {"code": -32601, "message": "方法未实现：{method}"}.
std::string mcp_method_not_found_response(const Json& message, std::string_view method);

}  // namespace tovik
