// The 文件 module: whole files by path (text in one call, lines, appending),
// questions about entries, directory listings and creation, deleting and
// copying files, and path texts taken apart (stdlib/path_text.h).
//
// A path is the display text of the argument, relative to the working
// directory. Status questions follow symbolic links; a dangling link counts
// as missing. File contents are bytes: a read gives a text only when they are
// valid UTF-8, and nothing is added, removed or translated on either way.
// Every failure of the file system is a 文件错误 with the system's wording
// of the cause.
//
// Writing and copying go through the one whole-file writer
// (support/files/file_replace.h): a replaced file is never left half
// written, and what must be written in place (a device, a descriptor path,
// another user's file) is; appending goes through the one appender
// (support/files/file_append.h).
// Copying refuses a file onto itself, which would truncate the only copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "runtime/text.h"
#include "stdlib/file_entries.h"
#include "stdlib/modules.h"
#include "stdlib/path_text.h"
#include "support/files/file_append.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/files/file_status.h"
#include "support/os_error.h"
#include "support/text/text_layout.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

std::string path_of(const Value& v) { return value_to_display_string(v); }

RunError file_error(std::string message) { return run_error(ErrorKind::FileError, std::move(message)); }

// Replaces the file whole with `bytes`.
Status write_file_text(const std::string& path, std::string_view bytes) {
  if (OutcomeStatus done = replace_file_bytes(path, bytes); !done)
    return file_error("写文件「" + path + "」失败：" + done.error());
  return {};
}

// The whole of a regular file as a text, read straight into the text's own
// block: a file read whole is held once, never twice on its way in.
RunResult read_text(const std::string& path) {
  struct stat st {};
  if (file_status(path, st) != 0 || !S_ISREG(st.st_mode)) return file_error("找不到文件「" + path + "」，没法读取");
  const auto failed = [&path](std::string_view reason) {
    return file_error("读文件「" + path + "」失败：" + std::string(reason));
  };
  // A file past the bound of every text fails before a byte is read, and
  // one that grows past it while it is read fails holding no more.
  if (static_cast<uint64_t>(st.st_size) > kMaxTextResultBytes) return failed(os_error_text(EFBIG));
  TextBuilder text(static_cast<size_t>(st.st_size));
  bool too_large = false;
  const OutcomeStatus read = read_file_blocks(path, [&](std::string_view block) {
    too_large = too_large || block.size() > kMaxTextResultBytes - text.size();
    if (!too_large) text.append(block);
  });
  if (!read) return failed(read.error());
  if (too_large) return failed(os_error_text(EFBIG));
  if (!utf8::is_valid(text.view())) return file_error("文件「" + path + "」不是 UTF-8 编码，没法按文本读取");
  return text.take();
}

RunResult file_write_text(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.写文本"));
  TVK_CHECK(write_file_text(path_of(args[0]), value_to_display_string(args[1])));
  return Value::null();
}

RunResult file_read_text(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.读文本"));
  return read_text(path_of(args[0]));
}

RunResult file_append_text(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.追加文本"));
  const std::string path = path_of(args[0]);
  const std::string text = value_to_display_string(args[1]);
  FileAppender out;
  if (const int err = out.open(path)) return file_error("打开「" + path + "」准备追加失败：" + os_error_text(err));
  int err = out.write(text);
  if (const int closed = out.close(); err == 0) err = closed;
  if (err != 0) return file_error("往「" + path + "」追加内容失败：" + os_error_text(err));
  return Value::null();
}

RunResult file_write_lines(std::span<const Value> args, Host&) {
  const std::vector<Value> items = TVK_TRY(native_arg_to_items(args[1]));
  // The texts' room is known ahead, so the file's content is made at its
  // size rather than doubled on the way; other items add theirs as they come.
  size_t size = 0;
  for (const Value& item : items) size += (item.is_text() ? item.as_text().size() : 0) + 1;
  std::string text;
  text.reserve(size);
  for (const Value& item : items) {
    if (item.is_text()) {
      text += item.as_text();
    } else {
      text += value_to_display_string(item);
    }
    text += '\n';
  }
  TVK_CHECK(check_sandbox_file_access("文件.写行"));
  TVK_CHECK(write_file_text(path_of(args[0]), text));
  return Value::null();
}

