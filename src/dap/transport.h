// The debug adapter's wire: Content-Length framed JSON messages, read on a
// reader thread that feeds the request channel, and written one frame per
// message.
//
// A frame is header lines (LF ended, blanks and a CR around them trimmed)
// up to the first empty line, then exactly Content-Length bytes holding one
// JSON value. Only Content-Length counts: its name in any ASCII case, blanks
// around name and value, an optional "+"; the last one of a block wins, and
// a value that is not a number counts as 0. Other headers are ignored.
//
// The reader ends the input (it sends the end marker and stops) at the end
// of input or a read failure, on a header line that is not UTF-8, on a
// blank line before any header, on a block whose length is 0 or unusable,
// on a truncated body and on a body that is not one JSON value. Invalid
// UTF-8 inside a body becomes U+FFFD. A length above kDapMaxContentLength
// ends the input too: the body buffer is sized from the header before any
// of it arrives, so a corrupt or hostile header must not make the adapter
// reserve gigabytes. So does a header line longer than kMaxHeaderLineBytes,
// so that input without line feeds is not held whole.
//
// Memory short ends no input and makes no frame a bad one. The header is
// read into a line the reader holds for its whole life, so it allocates
// nothing. A frame whose body, parse or place in the queue the reader's
// thread finds no memory for is handed over to the main thread
// (RequestChannel::hand_over), and the reader waits: the main thread, with
// its room givers and the reserve behind it (support/memory_reserve.h),
// reads the rest of the frame (finish_frame) and serves it as any request.
// Where even there the body cannot be held or parsed, it passes the body
// by without holding it and keeps what the answer turns on, the request's
// seq and command (support/json/json_head_scan.h): the request is refused
// saying memory ran short, and the session goes on. A body that the scan
// finds is no JSON ends the input, as it does held.
//
// Outgoing frames are "Content-Length: N\r\n\r\n" and the one-line body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/files/fd_reader.h"
#include "support/json/json.h"

namespace tovik {

class JsonOut;
class RequestChannel;

// Far above any request an editor sends, far below what would hurt.
inline constexpr uint64_t kDapMaxContentLength = 16ull << 20;

// How far a frame was read.
struct DapFrame {
  enum class Stage : uint8_t {
    Head,     // the header: `length` known, nothing of the body read
    Body,     // the body whole in `body`, not parsed yet
    Message,  // parsed into `message`
  };
  Stage stage = Stage::Head;
  uint64_t length = 0;
  std::string body;
  std::optional<Json> message;
};

// What finishing a frame gave.
struct DapFinishedFrame {
  enum class Kind : uint8_t {
    Message,      // `message` is the request
    MemoryShort,  // no room to hold or parse it: `message` holds its seq
                  // and command, as far as the body gave them
    End,          // the input ended in it, or it is no JSON
  };
  Kind kind = Kind::End;
  Json message;
};

// Reads framed messages from a descriptor.
class DapFrameReader {
 public:
  // Holds the header's line for the reader's life (std::bad_alloc where
  // it cannot be had).
  explicit DapFrameReader(int fd);

  enum class Read : uint8_t { Message, End, MemoryShort };
  // The next frame into `frame` (fresh): a message, the end of input (see
  // above), or a frame read as far as the memory let it be (its stage).
  Read read_frame(DapFrame& frame);
  // Reads the rest of a frame read_frame left short of memory, on any
  // thread (the reader's waits meanwhile): trying each step once more
  // after the failure gave the reserve back, then passing the body by.
  DapFinishedFrame finish_frame(DapFrame& frame);
  // The next message: read_frame, and finish_frame where the memory was
  // short; none at the end of input and for a frame memory short refused.
  std::optional<Json> read_message();

 private:
  FdReader input_;
  std::string line_;
};

// A frame handed over through the request channel, and its reader.
struct DapHandedFrame {
  DapFrameReader& reader;
  DapFrame& frame;
};

// The reader thread's body: reads messages with `reader` and sends them
// (handing over those it has no memory for), then the end marker, and
// closes its end of the channel. Stops early when the receiver has gone.
void dap_reader_thread(DapFrameReader& reader, const std::shared_ptr<RequestChannel>& channel);

// Starts dap_reader_thread on a detached thread reading `fd`; false when
// no thread can be started (it says so on standard error, and the channel
// gets the end marker at once).
bool start_dap_reader(int fd, const std::shared_ptr<RequestChannel>& channel);

// The frame of one outgoing message.
std::string dap_frame(const JsonOut& message);

}  // namespace tovik
