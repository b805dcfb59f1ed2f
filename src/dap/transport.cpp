#include "dap/transport.h"

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "dap/request_channel.h"
#include "io/io.h"
#include "support/json/json_out.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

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

// The reader's stack has a size of its own. A thread's default stack
// follows the stack limit, and under a limit far above the machine's
// memory (`ulimit -s 25000000`) no mapping that large is made, so the
// adapter could not start. Reading and parsing a frame does not recurse on
// its nesting: a small stack holds the deepest frame the reader takes.
constexpr size_t kReaderStack = size_t{1} << 20;

bool start_dap_reader(int fd, const std::shared_ptr<RequestChannel>& channel) {
  struct Start {
    int fd;
    std::shared_ptr<RequestChannel> channel;
  };
  int err = ENOMEM;
  try {
    auto start = std::make_unique<Start>(Start{fd, channel});
    pthread_attr_t attr;
    if ((err = pthread_attr_init(&attr)) == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      err = pthread_attr_setstacksize(&attr, kReaderStack);
      const auto body = [](void* p) -> void* {
        const std::unique_ptr<Start> owned(static_cast<Start*>(p));
        dap_reader_thread(owned->fd, std::move(owned->channel));
        return nullptr;
      };
      pthread_t thread;
      if (err == 0) err = pthread_create(&thread, &attr, body, start.get());
      pthread_attr_destroy(&attr);
      if (err == 0) start.release();  // the reader owns it now
    }
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err == 0) return true;
  write_stderr_text("调试适配器起不了读请求的线程，只好结束\n");
  channel->send(std::nullopt);
  channel->close_sender();
  return false;
}

std::string dap_frame(const JsonOut& message) {
  std::string body = json_out_to_text(message);
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame += body;
  return frame;
}

}  // namespace tovik
