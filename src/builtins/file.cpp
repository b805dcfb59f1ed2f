// File objects: the builtin 打开 and the methods of 文件 values.
//
// Reads are buffered (runtime/file_io.h) and count characters; writes go to
// the descriptor at once. Two rules keep the descriptor and the reader in
// step:
// - The descriptor's offset is at the end of the buffered bytes, ahead of
//   the reader by the bytes it has not consumed yet. Before a write, the
//   descriptor is moved back by that much and the read-ahead dropped, so in
//   读写 / w+ a write lands where the reader stands (位置), not past the
//   read-ahead; in a+ the write goes to the end and the reader then resumes
//   where it stood, skipping nothing.
// - 关闭 closes the descriptor at once; every later use of the file is
//   refused before it would reach the descriptor.
#include "builtins/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "builtins/method_families.h"
#include "builtins/native_args.h"
#include "runtime/file_io.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "runtime/text.h"
#include "support/os_error.h"
#include "support/process/script_output.h"
#include "support/text/text_layout.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

struct OpenMode {
  std::string_view text;
  int flags;
  bool readable;
  bool writable;
};

constexpr OpenMode kOpenModes[] = {
    {"读", O_RDONLY, true, false},
    {"r", O_RDONLY, true, false},
    {"写", O_WRONLY | O_CREAT | O_TRUNC, false, true},
    {"w", O_WRONLY | O_CREAT | O_TRUNC, false, true},
    {"追加", O_WRONLY | O_CREAT | O_APPEND, false, true},
    {"a", O_WRONLY | O_CREAT | O_APPEND, false, true},
    {"读写", O_RDWR, true, true},
    {"r+", O_RDWR, true, true},
    {"w+", O_RDWR | O_CREAT | O_TRUNC, true, true},
    {"a+", O_RDWR | O_CREAT | O_APPEND, true, true},
};

FileObject& file_of(Value& v) { return v.as_file(); }

// ---- reading ------------------------------------------------------------------

size_t unconsumed(const FileObject& f) { return f.read_buffer.size() - f.buffer_pos; }

void drop_buffer(FileObject& f) {
  f.read_buffer.clear();
  f.buffer_pos = 0;
}

// The rest of the file as a text, decoded strictly, read straight into the
// text's own block.
RunResult read_rest(FileObject& f) {
  TextBuilder text;
  text.append(std::string_view(f.read_buffer).substr(f.buffer_pos));
  drop_buffer(f);
  struct stat st {};
  const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
  if (::fstat(f.fd, &st) == 0 && at >= 0 && st.st_size > at && st.st_size - at < off_t{kMaxTextResultBytes})
    text.reserve(text.size() + static_cast<size_t>(st.st_size - at));
  char block[8192];
  for (;;) {
    const ssize_t n = ::read(f.fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_io_error(errno, f.path);
    }
    if (n == 0) break;
    if (text.size() >= kMaxTextResultBytes) return file_too_large_error(f.path);
    text.append(std::string_view(block, static_cast<size_t>(n)));
  }
  TVK_CHECK(check_file_text(text.view()));
  f.position += static_cast<int64_t>(utf8::char_count(text.view()));
  return text.take();
}

// The length of the sequence a lead byte announces: 1 for ASCII and for
// bytes that cannot lead (continuations, F8..FF), else 2, 3 or 4.
size_t announced_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Up to `count` characters (count > 0). Each character is taken whole as its
// lead byte announces; a sequence that is not UTF-8, or one cut off by the
// end of the file, becomes one U+FFFD.
Result<std::string> read_chars(FileObject& f, int64_t count) {
  std::string out;
  int64_t taken = 0;
  while (taken < count) {
    if (out.size() >= kMaxTextResultBytes) return file_too_large_error(f.path);
    if (unconsumed(f) == 0 && TVK_TRY(refill_file_buffer(f)) == 0) break;
    const size_t want = announced_length(static_cast<unsigned char>(f.read_buffer[f.buffer_pos]));
    while (unconsumed(f) < want) {
      if (TVK_TRY(refill_file_buffer(f)) == 0) break;
    }
    const size_t len = std::min(want, unconsumed(f));
    const std::string_view seq(f.read_buffer.data() + f.buffer_pos, len);
    if (utf8::is_valid(seq)) {
      out.append(seq);
    } else {
      utf8::append(out, utf8::kReplacement);
    }
    f.buffer_pos += len;
    ++taken;
  }
  f.position += taken;
  return out;
}

