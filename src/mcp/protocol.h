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
// error document with kMcpMemoryShortMessage, and the session goes on. So
// is a call whose very line cannot be held, where its id can still be read
// (answer_unheld_mcp_request).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.h"
#include "support/json/json_out.h"

namespace tovik {

inline constexpr const char* kMcpProtocolVersion = "2024-11-05";
inline constexpr const char* kMcpServerName = "tovik-mcp";
inline constexpr const char* kMcpServerVersion = "0.2.2";
inline constexpr const char* kMcpMemoryShortMessage = "内存不够用了：处理这个请求要的内存超出了系统能给的";

// The reply text (one line, no line feed) to one parsed message, or none
// when the message must not be answered.
std::optional<std::string> answer_mcp_message(const Json& message);

// The reply to a request whose line the server could not hold for want of
// memory, from what `head`, the line's first bytes, tells of it: its id,
// and its method when that comes before the rest. A tool call is answered
// as one whose work ran out of memory; any other request, or one whose
// method the head does not show, with the error -32603 and
// kMcpMemoryShortMessage. None when the head does not hold the id whole.
std::optional<std::string> answer_unheld_mcp_request(std::string_view head);

// {"jsonrpc": "2.0", "id": <the message's id or null>, "result": result}
std::string mcp_result_response(const Json& message, JsonOut result);

// The same with "error": {"code": -32601, "message": "方法未实现：{method}"}.
std::string mcp_method_not_found_response(const Json& message, std::string_view method);

}  // namespace tovik