RunResult file_read_lines(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.按行读"));
  const Value text = TVK_TRY(read_text(path_of(args[0])));
  return text_lines_list(text.as_text());
}

RunResult file_exists(std::span<const Value> args, Host&) {
  return answer_entry_kind(args, "文件.文件存在", [](FileKind k) { return k != FileKind::Missing; });
}

RunResult file_is_file(std::span<const Value> args, Host&) {
  return answer_entry_kind(args, "文件.是文件", [](FileKind k) { return k == FileKind::Regular; });
}

RunResult file_is_dir(std::span<const Value> args, Host&) {
  return answer_entry_kind(args, "文件.是目录", [](FileKind k) { return k == FileKind::Directory; });
}

RunResult file_list_dir(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.列出目录"));
  const std::string path = args.empty() ? std::string(".") : path_of(args[0]);
  if (file_kind(path) != FileKind::Directory) return file_error("目录「" + path + "」不存在，没法列出内容");
  std::vector<std::string> names;
  if (const int err = sorted_directory_names(path, names))
    return file_error("读目录「" + path + "」失败：" + os_error_text(err));
  return texts_to_list_value(std::move(names));
}

RunResult file_make_dir(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.创建目录"));
  const std::string path = path_of(args[0]);
  if (OutcomeStatus made = make_directories(path); !made)
    return file_error("创建目录「" + path + "」失败：" + made.error());
  return Value::null();
}

RunResult file_delete(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.删除文件"));
  const std::string path = path_of(args[0]);
  switch (file_kind(path)) {
    case FileKind::Regular:
      if (const int err = remove_entry(path)) return file_error("删除「" + path + "」失败：" + os_error_text(err));
      return Value::null();
    case FileKind::Directory:
      return file_error("「" + path + "」是目录，请先清空再删里面的文件；删目录的功能暂未提供");
    case FileKind::Missing:
    case FileKind::Other: break;
  }
  return file_error("找不到文件「" + path + "」，没法删除");
}

// Copies the regular file `from` over `to`, which takes its permission bits
// (the set-user-id and set-group-id bits stay behind, as with `cp`: the
// copy is a new file, not the one they were granted to).
// Both ends must be regular files (the destination may also be missing):
// the kinds are checked before anything is opened, and the source is opened
// without blocking, so a FIFO at either end (which would wait for a peer
// forever, or be read without end) fails at once. Copying a file onto
// itself (the same path, a link to it, another hard link) is refused: a
// write in place would empty it before a byte is read. The destination is
// written whole (support/files/file_replace.h), so a copy that fails part-way
// leaves it as it was.
enum class CopyOutcome { Copied, Failed, SameFile };

CopyOutcome copy_file(const std::string& from, const std::string& to) {
  if (holds_nul(from) || holds_nul(to)) return CopyOutcome::Failed;
  struct stat src;
  if (::stat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return CopyOutcome::Failed;
  const int in = open_without_waiting(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CopyOutcome::Failed;
  struct stat existing;
  CopyOutcome outcome = CopyOutcome::Copied;
  if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    outcome = CopyOutcome::Failed;
  } else if (::stat(to.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) outcome = CopyOutcome::Failed;
    else if (existing.st_dev == src.st_dev && existing.st_ino == src.st_ino) outcome = CopyOutcome::SameFile;
  }
  WholeFileWriter out;
  if (outcome == CopyOutcome::Copied &&
      out.open(to, WholeFileOptions{src.st_mode & 0777, static_cast<uint64_t>(src.st_size)}) != 0)
    outcome = CopyOutcome::Failed;
  char buf[65536];
  while (outcome == CopyOutcome::Copied) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || out.write(std::string_view(buf, static_cast<size_t>(n))) != 0) outcome = CopyOutcome::Failed;
  }
  ::close(in);
  if (outcome == CopyOutcome::Copied && out.commit() != 0) outcome = CopyOutcome::Failed;
  return outcome;
}

