// The 路径 module: path texts (joined, made absolute, taken apart) and the
// file-system steps that go with them: questions about entries, listings
// flat and recursive, creating, deleting and renaming, sizes and times.
//
// It overlaps the 文件 module but answers in its own way: listings and sizes
// refuse what is not a directory or a file with 值错误, 删除 also removes
// empty directories and answers 假 for a missing path, 创建目录 makes
// parents only when asked and returns the path. A path is the display text
// of the argument; status questions follow symbolic links. Creating a
// directory where another kind of entry already stands fails instead of
// answering as if the directory were there.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "stdlib/file_entries.h"
#include "stdlib/modules.h"
#include "stdlib/path_text.h"
#include "support/files/file_bytes.h"
#include "support/files/file_status.h"
#include "support/os_error.h"
#include "support/process/process_state.h"
#include "support/text/utf8.h"
#include "support/time/clock.h"
#include "support/time/date_format.h"

namespace tovik {

namespace {

// Handlers convert a path argument once and work on the resulting string, so a number given as a
// path becomes its text. Those that list, create, delete, rename or stat then keep one order: the
// sandbox check first, next any look at what stands at the path, and the system call last. Most
// support calls answer with an errno value, 0 meaning success, hence the recurring "if (const int
// err = ...)".
std::string path_of(const Value& v) { return value_to_display_string(v); }

// FileError is for a step the system refused, ValueError for an argument that does not fit, such
// as a file where a directory is wanted. path_absolute is the exception: it reports even a failed
// read of the current directory as a ValueError.
RunError file_error(std::string message) { return run_error(ErrorKind::FileError, std::move(message)); }
RunError value_error(std::string message) { return run_error(ErrorKind::ValueError, std::move(message)); }

// Works on the texts alone, so the parts need not exist: "a", "/b", "c" gives /b/c, because the
// second part starts over.
RunResult path_join(std::span<const Value> args, Host&) {
  return Value::text(join_path_parts(values_to_display_strings(args)));
}

// The three questions differ only in the test handed to answer_entry_kind. An entry of kind Other
// exists, yet is neither a file nor a directory.
RunResult path_exists(std::span<const Value> args, Host&) {
  return answer_entry_kind(args, "路径.存在", [](FileKind k) { return k != FileKind::Missing; });
}

RunResult path_is_file(std::span<const Value> args, Host&) {
  return answer_entry_kind(args, "路径.是文件", [](FileKind k) { return k == FileKind::Regular; });
}

RunResult path_is_dir(std::span<const Value> args, Host&) {
  return answer_entry_kind(args, "路径.是目录", [](FileKind k) { return k == FileKind::Directory; });
}

RunResult path_absolute(std::span<const Value> args, Host&) {
  const std::string path = path_of(args[0]);
  const std::string refused = "「" + path + "」转不成绝对路径：";
  // absolute_path_text requires a path that is not empty, so the empty one has to be turned away
  // first.
  if (path.empty()) return value_error(refused + "cannot make an empty path absolute");
  std::string working_dir;
  // Only a relative path needs the current directory, so an absolute one still gets its answer
  // where that directory cannot be read.
  if (!path.starts_with('/')) {
    if (const int err = current_directory(working_dir)) return value_error(refused + os_error_text(err));
    // The system gives the directory as raw bytes, which need not be UTF-8, while the result is a
    // text value. Where bytes had to be replaced, the text no longer spells the real name.
    working_dir = utf8::decode_lossy(working_dir);
  }
  return Value::text(absolute_path_text(path, working_dir));
}

RunResult path_parent(std::span<const Value> args, Host&) { return Value::text(parent_path_text(path_of(args[0]))); }

RunResult path_name(std::span<const Value> args, Host&) { return Value::text(path_last_component(path_of(args[0]))); }

// The last component is cut out first so that a dot in a directory name is not taken for an
// extension: a.d/file gives "", not ".d/file".
RunResult path_suffix(std::span<const Value> args, Host&) {
  return Value::text(path_extension(path_last_component(path_of(args[0]))));
}

RunResult path_stem_of(std::span<const Value> args, Host&) { return Value::text(path_stem(path_of(args[0]))); }

RunResult path_current_dir(std::span<const Value>, Host&) {
  std::string dir;
  if (const int err = current_directory(dir)) return file_error("取当前目录失败：" + os_error_text(err));
  return Value::text(utf8::decode_lossy(dir));
}

RunResult path_home_dir(std::span<const Value>, Host&) {
  // HOME is asked only when USERPROFILE is unset, empty or not valid UTF-8. An invalid value is
  // passed over instead of decoded lossily, since an altered path would name another place.
  for (const char* name : {"USERPROFILE", "HOME"})
    if (std::optional<std::string> value = env_get(name); value && !value->empty() && utf8::is_valid(*value))
      return Value::text(*value);
  return Value::text("");
}

RunResult path_make_dir(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.创建目录"));
  const std::string path = path_of(args[0]);
  // Only the boolean 真 asks for parents; any other value, 1 included, counts as 假. The size is
  // tested first because this argument is optional.
  const bool parents = args.size() > 1 && args[1].is(Tag::Bool) && args[1].as_bool();
  const std::string refused = "创建目录「" + path + "」失败：";
  if (parents) {
    if (OutcomeStatus made = make_directories(path); !made) return file_error(refused + made.error());
  } else if (const int err = make_directory(path)) {
    // Only a directory already there is what was asked for; a file or
    // another entry at the path is the failure it is.
    if (err != EEXIST || file_kind(path) != FileKind::Directory) return file_error(refused + os_error_text(err));
  }
  return Value::text(path);
}

RunResult path_remove(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.删除"));
  const std::string path = path_of(args[0]);
  // The kind picks the call, and a directory goes only to remove_empty_directory, so its contents
  // are not deleted along with it.
  switch (file_kind(path)) {
    case FileKind::Regular:
      if (const int err = remove_entry(path)) return file_error("删除「" + path + "」失败：" + os_error_text(err));
      return Value::boolean(true);
    case FileKind::Directory:
      if (const int err = remove_empty_directory(path))
        return file_error("删除目录「" + path + "」失败（目录可能不是空的）：" + os_error_text(err));
      return Value::boolean(true);
    // An entry of kind Other is left in place and answers 假, just as a missing path does.
    case FileKind::Missing:
    case FileKind::Other: break;
  }
  return Value::boolean(false);
}

RunResult path_list(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.列出"));
  const std::string path = path_of(args[0]);
  // Checked ahead of the read so that a wrong kind of path is a ValueError, while a directory that
  // cannot be read is a FileError.
  if (file_kind(path) != FileKind::Directory) return value_error("「" + path + "」不是目录");
  std::vector<std::string> names;
  if (const int err = sorted_directory_names(path, names))
    return file_error("读目录「" + path + "」失败：" + os_error_text(err));
  return texts_to_list_value(std::move(names));
}

RunResult path_list_recursive(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.递归列出"));
  const std::string path = path_of(args[0]);
  const std::string suffix = args.size() > 1 ? value_to_display_string(args[1]) : std::string();
  if (file_kind(path) != FileKind::Directory) return value_error("「" + path + "」不是目录");
  std::vector<std::string> files;
  // The empty second argument is the prefix the relative paths start from. An error ends the call
  // here, so a partial list is not returned.
  TVK_CHECK(collect_files_recursive(path, "", suffix, files));
  // Sorting whole relative paths puts a.txt before a/x, since "." is a smaller byte than "/".
  std::sort(files.begin(), files.end());
  return texts_to_list_value(std::move(files));
}

RunResult path_rename(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.重命名"));
  const std::string from = path_of(args[0]);
  const std::string to = path_of(args[1]);
  // Only the source is examined here; a target that already exists is left to rename_entry.
  if (file_kind(from) == FileKind::Missing) return value_error("「" + from + "」不存在");
  if (const int err = rename_entry(from, to))
    return file_error("把「" + from + "」重命名成「" + to + "」失败：" + os_error_text(err));
  return Value::text(to);
}

RunResult path_size(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.大小"));
  const std::string path = path_of(args[0]);
  struct stat st;
  // One status read supplies both the kind and the size, so the two describe the same entry.
  if (const int err = file_status(path, st)) return file_error("读「" + path + "」的信息失败：" + os_error_text(err));
  // A directory has an st_size too, but it is not a length of contents.
  if (!S_ISREG(st.st_mode)) return value_error("「" + path + "」不是文件");
  return Value::integer(static_cast<int64_t>(st.st_size));
}

// There is no test of the kind, so a directory has its time reported as well.
RunResult path_modified(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("路径.修改时间"));
  const std::string path = path_of(args[0]);
  struct stat st;
  if (const int err = file_status(path, st)) return file_error("读「" + path + "」的信息失败：" + os_error_text(err));
  // Whole seconds, rounded down: a file dated before 1970 shows its own
  // date and time, not the start of 1970.
  const double seconds = static_cast<double>(st.st_mtim.tv_sec);
  // Half a second before 1970 is stored as tv_sec -1 with tv_nsec 500000000, so dropping the
  // fraction shows 23:59:59 UTC, in local time.
  return Value::text(format_datetime_pattern(local_datetime_from_timestamp(seconds), "%Y-%m-%d %H:%M:%S"));
}

// The number after the parameter names is how many arguments are required. 创建目录 and 递归列出 name two
// but require one, which is why their handlers test args.size() before reading args[1]. Lowering a
// count without adding such a test would let a handler read past its arguments.
constexpr NativeFunctionDef kPathFunctions[] = {
    {"连接", {}, 0, true, path_join, "把几段路径用 / 接起来：连接(\"a\", \"b\", \"c.txt\") 得到 a/b/c.txt；以 / 开头的一段从根重新开始。"},
    {"存在", {"路径"}, 1, false, path_exists, "路径上有没有东西（文件、目录都算）。"},
    {"是文件", {"路径"}, 1, false, path_is_file, "路径是不是一个普通文件。"},
    {"是目录", {"路径"}, 1, false, path_is_dir, "路径是不是一个目录。"},
    {"绝对路径", {"路径"}, 1, false, path_absolute, "按当前目录把路径写成绝对路径，不解析 .. 也不要求路径存在。"},
    {"父目录", {"路径"}, 1, false, path_parent, "路径的上一级：父目录(\"a/b/c\") 得到 a/b；没有上一级时是 .。"},
    {"文件名", {"路径"}, 1, false, path_name, "路径的最后一段，例如 a/b.txt → b.txt。"},
    {"后缀", {"路径"}, 1, false, path_suffix, "文件名的后缀（带点），例如 a.tar.gz → .gz；没有就是空文本。"},
    {"无后缀名", {"路径"}, 1, false, path_stem_of, "去掉后缀的文件名，例如 dir/a.tar.gz → a.tar。"},
    {"当前目录", {}, 0, false, path_current_dir, "当前工作目录的绝对路径。"},
    {"主目录", {}, 0, false, path_home_dir, "用户的主目录（取环境变量 USERPROFILE 或 HOME）；都没有时是空文本。"},
    {"创建目录", {"路径", "递归"}, 1, false, path_make_dir,
     "创建目录并返回路径；递归为真时连缺的上级目录一起建，已经是目录也不报错。"},
    {"删除", {"路径"}, 1, false, path_remove, "删除文件或空目录；删了返回真，本来就没有返回假。"},
    {"列出", {"路径"}, 1, false, path_list, "目录里的名字（含隐藏的），按字节排序。"},
    {"递归列出", {"路径", "后缀"}, 1, false, path_list_recursive,
     "目录下所有文件的相对路径，按字节排序；给了后缀（如 \".txt\"）就只要这种文件。"},
    {"重命名", {"旧路径", "新路径"}, 2, false, path_rename, "把文件或目录改名（也可以移到别处），返回新路径。"},
    {"大小", {"路径"}, 1, false, path_size, "文件有多少字节。"},
    {"修改时间", {"路径"}, 1, false, path_modified, "最后修改的本地时间，形如 2024-01-31 08:05:09。"},
};
// A malformed row stops the build instead of surfacing when a script calls it.
static_assert(native_rows_well_formed(kPathFunctions));

}  // namespace

const NativeModule kPathModule{"路径", NativeFamily::Library, kPathFunctions};

}  // namespace tovik
