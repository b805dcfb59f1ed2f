#include "io/io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "support/files/file_bytes.h"
#include "support/process/script_output.h"
#include "support/text/line_ends.h"
#include "support/text/text_layout.h"
#include "support/text/utf8.h"

namespace tovik {

bool write_fd(int fd, std::string_view text) { return write_all(fd, text) == 0; }

void write_stdout_text(std::string_view text) { write_stdout_whole(text); }

void write_stdout_prompt(std::string_view prompt) { write_stdout_open(prompt); }

int write_message(int fd, std::string_view message, bool line_left_open) {
  if (fd != 1) return write_all(fd, message);
  return line_left_open ? write_stdout_open(message) : write_stdout_whole(message);
}

void write_stderr_text(std::string_view text) {
  flush_buffered_stdout();
  write_all(2, text);
}

void reset_stdout_failure() { reset_stdout_failure_record(); }

void note_stdout_write_failure(int err) { note_stdout_failure(err); }

int stdout_write_failure() { return stdout_failure(); }

int check_stdout_written(int status) {
  flush_buffered_stdout();
  int err = stdout_failure();
  reset_stdout_failure_record();
  if (err == 0) {
    const int copy = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0) err = close_checked(copy);
  }
  if (err == 0) return status;
  write_stderr_text("写不进标准输出：" + os_error_text(err) + "\n");
  return status == 0 ? 1 : status;
}

std::string describe_read_error(const FileReadError& error) {
  if (error.kind == FileReadError::Kind::NotUtf8) return "stream did not contain valid UTF-8";
  return os_error_text(error.os_error);
}

std::string not_utf8_file_line(std::string_view path) {
  return "文件「" + std::string(path) + "」不是 UTF-8 编码，无法读取\n";
}

namespace {

FileReadError error_from_errno(int err) {
  FileReadError e;
  e.os_error = err;
  if (err == ENOENT) e.kind = FileReadError::Kind::NotFound;
  else if (err == EACCES || err == EPERM) e.kind = FileReadError::Kind::PermissionDenied;
  else e.kind = FileReadError::Kind::Other;
  return e;
}

// Bytes at the end of the content that begin a UTF-8 sequence the next
// block may complete: they are checked with it.
size_t incomplete_sequence_tail(std::string_view content) {
  for (size_t back = 1; back <= std::min<size_t>(3, content.size()); ++back) {
    const auto b = static_cast<unsigned char>(content[content.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const bool lead = b >= 0xC2 && b <= 0xF4;
    return lead && utf8::sequence_length(b) > back ? back : 0;
  }
  return 0;
}

// Bytes read past the stop that settles a stream: enough for
// kQuotedLineChars characters of its line past the stop however long they
// are, and for one more, which may be cut.
constexpr size_t kStopTailBytes = 4 * (kQuotedLineChars + 1);

// The stops of a text of unknown size (a device, a pipe), offered to the
// caller's SettledAtStop as blocks come: its NUL bytes and, when `lossy`
// (the reader reads the bytes as utf8::decode_lossy makes them, and so does
// the offer), each maximal run of bytes that is not UTF-8. The text through
// a stop decodes as the whole does up to there: a NUL ends every sequence,
// and a run is offered only once the byte after it, which ends it, is read.
// A text that fails whatever follows a stop fails so through every later
// stop too, so only the last stop read is offered, and only once the text
// read has more than doubled since the last offer: the offers of a stream
// with many stops the tool accepts (in strings, in comments) look at no more
// than twice its text, and each stop is looked at by the time the text past
// it is as long as the text before it.
class StreamStops {
 public:
  StreamStops(SettledAtStop settled, bool lossy) : settled_(settled), lossy_(lossy) {}

  // Offers the last stop of content[.., end), when there is a caller to
  // offer it to; true once one settles the text. The bytes past `end` may
  // begin a character that the next block completes.
  bool settle(std::string_view content, size_t end) {
    if (!settled_) return false;
    while (scanned_ < end) {
      const size_t stop = next_stop_end(content, end);
      if (stop == kNone) break;
      last_stop_ = scanned_ = stop;
    }
    scanned_ = end;
    if (last_stop_ == offered_stop_ || end <= 2 * offered_at_) return false;
    offered_stop_ = last_stop_;
    offered_at_ = end;
    const std::string_view through = content.substr(0, last_stop_);
    if (!(lossy_ ? settled_(utf8::decode_lossy(through)) : settled_(through))) return false;
    stop_end_ = last_stop_;
    return true;
  }

  bool settled() const { return stop_end_ != 0; }

  // Once settled: the size of the text to keep, which ends before the line
  // end after the stop or kStopTailBytes past it (less a character that
  // would be cut there), or 0 while the content holds neither.
  size_t kept_size(std::string_view content) const {
    const std::string_view tail = content.substr(stop_end_, kStopTailBytes);
    if (const size_t line_end = tail.find_first_of("\r\n"); line_end != std::string_view::npos)
      return stop_end_ + line_end;
    if (tail.size() < kStopTailBytes) return 0;
    const std::string_view kept = content.substr(0, stop_end_ + kStopTailBytes);
    return kept.size() - incomplete_sequence_tail(kept);
  }

 private:
  static constexpr size_t kNone = std::string_view::npos;

  // The end of the first stop in content[scanned_, end), or kNone.
  size_t next_stop_end(std::string_view content, size_t end) const {
    if (!lossy_) {
      const size_t nul = content.find('\0', scanned_);
      return nul < end ? nul + 1 : kNone;
    }
    for (size_t i = scanned_; i < end;) {
      const auto byte = static_cast<unsigned char>(content[i]);
      if (byte == 0) return i + 1;
      if (byte < 0x80) {
        ++i;
        continue;
      }
      // A run that `end` does not cut: a sequence cut short by the end of
      // what was read lies past `end` (incomplete_sequence_tail).
      const utf8::LossyUnit unit = utf8::lossy_unit(content, i);
      if (!unit.valid) return i + unit.length;
      i += unit.length;
    }
    return kNone;
  }

  SettledAtStop settled_;
  bool lossy_;
  size_t scanned_ = 0;       // where the next stop may begin
  size_t last_stop_ = 0;     // the text through the last stop read
  size_t offered_stop_ = 0;  // the text through the last stop offered
  size_t offered_at_ = 0;    // the text read when it was offered
  size_t stop_end_ = 0;      // the text through the stop that settled it
};

// Reads to the end; false with errno set on a failure other than EINTR, and
// with EFBIG past kMaxTextResultBytes, the bound of every text. With
// `stops`, the read ends soon after a stop that settles the text, `out` cut
// where StreamStops::kept_size says. The block is on the heap: the main
// thread reads here, and its stack is what `ulimit -s` gives, which may be
// smaller than the block.
bool read_to_end(int fd, std::string& out, StreamStops* stops) {
  constexpr size_t kBlock = 65536;
  const auto buf = std::make_unique_for_overwrite<char[]>(kBlock);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kBlock);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (out.size() + static_cast<size_t>(n) > kMaxTextResultBytes) {
      errno = EFBIG;
      return false;
    }
    out.append(buf.get(), static_cast<size_t>(n));
    if (!stops || !(stops->settled() || stops->settle(out, out.size() - incomplete_sequence_tail(out)))) continue;
    if (const size_t kept = stops->kept_size(out)) {
      out.resize(kept);
      return true;
    }
  }
}

// Checks each block as it comes: the UTF-8 of everything read, then, for a
// file of unknown size, the NUL bytes the caller can settle at.
class TextReadWatch {
 public:
  explicit TextReadWatch(SettledAtStop settled) : stops_(settled, false) {}

