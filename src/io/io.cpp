#include "io/io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/file_bytes.h"
#include "support/script_output.h"
#include "support/text_layout.h"
#include "support/utf8.h"

namespace tovik {

bool write_fd(int fd, std::string_view text) { return write_all(fd, text) == 0; }

void write_stdout_text(std::string_view text) { write_stdout_whole(text); }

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
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) err = errno;
  }
  if (err == 0) return status;
  write_stderr_text("写不进标准输出：" + os_error_text(err) + "\n");
  return status == 0 ? 1 : status;
}

std::string describe_read_error(const FileReadError& error) {
  if (error.kind == FileReadError::Kind::NotUtf8) return "stream did not contain valid UTF-8";
  return os_error_text(error.os_error);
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

// Reads to the end; false with errno set on a failure other than EINTR, and
// with EFBIG past kMaxTextResultBytes, the bound of every text.
bool read_to_end(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (out.size() + static_cast<size_t>(n) > kMaxTextResultBytes) {
      errno = EFBIG;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

Expected<std::string, FileReadError> read_utf8_file(const std::string& path, FileOpen open) {
  std::string text;
  if (const int err = read_file_into(path, text, kMaxTextResultBytes, open)) return error_from_errno(err);
  if (!utf8::is_valid(text)) return FileReadError{FileReadError::Kind::NotUtf8, 0};
  return text;
}

}  // namespace

Expected<std::string, FileReadError> read_text_file(const std::string& path) {
  return read_utf8_file(path, FileOpen::Any);
}

Expected<std::string, FileReadError> read_listed_text_file(const std::string& path) {
  return read_utf8_file(path, FileOpen::RegularOnly);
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

Expected<std::string, FileReadError> read_all_stdin() {
  std::string bytes;
  if (!read_to_end(0, bytes)) return error_from_errno(errno);
  return bytes;
}

}  // namespace tovik
