// The language server's transport: Content-Length framed JSON-RPC messages
// on two file descriptors, and the read loop of the `lsp` command.
//
// Incoming frames are header lines (LF or CR LF ended) up to an empty line,
// then exactly Content-Length bytes of UTF-8 holding one JSON value. Only
// Content-Length is read (any case, blanks around the value, an optional
// "+"); a later one replaces an earlier one; every other header is ignored.
// Outgoing frames carry only "Content-Length: N\r\n\r\n" and the one-line
// JSON body.
//
// The loop ends, quietly and with status 0, at the end of input or a read
// failure, on a header line or body that is not UTF-8, on a header block
// without a usable Content-Length, on a body that is not one JSON value,
// and after the message that sets LspServer.exit_requested. A body larger
// than kLspMaxContentLength also ends it: the size is refused before any of
// it is allocated, so a hostile or corrupt header cannot make the server
// reserve gigabytes. So do a header line longer than kMaxHeaderLineBytes
// (input that never sends a line feed is not held whole) and a body the
// process cannot find the memory for. A reply that cannot be written (the
// editor's end of the output is gone, a full disk) ends it too: nobody
// reads the answers any more, and `lsp` ends with status 1 and says so on
// standard error, as every command whose output is lost.
//
// Each reply goes out whole or not at all (io/io.h's write_message): an end
// signal that comes while one is on its way to a slow reader finishes it,
// within the bounds of support/process/script_output.h, before the server
// ends by the signal, and one not begun yet is not written.
//
// Input goes through one FdReader (support/files/fd_reader.h) for the whole
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/files/fd_reader.h"

namespace tovik {

// Far above any real document, far below what would hurt the machine.
inline constexpr uint64_t kLspMaxContentLength = 64ull << 20;

// Reads framed message bodies from a descriptor.
class LspFrameReader {
 public:
  explicit LspFrameReader(int fd) : input_(fd) {}
  LspFrameReader(const LspFrameReader&) = delete;
  LspFrameReader& operator=(const LspFrameReader&) = delete;

  // The body of the next frame, checked to be UTF-8; none when the loop
  // must end (see above).
  std::optional<std::string> read_body();

 private:
  FdReader input_;
};

// Serves the language server protocol on the two descriptors until the loop
// ends; the error number of the reply that could not be written, or 0.
int serve_lsp(int in_fd, int out_fd);

// The `lsp` command: serve_lsp on standard input and output; 0, or 1 once
// its output is lost.
int serve_lsp_stdio();

}  // namespace tovik
