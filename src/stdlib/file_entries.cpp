/*
 * Lists directories and answers questions about paths, keeping two forms of each name: raw bytes
 * build the paths handed to the system, lossily decoded text goes into results. The recursive walk
 * is depth first and shares one stack of device and inode pairs across its levels to notice a link
 * leading back up. The first error ends it, leaving earlier finds in the output.
 */
#include "stdlib/file_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "runtime/display.h"
#include "runtime/sandbox.h"
#include "support/files/file_status.h"
#include "support/os_error.h"
#include "support/stack_guard.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The identities of the directories on the way down, the root first.
using OpenDirectories = std::vector<std::pair<dev_t, ino_t>>;

bool matches_suffix(std::string_view name, std::string_view suffix) {
  if (suffix.empty()) return true;
  // Only the last dot counts, and a leading one starts no extension: "a.tar.gz" matches ".gz" but
  // not ".tar.gz", and ".gz" itself matches nothing.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot) == suffix;
}

Status collect(const std::string& dir, const std::string& prefix, std::string_view suffix, OpenDirectories& open,
               std::vector<std::string>& out) {
  std::vector<std::string> names;
  if (const int err = directory_names(dir, names))
    return run_error(ErrorKind::FileError, "读目录「" + utf8::decode_lossy(dir) + "」失败：" + os_error_text(err));
  for (const std::string& raw : names) {
    const std::string name = utf8::decode_lossy(raw);
    std::string full = dir;
    if (full.empty() || full.back() != '/') full += '/';
    full += raw;
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    // An entry whose status can't be read falls to the suffix test and is listed like a file.
    if (file_status(full, st) == 0 && S_ISDIR(st.st_mode)) {
      const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
      if (std::find(open.begin(), open.end(), id) != open.end())
        return run_error(ErrorKind::FileError, "目录「" + utf8::decode_lossy(full) +
                                                   "」经符号链接绕回了它的上层目录，递归列出没有尽头");
      if (!stack_headroom(kValueRecursionReserve))
        return run_error(ErrorKind::FileError, "目录「" + utf8::decode_lossy(full) + "」套得太深，递归列出没法再往下走");
      open.push_back(id);
      TVK_CHECK(collect(full, relative, suffix, open, out));
      // Only ancestors stay on the stack, so a second link to a directory already finished is
      // walked again, not taken for a loop.
      open.pop_back();
    } else if (matches_suffix(name, suffix)) {
      out.push_back(std::move(relative));
    }
  }
  return {};
}

}  // namespace

RunResult answer_entry_kind(std::span<const Value> args, std::string_view function, bool (*wanted)(FileKind)) {
  TVK_CHECK(check_sandbox_file_access(function));
  return Value::boolean(wanted(file_kind(value_to_display_string(args[0]))));
}

int sorted_directory_names(const std::string& path, std::vector<std::string>& names) {
  std::vector<std::string> raw;
  // On failure `names` keeps its old contents.
  if (const int err = directory_names(path, raw)) return err;
  names.clear();
  names.reserve(raw.size());
  for (const std::string& name : raw) names.push_back(utf8::decode_lossy(name));
  // Sorted after decoding, since replacing bad bytes can change the order.
  std::sort(names.begin(), names.end());
  return 0;
}

Status collect_files_recursive(const std::string& dir, const std::string& prefix, std::string_view suffix,
                               std::vector<std::string>& out) {
  OpenDirectories open;
  struct stat st;
  if (file_status(dir, st) == 0) open.emplace_back(st.st_dev, st.st_ino);
  return collect(dir, prefix, suffix, open, out);
}

}  // namespace tovik
