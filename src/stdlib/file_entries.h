// What the 文件 and 路径 modules share about entries on disk: the yes-or-no
// questions about a path, one directory's names, and every file below a
// directory. Names come back as texts (UTF-8, bad bytes as U+FFFD) sorted by
// their bytes, as `LC_ALL=C ls -A` sorts them; the file system is always
// asked with the names' own bytes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"
#include "support/files/file_status.h"

namespace tovik {

// The answer of 文件存在, 是文件, 是目录 and their 路径 namesakes: whether the
// kind of what args[0] names (links followed) is what `wanted` asks for,
// after the sandbox has allowed `function` (its qualified name) to look.
RunResult answer_entry_kind(std::span<const Value> args, std::string_view function, bool (*wanted)(FileKind));

// The names of the directory's entries but "." and "..", sorted; 0 or the
// error number of opening or reading the directory.
int sorted_directory_names(const std::string& path, std::vector<std::string>& names);

// Appends to `out` the path, relative to `dir` and under `prefix`, of every
// entry below `dir` that is no directory (links followed, so a dangling link
// counts as a file), in the system's order; with a non-empty `suffix` only
// names whose extension with its dot equals it exactly. Directories are
// descended, links to directories too; one that leads back to a directory
// being listed is a 文件错误, as is a directory that cannot be read
// ("读目录「{}」失败：{}"), and either ends the whole walk.
Status collect_files_recursive(const std::string& dir, const std::string& prefix, std::string_view suffix,
                               std::vector<std::string>& out);

}  // namespace tovik
