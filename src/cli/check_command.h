// The 静态检查 command (also 源码静态检查 and --check): checks source files
// without running them and reports the static checker's findings as text
// for people or, with --json, as a JSON document for tools.
//
// Every other argument is a path: a directory whose .tvk files are checked
// (collect_check_targets), or a file of any kind, read as 格式化 reads one
// (a pipe or a process substitution too); no path means ".". Only what a
// directory walk finds must be a regular file. No file counts as checked
// without having been read: a file that cannot be read becomes a
// "check.read" finding, and so does a directory named here that cannot be
// listed. A file met twice (named twice, or also through its directory or a
// link) is checked once, under the path it was first met by. Findings are
// ordered by file path, line, column and code.
//
// Exit status: 0 no finding, 1 at least one finding (warnings alone are
// enough), 2 a path that does not exist (reported on standard error, and
// nothing is checked).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/checker.h"

namespace tovik {

// `args` are the words after the command word.
int run_check_command(std::span<const std::string> args);

// A finding together with the path of its file as collected.
struct FileCheckIssue {
  std::string file;  // the path as text (invalid UTF-8 replaced)
  CheckIssue issue;
};

// The JSON report of sorted findings, without a final line feed.
std::string write_check_json_report(const std::vector<FileCheckIssue>& issues);

}  // namespace tovik
