#include "mcp/server.h"

#include <new>

#include "io/io.h"
#include "mcp/protocol.h"
#include "mcp/tools.h"
#include "support/fd_reader.h"
#include "support/memory_reserve.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tovik {

namespace {

// A line kept longer than this is given back, so that one large message
// does not pin its buffer for the rest of the session.
constexpr size_t kKeptLineCapacity = size_t{1} << 20;

// The message of one line; none for a line to skip (blank, not one JSON
// text, or too large to decode and parse in the memory there is). A line
// of valid UTF-8, as nearly every one is, is parsed where it lies: a copy
// would double what a large line holds.
std::optional<Json> read_message(const std::string& line) {
  try {
    std::string decoded;
    std::string_view text = line;
    if (!utf8::is_valid(line)) text = decoded = utf8::decode_lossy(line);
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    Outcome<Json> message = parse_json(trimmed);
    if (!message) return std::nullopt;
    return message.take();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Writes the reply to the message, if it has one. A tool call that runs
// out of memory is answered by answer_mcp_message; a message whose very
// answer cannot be held (an id of many megabytes, say) goes unanswered,
// like a line that cannot be read.
void answer(const Json& message, int out_fd) {
  std::optional<std::string> reply;
  try {
    reply = answer_mcp_message(message);
    if (!reply) return;
    reply->push_back('\n');
  } catch (const std::bad_alloc&) {
    if (!reply) return;
    // No room to add the line feed to a large reply: it goes on its own.
    write_fd(out_fd, *reply);
    write_fd(out_fd, "\n");
    return;
  }
  write_fd(out_fd, *reply);
}

}  // namespace

void serve_mcp(int in_fd, int out_fd) {
  FdReader reader(in_fd);
  std::string line;
  for (;;) {
    bool whole = false;
    try {
      whole = reader.read_line(line, kMcpMaxLineBytes);
    } catch (const std::bad_alloc&) {
    }
    if (!whole) {
      // Too long to be a message, or no memory to hold it: dropped like a
      // line that is not JSON, without keeping the rest of it.
      std::string().swap(line);
      reader.skip_line();
      continue;
    }
    if (line.empty()) break;  // the end of input
    std::optional<Json> message = read_message(line);
    if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
    if (!message) continue;
    answer(*message, out_fd);
    message.reset();
    // A request that ran out of memory took the reserve; the next one has
    // it again.
    hold_memory_reserve();
    try {
      prepare_mcp_tools();
    } catch (const std::bad_alloc&) {
      // Nothing is prepared: the next evaluation starts its own child.
    }
  }
}

int serve_mcp_stdio() {
  serve_mcp(0, 1);
  return 0;
}

}  // namespace tovik
