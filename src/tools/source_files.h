// Listing the source files (.tvk) under a directory: for the formatter and
// checker commands and the language server's workspace index.
//
// A path below the directory is the directory path joined with the names
// below it by '/'. A file's extension is what follows the last dot of its
// name, provided that dot is not the first character, and a source file's
// extension is exactly "tvk" (so neither ".tvk" nor "x.TVK").
//
// Both walks follow symbolic links to directories and enter each directory
// (told apart by device and inode) once: a directory reached again, through
// a link back to an ancestor or a second link to it, is passed over, so a
// cycle of links ends and a tree of links to links is walked in time linear
// in its directories. Each walk looks at a directory's entries in byte
// order of their names, so the route by which a directory is listed is the
// same on every walk of an unchanged tree. Directories and entries that
// cannot be read are passed over without a message.
//
// A listed file may be swapped for a pipe or a device before its reader
// opens it, which no check of the kind here can prevent: every reader of a
// listing reads through read_listed_text_file (io/io.h), which opens without
// waiting and refuses what is no regular file on the open descriptor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Whether the walk should keep out of a directory of that name below the
// one it started in. (Not support/archive/zip_files.h's DirectoryFilter, which
// answers the other way round and filters files too.)
using SkipDirectory = bool (*)(std::string_view name);

// Appends every regular file with the extension "tvk" at any depth, entering
// every subdirectory whatever its name, or those the filter does not refuse.
// A caller that ignores some folders' files says so here rather than after
// the walk, so that a route through an ignored folder cannot be the one a
// directory is listed under.
void collect_source_files(const std::string& dir, std::vector<std::string>& out, SkipDirectory skip = nullptr);

// Appends the files the checker looks at, depth first with each directory's
// entries in byte order of their names. Below the given directory it does
// not enter directories whose name begins with '.' or is build-env,
// __pycache__ or node_modules, nor those whose name is not UTF-8; it lists
// every other entry (a dangling link too) whose name does not begin with '.'
// and has the extension "tvk".
void collect_check_targets(const std::string& dir, std::vector<std::string>& out);

std::string join_path(std::string_view dir, std::string_view name);

}  // namespace tovik