  bool operator()(std::string_view content, bool regular) {
    const size_t complete = content.size() - incomplete_sequence_tail(content);
    if (complete > checked_ && !utf8::is_valid(content.substr(checked_, complete - checked_))) {
      not_utf8_ = true;
      return true;
    }
    checked_ = complete;
    if (regular || !(stops_.settled() || stops_.settle(content, complete))) return false;
    kept_size_ = stops_.kept_size(content);
    return kept_size_ != 0;
  }

  // After the read: NotUtf8, or the text to keep (cut after a settling NUL's
  // line, or whole when the file ended first).
  std::optional<FileReadError> finish(std::string& text) const {
    if (not_utf8_ || (kept_size_ == 0 && !utf8::is_valid(std::string_view(text).substr(checked_))))
      return FileReadError{FileReadError::Kind::NotUtf8, 0};
    if (kept_size_ != 0) text.resize(kept_size_);
    return std::nullopt;
  }

 private:
  StreamStops stops_;
  size_t checked_ = 0;    // the bytes known to be UTF-8
  size_t kept_size_ = 0;  // the text to keep once a NUL settled it
  bool not_utf8_ = false;
};

Expected<std::string, FileReadError> read_utf8_file(const std::string& path, FileOpen open, SettledAtStop settled) {
  std::string text;
  TextReadWatch watch(settled);
  if (const int err = read_file_into(path, text, kMaxTextResultBytes, open, std::ref(watch)))
    return error_from_errno(err);
  if (std::optional<FileReadError> error = watch.finish(text)) return *error;
  return text;
}

}  // namespace

Expected<std::string, FileReadError> read_text_file(const std::string& path, SettledAtStop settled) {
  return read_utf8_file(path, FileOpen::Any, settled);
}

Expected<std::string, FileReadError> read_listed_text_file(const std::string& path) {
  return read_utf8_file(path, FileOpen::RegularOnly, nullptr);
}

std::optional<std::string> executable_path() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return utf8::decode_lossy(path);
    }
    path.resize(path.size() * 2);
  }
}

Expected<std::string, FileReadError> read_all_stdin(SettledAtStop settled) {
  std::string bytes;
  struct stat st;
  const bool regular = ::fstat(0, &st) == 0 && S_ISREG(st.st_mode);
  StreamStops stops(settled, true);
  if (!read_to_end(0, bytes, regular ? nullptr : &stops)) return error_from_errno(errno);
  return bytes;
}

}  // namespace tovik
