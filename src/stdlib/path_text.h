// Path texts taken apart and put together without asking the file system:
// what the 文件 and 路径 modules share and what each spells its own way.
//
// Paths are separated by "/". A backslash is an ordinary character except
// in path_last_component (where it separates, so a Windows path gives its
// file name) and at the start of a part of join_path_parts. Nothing here
// resolves "..", follows a link or checks that a path exists.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovik {

// 文件.路径拼接: each part is appended after a "/" (an empty part only makes
// sure of one), a part beginning with "/" starts over; then empty and "."
// pieces are dropped. Nothing gives ".", a lone root "/".
std::string join_file_path(std::span<const std::string> parts);

// 路径.连接: a part beginning with "/" or a backslash starts over from the
// root; empty and "." pieces are dropped. Nothing gives ".".
std::string join_path_parts(std::span<const std::string> parts);

// The last component, backslashes counting as separators and trailing
// separators ignored: a/b/ gives b, C:\x\y.txt gives y.txt, / gives "".
std::string path_last_component(std::string_view path);

// The extension of a file name with its dot: a.tar.gz gives .gz; a name
// without a dot, with only a leading dot (.bashrc) or ending in one gives "".
std::string_view path_extension(std::string_view name);

// The last component without its extension: dir/x.y.z gives x.y.
std::string path_stem(std::string_view path);

// The parent as written in the path (a//b//c gives a//b), "/" for a child of
// the root, and "." when there is none (a, /, the empty text). Backslashes
// in the result become "/".
std::string parent_path_text(std::string_view path);

// The path made absolute against `working_dir` (an absolute path itself),
// textually: "." and empty components vanish, ".." stays, a trailing "/"
// stays, and a path beginning with exactly two "/" keeps them. `path` is not
// empty.
std::string absolute_path_text(std::string_view path, std::string_view working_dir);

}  // namespace tovik
