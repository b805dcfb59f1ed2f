#include "mcp/server.h"

#include <new>

#include "io/io.h"
#include "mcp/line_scan.h"
#include "mcp/protocol.h"
#include "mcp/tools.h"
#include "support/files/fd_reader.h"
#include "support/memory_reserve.h"

namespace tovik {

namespace {

// A line kept longer than this is given back, so that one large message
// does not pin its buffer for the rest of the session: under a tight
// memory limit a buffer of the largest message so far is room the next
// request lacks.
constexpr size_t kKeptLineCapacity = size_t{64} << 10;

// The message of one line (read_mcp_line); none for a line to skip, or
// one too large to decode and parse in the memory there is, which sets
// `short_of_memory`.
std::optional<Json> read_message(std::string_view line, bool& short_of_memory) {
  try {
    return read_mcp_line(line);
  } catch (const std::bad_alloc&) {
    short_of_memory = true;
    return std::nullopt;
  }
}

// Reads a line not held, `held` its first part (the whole line where it was
// read whole), without keeping it, and writes the reply its scan gives
// (answer_unheld_mcp_line): 0, or the error number of a write that failed.
// The rest of the line passes through the reader's own buffer: reading on
// needs no memory when the memory is short.
int answer_unheld(FdReader& reader, std::string& held, bool whole, int out_fd) {
  McpLineScan scan;
  scan.feed(held);
  std::string().swap(held);
  for (std::string_view part; !whole && !(part = reader.take_to_line_end()).empty();) {
    scan.feed(part);
    whole = part.back() == '\n';
  }
  scan.finish();
  renew_held_room();
  std::optional<std::string> reply;
  try {
    reply = answer_unheld_mcp_line(scan);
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
    if (whole && line.empty()) break;  // the end of input
    std::optional<Json> message;
    if (whole) message = read_message(line, short_of_memory);
    if (!whole || short_of_memory) {
      // Too long to hold, or no memory to hold or parse it: read as it
      // passes, and answered as the same line held would be.
      if (const int err = answer_unheld(reader, line, whole, out_fd)) return err;
    } else {
      if (line.capacity() > kKeptLineCapacity) std::string().swap(line);
      if (!message) continue;
      if (const int err = answer(*message, out_fd)) return err;
      message.reset();
    }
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
