#include "mcp/server.h"

#include <algorithm>
#include <new>

#include "io/io.h"
#include "mcp/protocol.h"
#include "mcp/tools.h"
#include "support/files/fd_reader.h"
#include "support/files/file_bytes.h"
#include "support/memory_reserve.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// A line kept longer than this is given back, so that one large message
// does not pin its buffer for the rest of the session: under a tight
// memory limit a buffer of the largest message so far is room the next
// request lacks.
constexpr size_t kKeptLineCapacity = size_t{64} << 10;
// The first bytes of a line that cannot be held, kept to find its id.
constexpr size_t kUnheldHeadBytes = size_t{4} << 10;

// The message of one line; none for a line to skip (blank, not one JSON
// text, or too large to decode and parse in the memory there is, which
// sets `short_of_memory`). A line of valid UTF-8, as nearly every one is,
// is parsed where it lies: a copy would double what a large line holds.
std::optional<Json> read_message(const std::string& line, bool& short_of_memory) {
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
    short_of_memory = true;
    return std::nullopt;
  }
}

// The first bytes of a line the memory could not hold or parse, kept to
// answer its request; empty where even they cannot be kept.
std::string head_of(const std::string& line) noexcept {
  try {
    return line.substr(0, std::min(line.size(), kUnheldHeadBytes));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// Writes the reply to a request whose line the memory could not hold or
// parse, from its first bytes, if they give its id: 0, or the error number
// of a write that failed. Its client would wait for an answer forever.
int answer_unheld(const std::string& head, int out_fd) {
  if (head.empty()) return 0;
  renew_held_room();
  std::optional<std::string> reply;
  try {
    reply = answer_unheld_mcp_request(head);
    if (reply) reply->push_back('\n');
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return reply ? write_message(out_fd, *reply) : 0;
}

// Writes the reply to the message, if it has one: 0, or the error number of
// a write that failed. A tool call that runs out of memory is answered by
// answer_mcp_message; a message whose very answer cannot be held (an id of
// many megabytes, say) goes unanswered, like a line that cannot be read.
int answer(const Json& message, int out_fd) {
  std::optional<std::string> reply;
  try {
    reply = answer_mcp_message(message);
    if (!reply) return 0;
    reply->push_back('\n');
  } catch (const std::bad_alloc&) {
    if (!reply) return 0;
    // No room to add the line feed to a large reply: it goes on its own,
    // and an end signal that comes between the two writes adds it.
    if (const int err = write_message(out_fd, *reply, true)) return err;
    return write_message(out_fd, "\n");
  }
  return write_message(out_fd, *reply);
}

}  // namespace

int serve_mcp(int in_fd, int out_fd) {
  FdReader reader(in_fd);
  std::string line;
  for (;;) {
    bool whole = false, short_of_memory = false;
    try {
      whole = reader.read_line(line, kMcpMaxLineBytes);
    } catch (const std::bad_alloc&) {
      short_of_memory = true;
    }
    if (!whole) {
      // Too long to be a message, or no memory to hold it: dropped like a
      // line that is not JSON, without keeping the rest of it, and a
      // request that found no memory is answered from its first bytes.
      const std::string head = short_of_memory ? head_of(line) : std::string();
      std::string().swap(line);
      reader.skip_line();
      if (const int err = answer_unheld(head, out_fd)) return err;
      continue;
    }
    if (line.empty()) break;  // the end of input
    std::optional<Json> message = read_message(line, short_of_memory);
    const std::string head = short_of_memory ? head_of(line) : std::string();
    if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
    if (!message) {
      if (const int err = answer_unheld(head, out_fd)) return err;
      continue;
    }
    if (const int err = answer(*message, out_fd)) return err;
    message.reset();
    // A request that ran out of memory took the reserve; the next one has
    // it again, and the room a fresh start gives.
    renew_held_room();
    try {
      prepare_mcp_tools();
    } catch (const std::bad_alloc&) {
      // Nothing is prepared: the next evaluation starts its own child.
    }
  }
  return 0;
}

int serve_mcp_stdio() {
  if (const int lost = serve_mcp(0, 1)) note_stdout_write_failure(lost);
  return check_stdout_written(0);
}

}  // namespace tovik
