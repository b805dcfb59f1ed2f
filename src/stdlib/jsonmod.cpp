// The json module: JSON text and files from and to values, through the codec
// of stdlib/json_codec.h.
//
// This file is the shape of every standard-library module: the functions,
// each trusting the argument count its row promises (the dispatcher checked
// it, and bound any keyword arguments, before the call), then the rows in
// registration order, then the module. stdlib/mod.h says how a module joins
// the registry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/sandbox.h"
#include "stdlib/json_codec.h"
#include "stdlib/modules.h"
#include "support/os_error.h"
#include "support/utf8.h"

namespace tovik {

namespace {

// Indents wider than this are refused: the text grows with indent times
// depth on every line, and no reader needs more.
constexpr size_t kJsonMaxIndent = 1000;

// The layout an optional 缩进 argument asks for: none for the compact one.
// A bad 缩进 (not a number, negative) means compact; one too large to write
// out is refused rather than exhausting memory.
Result<std::optional<size_t>> indent_of(std::span<const Value> args, size_t index) {
  if (args.size() <= index || args[index].is_null()) return std::optional<size_t>();
  // The library's integer reading; a 缩进 it cannot read means compact.
  Result<i128> n = native_arg_to_i128(args[index]);
  if (!n.ok() || n.value() < 0) return std::optional<size_t>();
  if (n.value() > static_cast<i128>(kJsonMaxIndent))
    return run_error(ErrorKind::ValueError, "缩进「" + value_to_display_string(args[index]) + "」太大了，最多 " +
                                                std::to_string(kJsonMaxIndent));
  return std::optional<size_t>(static_cast<size_t>(n.value()));
}

Result<std::string> to_json(const Value& v, std::optional<size_t> indent) {
  std::string out;
  TVK_CHECK(value_to_json_text(v, indent.has_value(), indent.value_or(0), 0, out));
  return out;
}

RunResult json_to_text(std::span<const Value> args, Host&) {
  const std::optional<size_t> indent = TVK_TRY(indent_of(args, 1));
  return Value::text(TVK_TRY(to_json(args[0], indent)));
}

RunResult json_parse(std::span<const Value> args, Host&) {
  if (args[0].is_text()) return json_text_to_value(args[0].as_text());
  return json_text_to_value(value_to_display_string(args[0]));
}

// The whole file as UTF-8 text; `reason` says why when it cannot be had.
std::string read_text_file(const std::string& path, std::string& reason) {
  reason.clear();
  if (path.find('\0') != std::string::npos) {
    reason = "file name contained an unexpected NUL byte";
    return std::string();
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = os_error_text(errno);
    return std::string();
  }
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char block[8192];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = os_error_text(errno);
      ::close(fd);
      return std::string();
    }
    if (n == 0) break;
    bytes.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!utf8::is_valid(bytes)) reason = "stream did not contain valid UTF-8";
  return bytes;
}

RunResult json_read_file(std::span<const Value> args, Host&) {
  if (Status refused = check_sandbox_file_access("json.读文件"); !refused) return refused.take_error();
  const std::string path = value_to_display_string(args[0]);
  std::string reason;
  const std::string text = read_text_file(path, reason);
  if (!reason.empty()) return run_error(ErrorKind::ValueError, "读文件「" + path + "」失败：" + reason);
  return json_text_to_value(text);
}

// Creates or truncates the file and writes all of `text`; the reason on failure.
std::string write_text_file(const std::string& path, std::string_view text) {
  if (path.find('\0') != std::string::npos) return "file name contained an unexpected NUL byte";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error_text(errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return os_error_text(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return os_error_text(errno);
  return std::string();
}

RunResult json_write_file(std::span<const Value> args, Host&) {
  if (Status refused = check_sandbox_file_access("json.写文件"); !refused) return refused.take_error();
  const std::string path = value_to_display_string(args[0]);
  const std::optional<size_t> indent = TVK_TRY(indent_of(args, 2));
  const std::string text = TVK_TRY(to_json(args[1], indent));
  const std::string reason = write_text_file(path, text);
  if (!reason.empty()) return run_error(ErrorKind::ValueError, "写文件「" + path + "」失败：" + reason);
  return Value::null();
}

constexpr NativeFunctionDef kJsonFunctions[] = {
    {"转文本", {"对象", "缩进"}, 1, false, json_to_text, "把值写成 JSON 文本；给了缩进就分行缩进"},
    {"解析", {"文本"}, 1, false, json_parse, "把 JSON 文本读成值：对象成字典，数组成列表"},
    {"读文件", {"路径"}, 1, false, json_read_file, "读出一个 JSON 文件里的值"},
    {"写文件", {"路径", "对象", "缩进"}, 2, false, json_write_file, "把值写成 JSON 文件；给了缩进就分行缩进"},
};
static_assert(native_rows_well_formed(kJsonFunctions));

}  // namespace

const NativeModule kJsonModule{"json", NativeFamily::Library, kJsonFunctions};

}  // namespace tovik
