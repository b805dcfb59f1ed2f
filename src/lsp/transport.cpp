#include "lsp/transport.h"

#include <new>

#include "io/io.h"
#include "lsp/messages.h"
#include "lsp/server.h"
#include "support/files/file_bytes.h"
#include "support/json/json.h"
#include "support/memory_reserve.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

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

std::optional<std::string> LspFrameReader::read_body() {
  std::optional<uint64_t> length;
  std::string line;
  for (;;) {
    if (!input_.read_line(line, kMaxHeaderLineBytes) || !utf8::is_valid(line)) return std::nullopt;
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
  try {
    if (!input_.read_exact(body, static_cast<size_t>(*length)) || !utf8::is_valid(body)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a body the process has no room for is one it cannot read
  }
  return body;
}

int serve_lsp(int in_fd, int out_fd) {
  LspFrameReader reader(in_fd);
  LspServer server;
  while (!server.exit_requested) {
    // A message that ran out of memory gave back the reserve, and what it
    // held and let go of is still the heap's: the next one starts with the
    // room a fresh start gives (support/memory_reserve.h).
    renew_held_room();
    std::optional<std::string> body = reader.read_body();
    if (!body) break;
    std::optional<JsonParseResult> message;
    try {
      message = parse_json(*body);
    } catch (const std::bad_alloc&) {
      break;  // a body too large to parse in the memory there is cannot be read
    }
    if (!*message) break;
    std::string bytes = handle_lsp_message(server, message->value());
    if (bytes.empty()) continue;
    if (const int err = write_message(out_fd, bytes)) return err;
  }
  return 0;
}

int serve_lsp_stdio() {
  if (const int lost = serve_lsp(0, 1)) note_stdout_write_failure(lost);
  return check_stdout_written(0);
}

}  // namespace tovik
