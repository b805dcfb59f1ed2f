// What the file modules and the servers ask of the file system besides
// whole-file bytes: the kind of entry a path names, a path's canonical form,
// directory listings and the one-step changes (make, remove, rename). Every
// call takes the path as given (relative paths from the working directory)
// and, unless it says otherwise, answers 0 or the error number of the
// failure; a path holding a NUL byte is never handed to the system and fails
// with kNulInPath (support/os_error.h).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

enum class FileKind { Missing, Regular, Directory, Other };

// The status of what the path names, symbolic links followed.
int file_status(const std::string& path, struct stat& st);

// The kind of entry, links followed: a dangling link, a path that cannot be
// asked about and a missing entry are all Missing.
FileKind file_kind(const std::string& path);

// The path resolved through the file system to its canonical absolute form
// (every symbolic link followed, "." and ".." gone), so that two spellings
// of one file compare equal; the text unchanged when that fails (a missing
// file, a NUL byte).
std::string normalize_source_path(std::string_view path);

// The names of the directory's entries as the system spells them (bytes,
// not necessarily UTF-8), without "." and "..", in the system's order.
int directory_names(const std::string& path, std::vector<std::string>& names);

// One directory, 0777 before the umask; its parent must exist.
int make_directory(const std::string& path);

// unlink(2): removes a directory entry that is not a directory (a link
// itself, never its target).
int remove_entry(const std::string& path);

// rmdir(2): removes an empty directory.
int remove_empty_directory(const std::string& path);

// rename(2): replaces an entry at `to` where the system allows it.
int rename_entry(const std::string& from, const std::string& to);

}  // namespace tovik
