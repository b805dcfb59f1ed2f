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
// so that input without line feeds is not held whole, and a frame the
// process cannot find the memory for.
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

// Reads framed messages from a descriptor.
class DapFrameReader {
 public:
  explicit DapFrameReader(int fd) : input_(fd) {}

  // The next message; none when the input ends (see above).
  std::optional<Json> read_message();

 private:
  FdReader input_;
};

// The reader thread's body: reads messages from the descriptor and sends
// them, then the end marker, and closes its end of the channel. Stops early
// when the receiver has gone.
void dap_reader_thread(int fd, std::shared_ptr<RequestChannel> channel);

// Starts dap_reader_thread on a detached thread; false when no thread can
// be started (it says so on standard error, and the channel gets the end
// marker at once).
bool start_dap_reader(int fd, const std::shared_ptr<RequestChannel>& channel);

// The frame of one outgoing message.
std::string dap_frame(const JsonOut& message);

}  // namespace tovik
