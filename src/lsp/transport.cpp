#include "lsp/transport.h"

#include <new>
#include <utility>
#include <vector>

#include "io/io.h"
#include "lsp/dispatch.h"
#include "lsp/messages.h"
#include "lsp/server.h"
#include "support/files/file_bytes.h"
#include "support/json/json_head_scan.h"
#include "support/memory_reserve.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr std::string_view kContentLength = "content-length:";

// Whether the header line begins with "Content-Length:" in any ASCII case.
bool is_content_length_line(std::string_view line) {
  if (line.size() < kContentLength.size()) return false;
  for (size_t i = 0; i < kContentLength.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kContentLength[i]) return false;
  }
  return true;
}

// A body read as it is without being held: valid UTF-8, one JSON text with
// JSON's white space around it.
constexpr JsonHeadRules kLspBodyRules{"id", "method", false, false};

// The frame of a message not held, from the scan of its body: the end
// where the body is no message.
LspFrame unheld(const JsonHeadScan& scan, uint64_t bytes) {
  LspFrame frame;
  if (!scan.is_message()) return frame;
  frame.kind = LspFrame::Kind::Unheld;
  frame.bytes = bytes;
  // A member whose text cannot be held or read leaves the message without
  // an answer, as a reply that cannot be held.
  if (scan.lost()) return frame;
  try {
    if (scan.id_text()) {
      JsonParseResult id = parse_json(*scan.id_text());
      if (id) frame.id = id.take();
    }
    if (scan.name_text()) {
      JsonParseResult method = parse_json(*scan.name_text());
      if (method && method.value().is_str()) frame.method = std::string(method.value().as_str());
    }
  } catch (const std::bad_alloc&) {
    frame.id.reset();
    frame.method.reset();
  }
  return frame;
}

// The answer to a message not held (see transport.h).
std::string answer_unheld(LspServer& server, const LspFrame& frame) {
  if (!frame.method) return {};
  if (*frame.method == "exit") {
    std::vector<JsonMember> exit;
    exit.push_back({"method", Json::string("exit")});
    if (frame.id) exit.push_back({"id", frame.id->clone()});
    return handle_lsp_message(server, Json::object(std::move(exit)));
  }
  if (!frame.id) return {};
  std::string out;
  if (!is_known_lsp_method(*frame.method)) {
    lsp_error_response(out, *frame.id, kLspMethodNotFound, "未实现的方法：" + *frame.method);
  } else {
    lsp_error_response(out, *frame.id, kLspInternalError,
                       "内存不够用了：这条消息有 " + std::to_string(frame.bytes) + " 字节，读它要的内存超出了系统能给的");
  }
  return out;
}

}  // namespace

LspFrameReader::LspFrameReader(int fd) : input_(fd) { line_.reserve(kMaxHeaderLineBytes); }

LspFrame LspFrameReader::read_frame() {
  // The line never grows past its capacity: the header allocates nothing.
  std::optional<uint64_t> length;
  for (;;) {
    if (!input_.read_line(line_, kMaxHeaderLineBytes) || !utf8::is_valid(line_)) return {};
    std::string_view trimmed = trim_white_space(line_);
    if (trimmed.empty()) break;  // the blank line, or the end of input
    if (is_content_length_line(trimmed)) {
      length = parse_content_length(trimmed.substr(kContentLength.size()));
      if (!length) return {};
    }
  }
  if (!length || *length > kLspMaxContentLength) return {};
  // Each step is tried twice: a failure that finds the heap with nothing
  // to give gives the reserve back, whose room the second try has.
  std::string body;
  std::optional<bool> read;
  for (int attempt = 0; attempt < 2 && !read; ++attempt) {
    try {
      read = input_.read_exact(body, static_cast<size_t>(*length));
    } catch (const std::bad_alloc&) {
    }
  }
  if (!read) {
    JsonHeadScan scan(kLspBodyRules);
    for (uint64_t left = *length; left > 0;) {
      const std::string_view piece = input_.take(static_cast<size_t>(left));
      if (piece.empty()) return {};  // the input ended in it
      scan.feed(piece);
      left -= piece.size();
    }
    scan.finish();
    return unheld(scan, *length);
  }
  if (!*read || !utf8::is_valid(body)) return {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      JsonParseResult parsed = parse_json(body);
      if (!parsed) return {};
      LspFrame frame;
      frame.kind = LspFrame::Kind::Message;
      frame.message = parsed.take();
      return frame;
    } catch (const std::bad_alloc&) {
    }
  }
  JsonHeadScan scan(kLspBodyRules);
  scan.feed(body);
  std::string().swap(body);
  scan.finish();
  return unheld(scan, *length);
}

int serve_lsp(int in_fd, int out_fd) {
  LspFrameReader reader(in_fd);
  LspServer server;
  while (!server.exit_requested) {
    // A message that ran out of memory gave back the reserve, and what it
    // held and let go of is still the heap's: the next one starts with the
    // room a fresh start gives (support/memory_reserve.h).
    renew_held_room();
    LspFrame frame = reader.read_frame();
    if (frame.kind == LspFrame::Kind::End) break;
    std::string bytes;
    try {
      bytes = frame.kind == LspFrame::Kind::Message ? handle_lsp_message(server, frame.message)
                                                    : answer_unheld(server, frame);
    } catch (const std::bad_alloc&) {
      // No room for the answer itself (a handler's failure is answered
      // inside): the message goes unanswered, what it changed stays, and
      // the session goes on.
    }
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
