/*
 * Serves bytes from a window of a fixed buffer, refilled by a read only once the window is empty.
 * The line, piece and exact-count calls share that window, so each continues where the last one
 * stopped. A read that fails or finds the end sets a flag that stops further reads. A separate
 * function parses a decimal length.
 */
#include "support/files/fd_reader.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "support/text/unicode.h"

namespace tovik {

std::optional<uint64_t> parse_content_length(std::string_view value) {
  value = trim_white_space(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested first because the next step could wrap: after 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX, while 6 lowers the bound to 1844674407370955160 and is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool FdReader::fill() {
  if (at_end_) return false;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_, kBufferSize);
    if (got > 0) {
      pos_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    at_end_ = true;
    return false;
  }
}

bool FdReader::read_line(std::string& line, size_t limit) {
  line.clear();
  for (;;) {
    if (pos_ == end_ && !fill()) return true;
    std::string_view available(buffer_ + pos_, end_ - pos_);
    size_t lf = available.find('\n');
    const size_t take = lf == std::string_view::npos ? available.size() : lf + 1;
    // The LF counts towards the limit: with 5, "abcd\n" fits and "abcde\n" does not. The refused
    // piece stays unread.
    if (take > limit - line.size()) return false;
    line.append(available.substr(0, take));
    pos_ += take;
    if (lf != std::string_view::npos) return true;
  }
}

std::string_view FdReader::take(size_t most) {
  // Zero is answered first, so it never waits on the descriptor.
  if (most == 0 || (pos_ == end_ && !fill())) return {};
  const size_t n = std::min(most, end_ - pos_);
  const std::string_view piece(buffer_ + pos_, n);
  pos_ += n;
  return piece;
}

std::string_view FdReader::take_to_line_end() {
  if (pos_ == end_ && !fill()) return {};
  const std::string_view available(buffer_ + pos_, end_ - pos_);
  const size_t lf = available.find('\n');
  const std::string_view piece = available.substr(0, lf == std::string_view::npos ? available.size() : lf + 1);
  pos_ += piece.size();
  return piece;
}

bool FdReader::read_exact(std::string& out, size_t n) {
  out.resize(n);
  size_t have = 0;
  while (have < n) {
    if (pos_ < end_) {
      size_t take = std::min(n - have, end_ - pos_);
      out.replace(have, take, buffer_ + pos_, take);
      pos_ += take;
      have += take;
      continue;
    }
    if (at_end_) return false;
    // The window is empty here, so a direct read cannot overtake buffered bytes. Smaller
    // remainders use fill(), which keeps any surplus for the next call.
    if (n - have >= kBufferSize) {
      // A large block bypasses the buffer.
      ssize_t got = ::read(fd_, out.data() + have, n - have);
      if (got > 0) {
        have += static_cast<size_t>(got);
      } else if (!(got < 0 && errno == EINTR)) {
        at_end_ = true;
        return false;
      }
      continue;
    }
    if (!fill()) return false;
  }
  return true;
}

}  // namespace tovik