RunResult read_file_chars(FileObject& f, int64_t count) {
  if (count < 0) return read_rest(f);
  if (count == 0) return Value::text("");
  return Value::text(TVK_TRY(read_chars(f, count)));
}

Status seek_file_to_char(FileObject& f, int64_t count) {
  if (::lseek(f.fd, 0, SEEK_SET) < 0) return file_io_error(errno, f.path);
  drop_buffer(f);
  if (count < 0) count = 0;
  if (count > 0) TVK_TRY(read_chars(f, count));
  f.position = count;
  return {};
}

// ---- writing ------------------------------------------------------------------

// Moves the descriptor back to where the reader stands, dropping what was
// read ahead, and answers that byte offset (-1 for a descriptor that cannot
// seek, such as a pipe: it keeps its read-ahead, whose bytes could not be
// read again).
off_t rewind_read_ahead(FileObject& f) {
  const off_t reader = ::lseek(f.fd, -static_cast<off_t>(unconsumed(f)), SEEK_CUR);
  if (reader >= 0) drop_buffer(f);
  return reader;
}

bool appends(const FileObject& f) { return f.mode == "追加" || f.mode == "a" || f.mode == "a+"; }

Status write_all(FileObject& f, std::string_view bytes) {
  // After what the script printed, as every direct write to its streams.
  if (f.shares_standard_stream) [[unlikely]] flush_buffered_stdout();
  const off_t reader = rewind_read_ahead(f);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return file_io_error(errno, f.path);
    }
    done += static_cast<size_t>(n);
  }
  // An appending write leaves the descriptor at the end of the file; a
  // reader of an a+ file goes on from where it stood.
  if (f.readable && appends(f) && reader >= 0 && ::lseek(f.fd, reader, SEEK_SET) < 0)
    return file_io_error(errno, f.path);
  return {};
}

Status check_writable(const FileObject& f, std::string_view method) {
  TVK_CHECK(check_file_not_closed(f, method));
  if (!f.writable)
    return run_error(ErrorKind::ValueError, "文件「" + f.path + "」是以「" + f.mode + "」模式打开的，不能写");
  return {};
}

RunResult write_text(Value& self, const Value& arg, std::string_view method, bool line_feed) {
  if (!arg.is_text())
    return run_error(ErrorKind::TypeError,
                     "「" + std::string(method) + "」需要文本，得到了「" + value_type_name(arg) + "」");
  FileObject& f = file_of(self);
  TVK_CHECK(check_writable(f, method));
  if (line_feed) {
    std::string line(arg.as_text());
    line += '\n';
    TVK_CHECK(write_all(f, line));
  } else {
    TVK_CHECK(write_all(f, arg.as_text()));
  }
  return Value::null();
}

// ---- methods ------------------------------------------------------------------

RunResult file_read(Host&, Value& self, std::span<const Value> args) {
  int64_t count = -1;
  if (!args.empty()) count = TVK_TRY(methods::require_int64(args[0], "读", "字符数"));
  FileObject& f = file_of(self);
  TVK_CHECK(check_file_readable(f, "读"));
  return read_file_chars(f, count);
}

RunResult file_read_line(Host&, Value& self, std::span<const Value>) {
  FileObject& f = file_of(self);
  TVK_CHECK(check_file_readable(f, "读行"));
  std::optional<std::string> line = TVK_TRY(read_file_line(f));
  if (!line) return Value::null();
  return Value::text(*line);
}

