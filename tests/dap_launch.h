// What an editor sends the debug adapter to run a script to its end, each
// message framed: initialize, launch of the script, configurationDone.
#pragma once

#include <string>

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

}  // namespace tovik::test
