// The agent server's reading of a line it does not hold (mcp/server.h): one
// too long to keep, or one the memory could not hold or parse. It reads as
// the server reads a line it holds (read_mcp_line, mcp/protocol.h): the
// bytes as UTF-8 with U+FFFD in place of what is not, white space in
// Unicode's sense taken off both ends, then one JSON text; what it keeps is
// what the answer turns on (McpRequestHead): the texts of the "id" and
// "method" members (support/json/json_head_scan.h).
#pragma once

#include "support/json/json_head_scan.h"

namespace tovik {

inline constexpr JsonHeadRules kMcpLineRules{"id", "method", true, true};

class McpLineScan : public JsonHeadScan {
 public:
  McpLineScan() : JsonHeadScan(kMcpLineRules) {}
  // The text of "method" where its value is a JSON string.
  const std::optional<std::string>& method_text() const noexcept { return name_text(); }
};

}  // namespace tovik
