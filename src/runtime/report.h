// The error report people read when a run, a REPL input, a debugger run or a
// tree-walking run ends with an error nobody caught:
//
//   错误 E2002：类型错误（message）
//     ┌─ file:12:5
//     │
//    12 │ x = 1 + "a"
//       │     ^
//     │
//   调用链（从外到内）：
//     main ← 第 3 行
//     提示：hint
//
// Every front end renders the same text; only the file name and the way the
// source line is found differ, and the caller supplies both. The report never
// opens a file itself: the caller hands it the lines of the file being run
// (source_line_from_file below reads only that file).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/errors.h"

namespace tovik {

// Gives the text of a line of the source (1-based), or none.
using SourceLineProvider = std::function<std::optional<std::string>(uint32_t line)>;

// Calls `line_of` at most once, and only when the error has a line. Marker
// columns past one beyond the end of the source line are drawn there, so a
// nonsense column cannot blow the report up.
std::string render_error_report(const RunError& error, std::string_view file_name, const SourceLineProvider& line_of);

// The text with every control character but a tab and a line feed written
// as \xHH, as the report shows messages: a control character would act on
// the terminal instead of being shown. Other reports of findings written for
// people (the checker's text report) show their messages through it too.
std::string escape_controls(std::string_view text);

// Line `line` of a source text, its lines ending as the tokenizer ends them
// (LF, CR LF or a lone CR, support/text/line_ends.h) and a byte-order mark that
// begins the text no part of its first line; none for line 0 and past the
// last line. A last line without a line end counts; the empty piece after a
// final line end does not.
std::optional<std::string> source_line_from_text(std::string_view text, uint32_t line);

// The runner's provider: line `line` of the file being run, read as UTF-8
// (any failure gives none). `recorded_name` is the source name the loaded
// program records; it is read only when it names the file being run, so a
// loaded document cannot make the report print lines of another file.
std::optional<std::string> source_line_from_file(std::string_view recorded_name, std::string_view running_file,
                                                 uint32_t line);

}  // namespace tovik
