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
// reserve gigabytes. Failed writes are ignored; the loop keeps reading.
//
// Input goes through one 8192-byte buffer for the whole run; a body larger
// than the buffer is read straight into its own storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Far above any real document, far below what would hurt the machine.
inline constexpr uint64_t kLspMaxContentLength = 64ull << 20;

// The value of a Content-Length header after the colon (surrounding white
// space allowed): an optional "+" and decimal digits that fit in 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

// Reads framed message bodies from a descriptor.
class LspFrameReader {
 public:
  explicit LspFrameReader(int fd) : fd_(fd) {}
  LspFrameReader(const LspFrameReader&) = delete;
  LspFrameReader& operator=(const LspFrameReader&) = delete;

  // The body of the next frame, checked to be UTF-8; none when the loop
  // must end (see above).
  std::optional<std::string> read_body();

 private:
  static constexpr size_t kBufferSize = 8192;

  // False at the end of input; a read failure counts as the end, since
  // either way no further message can be read.
  bool fill();
  // Bytes up to and including the next LF, or up to the end of input.
  void read_line(std::string& line);
  bool read_exact(std::string& out, size_t n);

  int fd_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  char buffer_[kBufferSize];
};

// Serves the language server protocol on the two descriptors until the loop
// ends.
void serve_lsp(int in_fd, int out_fd);

// The `lsp` command: serve_lsp on standard input and output; always 0.
int serve_lsp_stdio();

}  // namespace tovik
