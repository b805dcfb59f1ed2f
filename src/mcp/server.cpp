#include "mcp/server.h"

#include "builtins/stdin_reader.h"
#include "io/io.h"
#include "mcp/protocol.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tovik {

void serve_mcp(int in_fd, int out_fd) {
  LineReader reader(in_fd);
  while (std::optional<std::string> line = reader.read_line()) {
    const std::string text = utf8::decode_lossy(*line);
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) continue;
    Outcome<Json> message = parse_json(trimmed);
    if (!message) continue;
    if (std::optional<std::string> reply = answer_mcp_message(message.value())) {
      reply->push_back('\n');
      write_fd(out_fd, *reply);
    }
  }
}

int serve_mcp_stdio() {
  serve_mcp(0, 1);
  return 0;
}

}  // namespace tovik
