// How the command line reports a script's failure: the error report for
// people and the JSON error object for tools, with the source lines that
// the report quotes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "support/json/json_out.h"

namespace tovik {

// The lines of a script as the tokenizer reads them (support/text/line_ends.h):
// LF, CR LF and a lone CR end a line, a line end at the very end starts no
// further line, and a byte-order mark that begins the text is dropped.
std::vector<std::string> split_source_lines(std::string_view text);

// Line n (1-based) of the lines, or none out of range.
std::optional<std::string> source_line_from_list(const std::vector<std::string>& lines, int64_t n);

// The error object of run results and error lines, members in this order:
// code (or null), title (the catalogue's title of the code, else the
// kind's), message, line, col, hint (each or null), then trace only with a
// call chain ({func, line, col} per entry, outermost first) and fix only
// with a fix ({old, new, line, col}).
JsonOut run_error_to_json_out(const RunError& error);

// The one-line form of a failure: {"ok": false, "errors": [<error object>]}.
std::string json_error_line(const RunError& error);

// Writes the error of a failed script to standard error: with `json`, the
// JSON error line and a line feed; otherwise the error report naming
// `label` and quoting from `lines`.
void report_run_error(const RunError& error, std::string_view label, const std::vector<std::string>& lines, bool json);

}  // namespace tovik
