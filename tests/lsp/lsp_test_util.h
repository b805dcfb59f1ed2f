// Helpers of the language-server tests: feed a message text to a server,
// split the framed output back into parsed messages, and read fields of the
// replies by path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lsp/messages.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/json/json_out.h"

namespace tovik::lsp_test {

// The address the tests open their one document at.
inline constexpr const char* kUri = "file:///w/d.tvk";

inline Json parse(std::string_view text) {
  JsonParseResult parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error() << " in " << text;
  return parsed.take();
}

// The bodies of "Content-Length: N\r\n\r\nBODY" frames, checked to be framed
// exactly that way.
inline std::vector<std::string> split_frames(std::string_view bytes) {
  std::vector<std::string> bodies;
  while (!bytes.empty()) {
    constexpr std::string_view kHeader = "Content-Length: ";
    EXPECT_TRUE(bytes.starts_with(kHeader)) << bytes;
    if (!bytes.starts_with(kHeader)) break;
    size_t end = bytes.find("\r\n\r\n");
    size_t length = std::stoul(std::string(bytes.substr(kHeader.size(), end - kHeader.size())));
    bodies.emplace_back(bytes.substr(end + 4, length));
    bytes.remove_prefix(end + 4 + length);
  }
  return bodies;
}

// Handles one message given as JSON text; the bodies of what was queued.
inline std::vector<std::string> send(LspServer& server, std::string_view message) {
  return split_frames(handle_lsp_message(server, parse(message)));
}

// The value at a path of keys (array elements by decimal index), or nullptr.
inline const Json* at(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* v = &value;
  for (std::string_view step : path) {
    if (v->is_arr()) {
      size_t i = std::stoul(std::string(step));
      if (i >= v->as_arr().size()) return nullptr;
      v = &v->as_arr()[i];
    } else {
      v = v->find(step);
    }
    if (!v) return nullptr;
  }
  return v;
}

// Opens a document whose text is given as its JSON string literal content.
inline std::string did_open(std::string_view uri, std::string_view text, int version = 1) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + std::string(uri) +
         R"(","languageId":"tovik","version":)" + std::to_string(version) + R"(,"text":)" +
         quote_json_string(text) + "}}}";
}

// Sends request id 1 with the params given as JSON text and returns the
// result of the one response, as compact JSON text.
inline std::string request(LspServer& server, std::string_view method, std::string_view params) {
  auto out = send(server, R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + R"(","params":)" +
                              std::string(params) + "}");
  EXPECT_EQ(out.size(), 1u);
  if (out.empty()) return {};
  Json reply = parse(out[0]);
  const Json* result = at(reply, {"result"});
  EXPECT_TRUE(result) << out[0];
  return result ? json_out_to_text(lsp_json_to_json_out(*result)) : std::string();
}

// {"textDocument":{"uri":URI},"position":{"line":L,"character":C}}
inline std::string at_position(std::string_view uri, int line, int character) {
  return R"({"textDocument":{"uri":")" + std::string(uri) + R"("},"position":{"line":)" + std::to_string(line) +
         R"(,"character":)" + std::to_string(character) + "}}";
}

}  // namespace tovik::lsp_test
