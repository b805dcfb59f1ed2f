// The 格式化 command (also --format): formats one source file, every .tvk
// file under a directory, or standard input, and prints the result, checks
// that the input already is in the house style (--check), or rewrites files
// in place (--write, -w). The formatting itself is format_source_text; this
// command owns the options, reading, the comparison behind --check, writing
// and every message.
//
// Files are rewritten through a new file renamed over the old one, so an
// interrupted or failed write never leaves a file half written. Exit status:
// 0 done; 1 a lexical error, a file that is not in the house style under
// --check, a file skipped or not written in a directory run, a missing or
// non-UTF-8 file; 2 misuse (bad arguments, --write with --stdin, a directory
// without --check or --write or without .tvk files, a file that cannot be
// read or written, a result the formatter refused as its own fault: nothing
// of it is printed or written). In a directory run such a file is skipped.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct TokenizeError;

// `args` are the words after the command word.
int run_format_command(std::span<const std::string> args);

// The .tvk files under a directory at any depth, sorted by path text.
std::vector<std::string> collect_format_targets(const std::string& dir);

// The error report of a tokenizer error in `text`, which is shown as `name`.
std::string render_format_error(const TokenizeError& error, std::string_view name, std::string_view text);

}  // namespace tovik
