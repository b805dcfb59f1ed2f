// What an editor sends the debug adapter to run a script to its end, each
// message framed: initialize, launch of the script, configurationDone; and
// the messages of what the adapter wrote, parsed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.h"
#include "support/json/json_out.h"

namespace tovik::test {

inline std::string dap_framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string dap_launch_requests(const std::string& path) {
  return dap_framed(R"({"seq": 1, "command": "initialize"})") +
         dap_framed(R"({"seq": 2, "command": "launch", "arguments": {"program": )" + quote_json_string(path) + "}}") +
         dap_framed(R"({"seq": 3, "command": "configurationDone"})");
}

// The messages of the adapter's framed output, in order; what does not
// parse is left out.
inline std::vector<Json> dap_messages(std::string_view text) {
  std::vector<Json> messages;
  constexpr std::string_view kLength = "Content-Length: ";
  for (size_t at = 0; (at = text.find(kLength, at)) != std::string_view::npos;) {
    const size_t body = text.find("\r\n\r\n", at);
    if (body == std::string_view::npos) break;
    const size_t length = std::stoul(std::string(text.substr(at + kLength.size(), body - at - kLength.size())));
    JsonParseResult parsed = parse_json(text.substr(body + 4, length));
    if (parsed) messages.push_back(parsed.take());
    at = body + 4 + length;
  }
  return messages;
}

// The response to the request of that seq among them; null when none.
inline const Json* dap_response_to(const std::vector<Json>& messages, int64_t seq) {
  for (const Json& m : messages) {
    const Json* type = m.find("type");
    const Json* request = m.find("request_seq");
    if (type && type->is_str() && type->as_str() == "response" && request && request->is_int() &&
        request->as_int() == seq)
      return &m;
  }
  return nullptr;
}

}  // namespace tovik::test
