#include "lsp/transport.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "cli/io.h"
#include "lsp/messages.h"
#include "lsp/server.h"
#include "support/json.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tovik {

namespace {

constexpr std::string_view kContentLength = "content-length:";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view value) {
  value = trim_white_space(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool LspFrameReader::fill() {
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

void LspFrameReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (pos_ == end_ && !fill()) return;
    std::string_view available(buffer_ + pos_, end_ - pos_);
    size_t lf = available.find('\n');
    if (lf != std::string_view::npos) {
      line.append(available.substr(0, lf + 1));
      pos_ += lf + 1;
      return;
    }
    line.append(available);
    pos_ = end_;
  }
}

bool LspFrameReader::read_exact(std::string& out, size_t n) {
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
    if (n - have >= kBufferSize) {
      // A large body bypasses the buffer.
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

std::optional<std::string> LspFrameReader::read_body() {
  std::optional<uint64_t> length;
  std::string line;
  for (;;) {
    read_line(line);
    if (!utf8::is_valid(line)) return std::nullopt;
    std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) break;  // the blank line, or the end of input
    std::string lower = ascii_lower(trimmed);
    if (lower.size() >= kContentLength.size() && lower.starts_with(kContentLength)) {
      length = parse_content_length(std::string_view(lower).substr(kContentLength.size()));
      if (!length) return std::nullopt;
    }
  }
  if (!length || *length > kLspMaxContentLength) return std::nullopt;
  std::string body;
  if (!read_exact(body, static_cast<size_t>(*length)) || !utf8::is_valid(body)) return std::nullopt;
  return body;
}

void serve_lsp(int in_fd, int out_fd) {
  LspFrameReader reader(in_fd);
  LspServer server;
  while (!server.exit_requested) {
    std::optional<std::string> body = reader.read_body();
    if (!body) break;
    JsonParseResult message = parse_json(*body);
    if (!message) break;
    std::string bytes = handle_lsp_message(server, message.value());
    if (!bytes.empty()) write_fd(out_fd, bytes);
  }
}

int serve_lsp_stdio() {
  serve_lsp(0, 1);
  return 0;
}

}  // namespace tovik
