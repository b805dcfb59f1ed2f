/*
 * Prepares what a debug run needs: the script's text and lines, then a walker and a session tied
 * to it. The text is normalised before it is split, so the listed lines match the text the tree is
 * made from. The launch owns the tree, the walker and the session together, and nothing runs until
 * the caller starts it.
 */
#include "debug/debug_launch.h"

#include <cerrno>
#include <utility>

#include "frontend/lex/tokenizer.h"
#include "support/text/line_ends.h"

namespace tovik {

DebugLaunch launch_debug_session(Json program, DebugLaunchSettings settings) {
  DebugLaunch launch{std::move(program), std::make_unique<Walker>(), nullptr};
  Walker& walker = *launch.walker;
  if (settings.output) walk_stream_output(walker, std::move(settings.output));
  // The walker must exist first, because the session shares its global scope. Statement lines are
  // read from launch.program, as the parameter has already been moved from.
  launch.session = create_debug_session(std::move(settings.file_name), std::move(settings.source_lines),
                                        collect_statement_lines(launch.program), walker.global_scope,
                                        settings.breakpoints, settings.stop_on_entry, settings.show_help_hint,
                                        std::move(settings.console));
  return launch;
}

std::vector<std::string> debug_source_lines(std::string_view text) {
  text = without_byte_order_mark(text);
  std::vector<std::string> lines;
  lines.reserve(line_count(text) + 1);
  for (const TextLine& line : lines_of(text)) lines.emplace_back(line.text);
  // The listing counts the empty piece after a final line end (or of an
  // empty text) as a last, empty line.
  if (last_line_start(text) == text.size()) lines.emplace_back();
  // "a" followed by a line end gives two lines, "a" and an empty one.
  return lines;
}

Expected<DebugSource, DebugSourceError> load_debug_source(const std::string& path, DebugSourceRoad road) {
  // Tested before any read, so a directory gets its own flag whichever road is taken.
  if (is_directory(path)) return DebugSourceError{true, FileReadError{FileReadError::Kind::Other, EISDIR}};
  Expected<std::string, FileReadError> text =
      road == DebugSourceRoad::RegularFileOnly ? read_listed_text_file(path)
                                               : read_text_file(path, tokenizing_stops_at_final_char);
  if (!text) return DebugSourceError{false, text.error()};
  DebugSource source{normalize_line_ends(text.value()), {}};
  source.lines = debug_source_lines(source.text);
  return source;
}

}  // namespace tovik
