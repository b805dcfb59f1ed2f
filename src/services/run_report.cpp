/*
 * Turns a failed run into text on standard error, by one of two paths that a flag chooses. The
 * JSON path builds an object from the error alone and never looks at the source. The report path
 * looks source lines up by number in a list the caller has split beforehand.
 */
#include "services/run_report.h"

#include "io/io.h"
#include "runtime/report.h"
#include "support/text/line_ends.h"

namespace tovik {

std::vector<std::string> split_source_lines(std::string_view text) {
  text = without_byte_order_mark(text);
  std::vector<std::string> lines;
  lines.reserve(line_count(text));
  for (const TextLine& line : lines_of(text)) lines.emplace_back(line.text);
  return lines;
}

std::optional<std::string> source_line_from_list(const std::vector<std::string>& lines, int64_t n) {
  // The sign is tested before the cast, which would turn a negative n into a huge number. With
  // three lines, n = 3 gives lines[2], while 0 and 4 give none.
  if (n <= 0 || static_cast<uint64_t>(n) > lines.size()) return std::nullopt;
  return lines[static_cast<size_t>(n - 1)];
}

namespace {

JsonOut optional_int(const std::optional<uint32_t>& n) { return n ? JsonOut::integer(*n) : JsonOut::null(); }

}  // namespace

JsonOut run_error_to_json_out(const RunError& error) {
  std::optional<std::string_view> title;
  if (error.code) title = error_title_for_code(*error.code);
  // Reached with no code and also with a code that has no title; the dereference below relies on
  // one of the two lookups giving one.
  if (!title) title = error_title_for_kind(error.kind);

  JsonOut obj = json_out_object_from_pairs({
      {"code", error.code ? JsonOut::string(*error.code) : JsonOut::null()},
      {"title", JsonOut::string(std::string(*title))},
      {"message", JsonOut::string(error.message)},
      {"line", optional_int(error.line)},
      {"col", optional_int(error.col)},
      {"hint", error.hint ? JsonOut::string(*error.hint) : JsonOut::null()},
  });
  if (!error.traceback.empty()) {
    JsonOut trace = JsonOut::array();
    for (const TraceEntry& entry : error.traceback) {
      trace.push_back(json_out_object_from_pairs({
          {"func", JsonOut::string(entry.function)},
          {"line", optional_int(entry.line)},
          {"col", optional_int(entry.col)},
      }));
    }
    obj.add("trace", std::move(trace));
  }
  // A fix has its position from the error itself, so line and col repeat the outer ones, null
  // included.
  if (error.fix) {
    obj.add("fix", json_out_object_from_pairs({
                       {"old", JsonOut::string(error.fix->old_text)},
                       {"new", JsonOut::string(error.fix->new_text)},
                       {"line", optional_int(error.line)},
                       {"col", optional_int(error.col)},
                   }));
  }
  return obj;
}

std::string json_error_line(const RunError& error) {
  JsonOut errors = JsonOut::array();
  errors.push_back(run_error_to_json_out(error));
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"errors", std::move(errors)},
  }));
}

void report_run_error(const RunError& error, std::string_view label, const std::vector<std::string>& lines, bool json) {
  if (json) {
    write_stderr_text(json_error_line(error) + "\n");
    return;
  }
  write_stderr_text(render_error_report(error, label, [&lines](uint32_t n) { return source_line_from_list(lines, n); }));
}

}  // namespace tovik
