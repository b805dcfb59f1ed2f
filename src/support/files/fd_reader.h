// Buffered reading of a file descriptor by lines and by exact byte counts,
// and the value of a Content-Length header: the input side that the
// Content-Length framed protocols (the language server's and the debug
// adapter's) and the agent server's lines share. Each protocol keeps its own
// rules for header blocks, bodies and lines; these pieces only move bytes.
//
// Every line is read against a limit, so that input without line feeds
// cannot make a reader hold it all: the caller learns that the line is too
// long once the limit is passed, and decides whether that ends the input or
// only that line.
//
// A reader goes through one 8192-byte buffer for its whole life; a read of
// a large block goes straight into the caller's storage. A read failure
// counts as the end of input, since either way nothing more can be read.
// One reader per descriptor, used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The longest header line the framed protocols accept. Real ones are a few
// dozen bytes; a longer one is no header.
inline constexpr size_t kMaxHeaderLineBytes = 8192;

// The value of a Content-Length header after the colon (surrounding white
// space allowed): an optional "+" and decimal digits that fit in 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

class FdReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;

  // The bytes up to and including the next LF, or up to the end of input;
  // empty only at the end of input. False, with the reader inside the line
  // and no more than `limit` bytes of it in `line`, when the line is longer
  // than `limit` bytes.
  bool read_line(std::string& line, size_t limit);
  // Exactly n bytes into `out` (resized to n); false when the input ends
  // before they are complete. Where `out` cannot be had (std::bad_alloc)
  // nothing is read.
  bool read_exact(std::string& out, size_t n);
  // Up to `most` of the next bytes, in the reader's own buffer (valid until
  // the next read): a body passed over without being held allocates
  // nothing. Empty only at the end of input, or for `most` 0.
  std::string_view take(size_t most);
  // The next bytes up to and including the next LF, as far as the buffer
  // holds them, in the reader's own buffer (valid until the next read): a
  // line passed over in pieces allocates nothing. A piece that ends in LF
  // ends the line; empty only at the end of input.
  std::string_view take_to_line_end();

 private:
  static constexpr size_t kBufferSize = 8192;

  bool fill();

  int fd_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  char buffer_[kBufferSize];
};

}  // namespace tovik