RunResult file_read_lines(Host&, Value& self, std::span<const Value>) {
  FileObject& f = file_of(self);
  TVK_CHECK(check_file_readable(f, "读所有行"));
  ValueVector lines;
  for (;;) {
    std::optional<std::string> line = TVK_TRY(read_file_line(f));
    if (!line) break;
    lines.push_back(Value::text(*line));
  }
  return make_list(std::move(lines));
}

RunResult file_write(Host&, Value& self, std::span<const Value> args) { return write_text(self, args[0], "写", false); }

RunResult file_write_line(Host&, Value& self, std::span<const Value> args) {
  return write_text(self, args[0], "写行", true);
}

RunResult file_close(Host&, Value& self, std::span<const Value>) {
  FileObject& f = file_of(self);
  if (f.closed) return Value::null();
  f.closed = true;
  drop_buffer(f);
  if (f.fd >= 0) {
    ::close(f.fd);  // the descriptor is gone even when close reports an error
    f.fd = -1;
  }
  return Value::null();
}

RunResult file_flush(Host&, Value& self, std::span<const Value>) {
  TVK_CHECK(check_file_not_closed(file_of(self), "刷新"));
  return Value::null();  // writes are not buffered
}

RunResult file_tell(Host&, Value& self, std::span<const Value>) {
  const FileObject& f = file_of(self);
  TVK_CHECK(check_file_not_closed(f, "位置"));
  return Value::integer(f.position);
}

RunResult file_seek(Host&, Value& self, std::span<const Value> args) {
  const int64_t count = TVK_TRY(methods::require_int64(args[0], "定位", "位置"));
  FileObject& f = file_of(self);
  TVK_CHECK(check_file_not_closed(f, "定位"));
  TVK_CHECK(seek_file_to_char(f, count));
  return Value::null();
}

// ORDER: the 文件 row of the method-name table.
constexpr methods::MethodRow kFileRows[] = {
    {"读", 0, 1, file_read},        {"读行", 0, 0, file_read_line},  {"读所有行", 0, 0, file_read_lines},
    {"写", 1, 1, file_write},       {"写行", 1, 1, file_write_line}, {"关闭", 0, 0, file_close},
    {"刷新", 0, 0, file_flush},     {"位置", 0, 0, file_tell},       {"定位", 1, 1, file_seek},
};
static_assert(methods::rows_follow(kFileRows, method_names::kFile));

}  // namespace

RunResult builtin_open(std::span<const Value> args, Host&) {
  if (!args[0].is_text())
    return run_error(ErrorKind::TypeError,
                     "「打开」的第一个参数要是文件路径，得到了「" + value_type_name(args[0]) + "」");
  std::string_view mode_text = "读";
  if (args.size() > 1) {
    if (!args[1].is_text())
      return run_error(ErrorKind::TypeError,
                       "「打开」的第二个参数（模式）要是文本，得到了「" + value_type_name(args[1]) + "」");
    mode_text = args[1].as_text();
  }
  const OpenMode* mode = nullptr;
  for (const OpenMode& m : kOpenModes)
    if (m.text == mode_text) mode = &m;
  if (!mode)
    return run_error(ErrorKind::TypeError, "不认识的打开模式「" + std::string(mode_text) +
                                               "」，可用：读、写、追加、读写（也认 r/w/a/r+/w+/a+）");
  // Whatever the mode: a file opened for reading could still be one the
  // script must not see.
  if (Status refused = check_sandbox_file_access("打开"); !refused) return refused.take_error();

  const std::string path(args[0].as_text());
  if (path.find('\0') != std::string::npos)
    return file_io_error(0, path, "file name contained an unexpected NUL byte");
  // What the script printed comes before the file is touched: a mode that
  // truncates does so as it opens.
  if (mode->writable) {
    if (const int err = clear_way_for_write_at(path.c_str())) return file_io_error(0, path, os_error_text(err));
  }
  int fd;
  do {
    fd = ::open(path.c_str(), mode->flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return file_io_error(errno, path);
  return make_file_value(path, std::string(mode_text), fd, mode->readable, mode->writable);
}

namespace methods {
std::span<const MethodRow> file_method_rows() { return kFileRows; }
}  // namespace methods

}  // namespace tovik
