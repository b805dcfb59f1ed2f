#include "mcp/protocol.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/tools.h"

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

// The message's id as it came, or null.
JsonOut echoed_id(const Json& message) {
  const Json* id = message.find("id");
  return id != nullptr ? json_to_json_out(id->clone()) : JsonOut::null();
}

std::string response(const Json& message, std::string_view member, JsonOut body) {
  return json_out_to_text(json_out_object_from_pairs({
      {"jsonrpc", JsonOut::string("2.0")},
      {"id", echoed_id(message)},
      {member, std::move(body)},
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

// Where the JSON value that starts at `at` ends in `text`; npos when the
// text ends first. Strings are read with their escapes and containers to
// their closing bracket, anything else to the next comma or bracket.
size_t json_value_end(std::string_view text, size_t at) {
  size_t depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      if (i >= text.size()) return std::string_view::npos;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The members of the object that `head` begins, as far as the head holds
// them whole: the raw text of each value by its key.
std::vector<std::pair<std::string, std::string_view>> members_at_the_head(std::string_view head) {
  std::vector<std::pair<std::string, std::string_view>> members;
  const auto skip_space = [&](size_t i) {
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    return i;
  };
  size_t i = skip_space(0);
  if (i >= head.size() || head[i] != '{') return members;
  for (i = skip_space(i + 1); i < head.size() && head[i] == '"';) {
    const size_t key_end = json_value_end(head, i);
    if (key_end == std::string_view::npos) break;
    JsonParseResult key = parse_json(head.substr(i, key_end - i));
    const size_t colon = skip_space(key_end);
    if (!key || !key.value().is_str() || colon >= head.size() || head[colon] != ':') break;
    const size_t value = skip_space(colon + 1);
    const size_t value_end = json_value_end(head, value);
    if (value_end == std::string_view::npos || value_end == value) break;
    members.emplace_back(std::string(key.value().as_str()), head.substr(value, value_end - value));
    i = skip_space(value_end);
    if (i >= head.size() || head[i] != ',') break;
    i = skip_space(i + 1);
  }
  return members;
}

}  // namespace

std::optional<std::string> answer_unheld_mcp_request(std::string_view head) {
  std::optional<Json> id;
  std::string method;
  for (const auto& [key, text] : members_at_the_head(head)) {
    JsonParseResult value = parse_json(text);
    if (!value) return std::nullopt;
    if (key == "id" && !id) id = value.take();
    else if (key == "method" && value.value().is_str()) method = value.value().as_str();
  }
  if (!id || !id_echoes(*id)) return std::nullopt;
  std::vector<JsonMember> members;
  members.push_back(JsonMember{"id", std::move(*id)});
  const Json message = Json::object(std::move(members));
  if (method == "tools/call") return mcp_result_response(message, memory_short_call_result());
  return response(message, "error",
                  json_out_object_from_pairs({
                      {"code", JsonOut::integer(-32603)},
                      {"message", JsonOut::string(kMcpMemoryShortMessage)},
                  }));
}

std::string mcp_result_response(const Json& message, JsonOut result) {
  return response(message, "result", std::move(result));
}

std::string mcp_method_not_found_response(const Json& message, std::string_view method) {
  return response(message, "error",
                  json_out_object_from_pairs({
                      {"code", JsonOut::integer(-32601)},
                      {"message", JsonOut::string("方法未实现：" + std::string(method))},
                  }));
}

std::optional<std::string> answer_mcp_message(const Json& message) {
  std::string_view method;
  if (const Json* m = message.find("method"); m != nullptr && m->is_str()) method = m->as_str();
  // A notification names its method and carries no id; JSON-RPC forbids
  // answering it, whatever the method.
  if (message.is_obj() && !method.empty() && message.find("id") == nullptr) return std::nullopt;
  if (const Json* id = message.find("id"); id != nullptr && !id_echoes(*id)) return std::nullopt;
  if (method == "notifications/initialized") return std::nullopt;
  if (method == "initialize") return mcp_result_response(message, initialize_result());
  if (method == "ping") return mcp_result_response(message, JsonOut::object());
  if (method == "tools/list") {
    return mcp_result_response(message, json_out_object_from_pairs({{"tools", list_mcp_tools()}}));
  }
  if (method == "tools/call") {
    try {
      return mcp_result_response(message, tools_call_result(message));
    } catch (const std::bad_alloc&) {
      // What the call held is freed by now; this answer is small.
      return mcp_result_response(message, memory_short_call_result());
    }
  }
  return mcp_method_not_found_response(message, method);
}

}  // namespace tovik
