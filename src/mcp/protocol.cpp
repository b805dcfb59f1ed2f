#include "mcp/protocol.h"

#include <cmath>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/tools.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Whether the id can be written back as it came: a float that overflowed to
// an infinity has no JSON spelling (the writer would put null). The id is
// looked through on a list, not on the machine stack: it may be nested as
// deep as the reader takes.
bool id_echoes(const Json& id) {
  std::vector<const Json*> pending{&id};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_float() && !std::isfinite(v->as_float())) return false;
    if (v->is_arr())
      for (const Json& e : v->as_arr()) pending.push_back(&e);
    if (v->is_obj())
      for (const JsonMember& m : v->as_obj()) pending.push_back(&m.value);
  }
  return true;
}

std::string response(const McpRequestHead& head, std::string_view member, JsonOut body) {
  return json_out_to_text(json_out_object_from_pairs({
      {"jsonrpc", JsonOut::string("2.0")},
      {"id", head.id != nullptr ? json_to_json_out(head.id->clone()) : JsonOut::null()},
      {member, std::move(body)},
  }));
}

std::string result_response(const McpRequestHead& head, JsonOut result) {
  return response(head, "result", std::move(result));
}

std::string no_such_method_response(const McpRequestHead& head, std::string_view method) {
  return response(head, "error",
                  json_out_object_from_pairs({
                      {"code", JsonOut::integer(-32601)},
                      {"message", JsonOut::string("方法未实现：" + std::string(method))},
                  }));
}

JsonOut initialize_result() {
  return json_out_object_from_pairs({
      {"protocolVersion", JsonOut::string(kMcpProtocolVersion)},
      {"capabilities", json_out_object_from_pairs({{"tools", JsonOut::object()}})},
      {"serverInfo", json_out_object_from_pairs({
                         {"name", JsonOut::string(kMcpServerName)},
                         {"version", JsonOut::string(kMcpServerVersion)},
                     })},
  });
}

// The result of tools/call: the tool's text as the one text content.
JsonOut text_content_result(std::string text) {
  JsonOut content = JsonOut::array();
  content.push_back(json_out_object_from_pairs({
      {"type", JsonOut::string("text")},
      {"text", JsonOut::string(std::move(text))},
  }));
  return json_out_object_from_pairs({{"content", std::move(content)}});
}

JsonOut tools_call_result(const Json& message) {
  static const Json no_arguments = Json::object({});
  std::string_view name;
  const Json* arguments = &no_arguments;  // read in place: a source can be most of the line
  if (const Json* params = message.find("params"); params != nullptr && params->is_obj()) {
    if (const Json* n = params->find("name"); n != nullptr && n->is_str()) name = n->as_str();
    if (const Json* a = params->find("arguments"); a != nullptr) arguments = a;
  }
  return text_content_result(call_mcp_tool(name, *arguments));
}

JsonOut memory_short_call_result() { return text_content_result(mcp_tool_error_json(kMcpMemoryShortMessage)); }

// The reply of that kind to the message whose head it is; `call_result`
// gives a tool call's result.
template <typename CallResult>
std::optional<std::string> reply_of(McpReply kind, const McpRequestHead& head, CallResult call_result) {
  switch (kind) {
    case McpReply::None: return std::nullopt;
    case McpReply::Initialize: return result_response(head, initialize_result());
    case McpReply::Ping: return result_response(head, JsonOut::object());
    case McpReply::ToolList:
      return result_response(head, json_out_object_from_pairs({{"tools", list_mcp_tools()}}));
    case McpReply::ToolCall:
      try {
        return result_response(head, call_result());
      } catch (const std::bad_alloc&) {
        // What the call held is freed by now; this answer is small.
        return result_response(head, memory_short_call_result());
      }
    case McpReply::NoSuchMethod: return no_such_method_response(head, head.method);
  }
  return std::nullopt;
}

// A member's value as the line held would give it: the line's bytes that
// are not UTF-8 read as U+FFFD, where any of them are not.
std::optional<Json> read_member(const std::string& text) {
  JsonParseResult value = utf8::is_valid(text) ? parse_json(text) : parse_json(utf8::decode_lossy(text));
  if (!value) return std::nullopt;
  return value.take();
}

}  // namespace

std::optional<Json> read_mcp_line(std::string_view line) {
  std::string decoded;
  std::string_view text = line;
  if (!utf8::is_valid(line)) text = decoded = utf8::decode_lossy(line);
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  JsonParseResult message = parse_json(trimmed);
  if (!message) return std::nullopt;
  return message.take();
}

McpRequestHead mcp_request_head(const Json& message) noexcept {
  McpRequestHead head;
  head.id = message.find("id");
  if (const Json* m = message.find("method"); m != nullptr && m->is_str()) head.method = m->as_str();
  return head;
}

McpReply mcp_reply_to(const McpRequestHead& head) {
  // A notification names its method and carries no id; JSON-RPC forbids
  // answering it, whatever the method. A message that is no object has
  // neither, and is answered.
  if (!head.method.empty() && head.id == nullptr) return McpReply::None;
  if (head.id != nullptr && !id_echoes(*head.id)) return McpReply::None;
  if (head.method == "notifications/initialized") return McpReply::None;
  if (head.method == "initialize") return McpReply::Initialize;
  if (head.method == "ping") return McpReply::Ping;
  if (head.method == "tools/list") return McpReply::ToolList;
  if (head.method == "tools/call") return McpReply::ToolCall;
  return McpReply::NoSuchMethod;
}

std::optional<std::string> answer_unheld_mcp_line(const McpLineScan& scan) {
  if (!scan.is_message() || scan.lost()) return std::nullopt;
  std::optional<Json> id, method;
  if (scan.id_text() && !(id = read_member(*scan.id_text()))) return std::nullopt;
  if (scan.method_text() && !(method = read_member(*scan.method_text()))) return std::nullopt;
  McpRequestHead head;
  if (id) head.id = &*id;
  if (method && method->is_str()) head.method = method->as_str();
  return reply_of(mcp_reply_to(head), head, memory_short_call_result);
}

std::string mcp_result_response(const Json& message, JsonOut result) {
  return result_response(mcp_request_head(message), std::move(result));
}

std::string mcp_method_not_found_response(const Json& message, std::string_view method) {
  return no_such_method_response(mcp_request_head(message), method);
}

std::optional<std::string> answer_mcp_message(const Json& message) {
  const McpRequestHead head = mcp_request_head(message);
  return reply_of(mcp_reply_to(head), head, [&] { return tools_call_result(message); });
}

}  // namespace tovik
