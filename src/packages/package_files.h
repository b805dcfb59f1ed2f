// File-system steps of the package manager: reading a file as UTF-8 text,
// listing a directory's entry names, the SHA-256 of a file, and copying a
// package directory.
//
// copy_dir_recursive copies what a user listing the tree would see: links
// are followed, so a link to a file arrives as a regular file and a link to
// a directory as a directory. Some directories are never entered: one
// already being copied above (a link cycle), the destination itself and
// the ones the caller names (so a source that holds the destination, such
// as a project installing itself into its own .tovik/packages, does not
// copy its output, or the installation it replaces, into itself).
// Only regular files are copied; anything else (a FIFO, a device, a
// dangling link) fails the copy instead of blocking or reading a device.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "support/outcome.h"

namespace tovik {

// The whole file, which must be a regular file and UTF-8; the failure as the
// system's text ("... (os error N)", "stream did not contain valid UTF-8",
// or kNotRegularFileText). Every file the package manager reads as text (a
// manifest, an index) is a regular file: anything else at the path is
// refused on the open descriptor, so a pipe put there cannot make a command
// wait for a writer nor a device make it read without end. Callers that can
// tell the kind first (is_regular_file) never open anything else at all.
Outcome<std::string> read_utf8_file(const std::string& path);

// The entry names of the directory in listing order, invalid UTF-8
// replaced; the system's text of a failure to list it (with no names).
Outcome<std::vector<std::string>> list_dir_entry_names(const std::string& dir);

// The SHA-256 of the file's bytes as 64 lower-case hex digits, read a block
// at a time; else "读不了「{}」：{}".
Outcome<std::string> sha256_file_hex(const std::string& path);

// Creates dst with its parents and copies the tree below src into it, each
// file with its permission bits. Errors: "建不了目录「{}」：{}",
// "读不了目录「{}」：{}", "复制「{}」失败：{}". Directories are compared by
// identity (device and inode), so any path to them counts.
OutcomeStatus copy_dir_recursive(const std::string& src, const std::string& dst,
                                 std::span<const std::string> skip_dirs = {});

}  // namespace tovik
