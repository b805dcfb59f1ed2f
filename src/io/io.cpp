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

// The NUL bytes of a text of unknown size (a device, a pipe), offered to
// the caller's SettledAtNul as blocks come. A NUL is offered only when the
// text through it is more than twice as long as the last one offered, so
// the offers of a stream with many NULs the tool accepts (in strings, in
// comments) look at no more than twice its text. `lossy`: the reader reads
// the bytes as utf8::decode_lossy makes them, and so does the offer (a NUL
// ends every sequence, so the text through it decodes as it does in the
// whole).
class NulOffers {
 public:
  NulOffers(SettledAtNul settled, bool lossy) : settled_(settled), lossy_(lossy) {}

  // Offers the NULs of content[from, end), when there is a caller to offer
  // them to; true once one settles the text, which then keeps
  // settled_size() bytes.
  bool settle(std::string_view content, size_t from, size_t end) {
    if (!settled_) return false;
    for (size_t at = content.find('\0', std::max(from, next_nul_)); at < end; at = content.find('\0', next_nul_)) {
      const std::string_view through = content.substr(0, at + 1);
      if (lossy_ ? settled_(utf8::decode_lossy(through)) : settled_(through)) {
        settled_size_ = at + 1;
        return true;
      }
      next_nul_ = 2 * (at + 1);
    }
    return false;
  }

  size_t settled_size() const { return settled_size_; }

 private:
  SettledAtNul settled_;
  bool lossy_;
  size_t next_nul_ = 0;      // where the next NUL worth offering may lie
  size_t settled_size_ = 0;  // the text through the NUL that settled it
};

// Reads to the end; false with errno set on a failure other than EINTR, and
// with EFBIG past kMaxTextResultBytes, the bound of every text. With
// `nuls`, the read ends at a NUL that settles the text, `out` cut after
// it. The block is on the heap: the main thread reads here, and its stack
// is what `ulimit -s` gives, which may be smaller than the block.
bool read_to_end(int fd, std::string& out, NulOffers* nuls) {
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
    const size_t from = out.size();
    out.append(buf.get(), static_cast<size_t>(n));
    if (nuls && nuls->settle(out, from, out.size())) {
      out.resize(nuls->settled_size());
      return true;
    }
  }
}

// Checks each block as it comes: the UTF-8 of everything read, then, for a
// file of unknown size, the NUL bytes the caller can settle at.
class TextReadWatch {
 public:
  explicit TextReadWatch(SettledAtNul settled) : nuls_(settled, false) {}

  bool operator()(std::string_view content, bool regular) {
    const size_t complete = content.size() - incomplete_sequence_tail(content);
    if (complete > checked_ && !utf8::is_valid(content.substr(checked_, complete - checked_))) {
      not_utf8_ = true;
      return true;
    }
    const size_t from = checked_;
    checked_ = complete;
    return !regular && nuls_.settle(content, from, complete);
  }

  // After the read: NotUtf8, or the text to keep (cut after a settling NUL).
  std::optional<FileReadError> finish(std::string& text) const {
    const size_t settled_size = nuls_.settled_size();
    if (not_utf8_ || (settled_size == 0 && !utf8::is_valid(std::string_view(text).substr(checked_))))
      return FileReadError{FileReadError::Kind::NotUtf8, 0};
    if (settled_size != 0) text.resize(settled_size);
    return std::nullopt;
  }

 private:
  NulOffers nuls_;
  size_t checked_ = 0;  // the bytes known to be UTF-8
  bool not_utf8_ = false;
};

Expected<std::string, FileReadError> read_utf8_file(const std::string& path, FileOpen open, SettledAtNul settled) {
  std::string text;
  TextReadWatch watch(settled);
  if (const int err = read_file_into(path, text, kMaxTextResultBytes, open, std::ref(watch)))
    return error_from_errno(err);
  if (std::optional<FileReadError> error = watch.finish(text)) return *error;
  return text;
}

}  // namespace

Expected<std::string, FileReadError> read_text_file(const std::string& path, SettledAtNul settled) {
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

Expected<std::string, FileReadError> read_all_stdin(SettledAtNul settled) {
  std::string bytes;
  struct stat st;
  const bool regular = ::fstat(0, &st) == 0 && S_ISREG(st.st_mode);
  NulOffers nuls(settled, true);
  if (!read_to_end(0, bytes, regular ? nullptr : &nuls)) return error_from_errno(errno);
  return bytes;
}

}  // namespace tovik