RunResult file_copy(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.复制"));
  const std::string from = path_of(args[0]);
  const std::string to = path_of(args[1]);
  switch (copy_file(from, to)) {
    case CopyOutcome::Copied: return Value::null();
    case CopyOutcome::SameFile:
      return file_error("无法把「" + from + "」复制到「" + to + "」：两个路径是同一个文件，复制会把它清空");
    case CopyOutcome::Failed: break;
  }
  return file_error("无法把「" + from + "」复制到「" + to + "」");
}

RunResult file_size(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("文件.文件大小"));
  const std::string path = path_of(args[0]);
  struct stat st;
  if (file_status(path, st) != 0 || !S_ISREG(st.st_mode)) return file_error("找不到文件「" + path + "」，没法获取大小");
  return Value::integer(static_cast<int64_t>(st.st_size));
}

RunResult file_join(std::span<const Value> args, Host&) {
  return Value::text(join_file_path(values_to_display_strings(args)));
}

RunResult file_name(std::span<const Value> args, Host&) {
  return Value::text(path_last_component(path_of(args[0])));
}

RunResult file_extension(std::span<const Value> args, Host&) {
  return Value::text(path_extension(path_last_component(path_of(args[0]))));
}

constexpr NativeFunctionDef kFileFunctions[] = {
    {"写文本", {"路径", "内容"}, 2, false, file_write_text, "把文本写成整个文件，原有内容被替换：写文本(\"a.txt\", \"你好\")。"},
    {"读文本", {"路径"}, 1, false, file_read_text, "把整个 UTF-8 文件读成一个文本。"},
    {"追加文本", {"路径", "内容"}, 2, false, file_append_text, "把文本接到文件末尾，不加换行；文件不存在就新建。"},
    {"写行", {"路径", "行列表"}, 2, false, file_write_lines, "把每一项写成一行（每行都以换行结尾），替换整个文件。"},
    {"按行读", {"路径"}, 1, false, file_read_lines, "把文件读成行的列表，行里不带换行符。"},
    {"文件存在", {"路径"}, 1, false, file_exists, "路径上有没有东西（文件、目录都算）。"},
    {"是文件", {"路径"}, 1, false, file_is_file, "路径是不是一个普通文件。"},
    {"是目录", {"路径"}, 1, false, file_is_dir, "路径是不是一个目录。"},
    {"列出目录", {"路径"}, 0, true, file_list_dir, "列出目录里的名字（含隐藏的），按字节排序；不给路径就列当前目录。"},
    {"创建目录", {"路径"}, 1, false, file_make_dir, "创建目录，缺的上级目录一并创建；已经存在也不报错。"},
    {"删除文件", {"路径"}, 1, false, file_delete, "删除一个文件；不删目录。"},
    {"复制", {"源路径", "目标路径"}, 2, false, file_copy, "把文件内容复制到目标路径，目标已有的内容被替换。"},
    {"文件大小", {"路径"}, 1, false, file_size, "文件有多少字节。"},
    {"路径拼接", {}, 0, true, file_join, "把几段路径用 / 接起来并去掉多余的 / 和 .：路径拼接(\"a\", \"b\") 得到 a/b。"},
    {"文件名", {"路径"}, 1, false, file_name, "路径的最后一段，例如 a/b.txt → b.txt。"},
    {"扩展名", {"路径"}, 1, false, file_extension, "取出文件的扩展名（带点），例如 a.tvk → .tvk。"},
};
static_assert(native_rows_well_formed(kFileFunctions));

}  // namespace

const NativeModule kFileModule{"文件", NativeFamily::Library, kFileFunctions};

}  // namespace tovik
