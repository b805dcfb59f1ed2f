#include "dap/transport.h"

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "dap/request_channel.h"
#include "io/io.h"
#include "support/json/json_head_scan.h"
#include "support/json/json_out.h"
#include "support/memory_reserve.h"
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

// The body's message; none where it is no JSON. Throws std::bad_alloc.
std::optional<Json> parse_body(const std::string& body) {
  JsonParseResult parsed = utf8::is_valid(body) ? parse_json(body) : parse_json(utf8::decode_lossy(body));
  if (!parsed) return std::nullopt;
  return parsed.take();
}

// A frame's body read as it is without being held: a body that holds no
// JSON is one that ends the input held too.
constexpr JsonHeadRules kDapFrameRules{"seq", "command", false, true};

// What the answer to a body that could not be held or parsed turns on:
// its seq and its command, where it has them, else the end of input where
// it is no JSON.
DapFinishedFrame memory_short(const JsonHeadScan& scan) {
  if (!scan.is_message()) return {};
  DapFinishedFrame finished{DapFinishedFrame::Kind::MemoryShort, Json()};
  try {
    std::vector<JsonMember> head;
    for (const auto& [key, text] : {std::pair{"seq", &scan.id_text()}, std::pair{"command", &scan.name_text()}}) {
      if (!*text) continue;
      if (std::optional<Json> value = parse_body(**text)) head.push_back({key, std::move(*value)});
    }
    finished.message = Json::object(std::move(head));
  } catch (const std::bad_alloc&) {
    // Answered without them: no editor waits on a seq of megabytes.
  }
  return finished;
}

// Passes a body of `length` bytes by without holding it.
DapFinishedFrame passed_by(FdReader& input, uint64_t length) {
  JsonHeadScan scan(kDapFrameRules);
  for (uint64_t left = length; left > 0;) {
    const std::string_view piece = input.take(static_cast<size_t>(left));
    if (piece.empty()) return {};  // the input ended in it
    scan.feed(piece);
    left -= piece.size();
  }
  scan.finish();
  return memory_short(scan);
}

}  // namespace

DapFrameReader::DapFrameReader(int fd) : input_(fd) { line_.reserve(kMaxHeaderLineBytes); }

DapFrameReader::Read DapFrameReader::read_frame(DapFrame& frame) {
  // The line never grows past its capacity: the header allocates nothing.
  bool header_seen = false;
  uint64_t length = 0;
  for (;;) {
    if (!input_.read_line(line_, kMaxHeaderLineBytes) || line_.empty() || !utf8::is_valid(line_)) return Read::End;
    std::string_view trimmed = trim_white_space(line_);
    if (trimmed.empty()) {
      if (length == 0 || !header_seen) return Read::End;
      break;
    }
    header_seen = true;
    size_t colon = trimmed.find(':');
    if (colon != std::string_view::npos && is_content_length_name(trim_white_space(trimmed.substr(0, colon))))
      length = parse_content_length(trimmed.substr(colon + 1)).value_or(0);
  }
  if (length > kDapMaxContentLength) return Read::End;
  frame.length = length;
  try {
    if (!input_.read_exact(frame.body, static_cast<size_t>(length))) return Read::End;
    frame.stage = DapFrame::Stage::Body;
    frame.message = parse_body(frame.body);
    if (!frame.message) return Read::End;
  } catch (const std::bad_alloc&) {
    return Read::MemoryShort;
  }
  frame.stage = DapFrame::Stage::Message;
  return Read::Message;
}

DapFinishedFrame DapFrameReader::finish_frame(DapFrame& frame) {
  // Each step is tried twice: a failure that finds neither the heap nor a
  // giver with room gives the reserve back, whose room the second try
  // has, as the answer to a request that runs out of memory takes it.
  if (frame.stage == DapFrame::Stage::Head) {
    std::optional<bool> read;
    for (int attempt = 0; attempt < 2 && !read; ++attempt) {
      try {
        read = input_.read_exact(frame.body, static_cast<size_t>(frame.length));
      } catch (const std::bad_alloc&) {
      }
    }
    if (!read) return passed_by(input_, frame.length);
    if (!*read) return {};
    frame.stage = DapFrame::Stage::Body;
  }
  if (frame.stage == DapFrame::Stage::Body) {
    for (int attempt = 0; attempt < 2 && frame.stage == DapFrame::Stage::Body; ++attempt) {
      try {
        frame.message = parse_body(frame.body);
        if (!frame.message) return {};
        frame.stage = DapFrame::Stage::Message;
      } catch (const std::bad_alloc&) {
      }
    }
    if (frame.stage == DapFrame::Stage::Body) {
      JsonHeadScan scan(kDapFrameRules);
      scan.feed(frame.body);
      std::string().swap(frame.body);
      scan.finish();
      return memory_short(scan);
    }
  }
  return {DapFinishedFrame::Kind::Message, std::move(*frame.message)};
}

std::optional<Json> DapFrameReader::read_message() {
  DapFrame frame;
  switch (read_frame(frame)) {
    case Read::Message: return std::move(frame.message);
    case Read::End: return std::nullopt;
    case Read::MemoryShort: break;
  }
  DapFinishedFrame finished = finish_frame(frame);
  if (finished.kind != DapFinishedFrame::Kind::Message) return std::nullopt;
  return std::move(finished.message);
}

void dap_reader_thread(DapFrameReader& reader, const std::shared_ptr<RequestChannel>& channel) {
  // What this thread has no memory for goes to the main thread, whose
  // givers and reserve stand behind it: the reserve stays there.
  const ShortageHandedOn handing_on;
  for (bool read_on = true; read_on;) {
    DapFrame frame;
    switch (reader.read_frame(frame)) {
      case DapFrameReader::Read::End:
        try {
          channel->send(std::nullopt);
        } catch (const std::bad_alloc&) {
          // The closed channel below reads as the end all the same.
        }
        read_on = false;
        continue;
      case DapFrameReader::Read::Message:
        try {
          read_on = channel->send(std::move(frame.message));
          continue;
        } catch (const std::bad_alloc&) {
          // No room for its place in the queue: handed over whole.
        }
        break;
      case DapFrameReader::Read::MemoryShort: break;
    }
    DapHandedFrame handed{reader, frame};
    read_on = channel->hand_over(handed);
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
    Start(int fd, const std::shared_ptr<RequestChannel>& c) : reader(fd), channel(c) {}
    DapFrameReader reader;
    std::shared_ptr<RequestChannel> channel;
  };
  int err = ENOMEM;
  try {
    auto start = std::make_unique<Start>(fd, channel);
    pthread_attr_t attr;
    if ((err = pthread_attr_init(&attr)) == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      err = pthread_attr_setstacksize(&attr, kReaderStack);
      const auto body = [](void* p) -> void* {
        const std::unique_ptr<Start> owned(static_cast<Start*>(p));
        dap_reader_thread(owned->reader, owned->channel);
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
