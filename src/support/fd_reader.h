// Buffered reading of a file descriptor by lines and by exact byte counts,
// and the value of a Content-Length header: the input side that the
// Content-Length framed protocols (the language server's and the debug
// adapter's) share. Each protocol keeps its own rules for header blocks and
// bodies; these pieces only move bytes.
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

// The value of a Content-Length header after the colon (surrounding white
// space allowed): an optional "+" and decimal digits that fit in 64 bits.
std::optional<uint64_t> parse_content_length(std::string_view value);

class FdReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;

  // The bytes up to and including the next LF, or up to the end of input;
  // empty only at the end of input.
  void read_line(std::string& line);
  // Exactly n bytes into `out` (resized to n); false when the input ends
  // before they are complete.
  bool read_exact(std::string& out, size_t n);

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
