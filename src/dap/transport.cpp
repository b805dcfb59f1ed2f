#include "dap/transport.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "dap/request_channel.h"
#include "io/io.h"
#include "support/json_out.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tovik {

namespace {

bool is_content_length_name(std::string_view name) {
  constexpr std::string_view kName = "content-length";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<Json> DapFrameReader::read_message() {
  bool header_seen = false;
  uint64_t length = 0;
  std::string line;
  for (;;) {
    if (!input_.read_line(line, kMaxHeaderLineBytes) || line.empty() || !utf8::is_valid(line)) return std::nullopt;
    std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) {
      if (length == 0 || !header_seen) return std::nullopt;
      break;
    }
    header_seen = true;
    size_t colon = trimmed.find(':');
    if (colon != std::string_view::npos && is_content_length_name(trim_white_space(trimmed.substr(0, colon))))
      length = parse_content_length(trimmed.substr(colon + 1)).value_or(0);
  }
  if (length > kDapMaxContentLength) return std::nullopt;
  std::string body;
  try {
    if (!input_.read_exact(body, static_cast<size_t>(length))) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  JsonParseResult parsed = utf8::is_valid(body) ? parse_json(body) : parse_json(utf8::decode_lossy(body));
  if (!parsed) return std::nullopt;
  return parsed.take();
}

void dap_reader_thread(int fd, std::shared_ptr<RequestChannel> channel) {
  // Running out of memory anywhere here (a header line, a parse, the queue)
  // is a frame the reader cannot read: it ends the input like any bad frame. An
  // exception let out of a thread would end the whole process.
  try {
    DapFrameReader reader(fd);
    for (;;) {
      std::optional<Json> message = reader.read_message();
      bool ended = !message;
      if (!channel->send(std::move(message)) || ended) break;
    }
  } catch (const std::bad_alloc&) {
    try {
      channel->send(std::nullopt);
    } catch (const std::bad_alloc&) {
      // The closed channel below reads as the end all the same.
    }
  }
  channel->close_sender();
}

void start_dap_reader(int fd, const std::shared_ptr<RequestChannel>& channel) {
  try {
    std::thread(dap_reader_thread, fd, channel).detach();
  } catch (const std::system_error&) {
    write_stderr_text("调试适配器起不了读请求的线程，只好结束\n");
    channel->send(std::nullopt);
    channel->close_sender();
  }
}

std::string dap_frame(const JsonOut& message) {
  std::string body = json_out_to_text(message);
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame += body;
  return frame;
}

}  // namespace tovik
