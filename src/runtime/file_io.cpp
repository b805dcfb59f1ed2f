/*
 * Reads files line by line from a raw descriptor. The line reader searches the unconsumed bytes
 * for a line feed, asks for another block while there is none, and passes the line it found on to
 * be checked, counted and trimmed. FileObject carries the state between calls: read_buffer,
 * buffer_pos and the character position. The reader does not look at the closed or readable flags,
 * so check_file_readable has to come first.
 */
#include "runtime/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/objects.h"
#include "support/process/script_output.h"
#include "support/text/text_layout.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr size_t kReadBlock = 8192;

// The order matters: the bytes are validated before they are counted as characters, and counted
// before the carriage return is dropped. For "ab\r\n" the line arrives as "ab\r", position grows
// by 3 + 1 = 4, and the caller gets "ab". A line that fails the check leaves position unchanged.
Result<std::optional<std::string>> finish_line(FileObject& file, std::string line, bool had_line_feed) {
  TVK_CHECK(check_file_text(line));
  file.position += static_cast<int64_t>(utf8::char_count(line)) + (had_line_feed ? 1 : 0);
  strip_line_cr(line);
  return std::optional<std::string>(std::move(line));
}

}  // namespace

Value make_file_value(std::string path, std::string mode, int fd, bool readable, bool writable) {
  auto* f = new FileObject();
  f->path = std::move(path);
  f->mode = std::move(mode);
  f->fd = fd;
  f->readable = readable;
  f->writable = writable;
  f->shares_standard_stream = writable && is_a_standard_stream_file(fd);
  return Value::object(Tag::File, f);
}

Status check_file_not_closed(const FileObject& file, std::string_view operation) {
  if (file.closed) {
    return run_error(ErrorKind::ValueError,
                     "文件「" + file.path + "」已经关闭了，不能再「" + std::string(operation) + "」");
  }
  return {};
}

Status check_file_readable(const FileObject& file, std::string_view operation) {
  // Closed is tested first, so a closed file opened only for writing reports that it is closed,
  // not its mode.
  TVK_CHECK(check_file_not_closed(file, operation));
  if (!file.readable)
    return run_error(ErrorKind::ValueError, "文件「" + file.path + "」是以「" + file.mode + "」模式打开的，不能读");
  return {};
}

Result<size_t> refill_file_buffer(FileObject& file) {
  std::string& buf = file.read_buffer;
  // Dropping the consumed bytes first means that only unread ones count against the size limit
  // below. It also shifts the data, so pointers into read_buffer do not survive a refill;
  // read_file_line computes begin anew in each round.
  if (file.buffer_pos != 0) {
    buf.erase(0, file.buffer_pos);
    file.buffer_pos = 0;
  }
  const size_t old_size = buf.size();
  if (old_size >= kMaxTextResultBytes) return file_too_large_error(file.path);
  buf.resize(old_size + kReadBlock);
  ssize_t got;
  // A signal can interrupt read before it delivers anything; that is retried, not reported.
  do {
    got = ::read(file.fd, buf.data() + old_size, kReadBlock);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // errno is saved before anything else can change it, and the resize removes the block that was
    // never filled.
    const int err = errno;
    buf.resize(old_size);
    return file_io_error(err, file.path);
  }
  buf.resize(old_size + static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

Result<std::optional<std::string>> read_file_line(FileObject& file) {
  // Counted from buffer_pos, so it stays right when a refill moves the bytes. If 8192 bytes hold
  // no line feed, the next round starts searching at 8192 instead of 0.
  size_t searched = 0;  // unconsumed bytes already known to hold no line feed
  while (true) {
    std::string& buf = file.read_buffer;
    const char* begin = buf.data() + file.buffer_pos;
    const size_t available = buf.size() - file.buffer_pos;
    if (const void* nl = std::memchr(begin + searched, '\n', available - searched)) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - begin);
      std::string line(begin, len);
      file.buffer_pos += len + 1;
      return finish_line(file, std::move(line), true);
    }
    searched = available;
    const size_t got = TVK_TRY(refill_file_buffer(file));
    // At the end of the file, leftover bytes form a last line without a line feed: "a\nb" gives
    // "a", then "b". With nothing left there is no line, so "a\n" gives just "a".
    if (got == 0) {
      if (file.buffer_pos == buf.size()) return std::optional<std::string>();
      std::string line = buf.substr(file.buffer_pos);
      buf.clear();
      file.buffer_pos = 0;
      return finish_line(file, std::move(line), false);
    }
  }
}

Status check_file_text(std::string_view bytes) {
  if (!utf8::is_valid(bytes)) return run_error(ErrorKind::FileError, "文件内容不是 UTF-8 文本，读不出来");
  return {};
}

void strip_line_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

RunError file_too_large_error(std::string_view path) {
  return run_error(ErrorKind::ValueError, "文件「" + std::string(path) + "」读出的内容太大，超出了 2 GB 的上限");
}

RunError file_io_error(int errnum, std::string_view path, std::string_view description) {
  const std::string p(path);
  if (errnum == ENOENT) return run_error(ErrorKind::FileError, "找不到文件或目录：" + p);
  if (errnum == EACCES || errnum == EPERM) return run_error(ErrorKind::FileError, "没有权限，访问被拒绝：" + p);
  std::string detail;
  if (errnum == 0) {
    detail = std::string(description);
  } else {
    char buf[256];
    // The returned pointer is used, not buf, because this form of strerror_r may return a fixed
    // string and leave buf untouched.
    detail = std::string(::strerror_r(errnum, buf, sizeof buf)) + " (os error " + std::to_string(errnum) + ")";
  }
  return run_error(ErrorKind::FileError, "读写文件出错（" + p + "）：" + detail);
}

}  // namespace tovik
