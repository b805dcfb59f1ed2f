#include "runtime/report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/text/line_ends.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Keep the innermost entries of a deep call chain: the frames near the error
// are the ones that explain it.
constexpr size_t kMaxTraceEntries = 20;

void append_number(std::string& out, uint64_t n) { out += std::to_string(n); }

// A control character (other than a tab or a line feed, which hints use)
// would act on the terminal instead of being shown: it is written as \xHH.
bool is_control(char32_t c) { return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F); }

void append_shown_char(std::string& out, char32_t c) {
  if (!is_control(c)) {
    utf8::append(out, c);
    return;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
  out += buf;
}

void append_header(std::string& out, const RunError& error) {
  out += "错误";
  if (error.code) {
    std::string_view title = error_title_for_kind(error.kind);
    out += ' ';
    out += *error.code;
    out += "：";
    out += title;
    if (!error.message.empty() && error.message != title) {
      out += "（";
      out += escape_controls(error.message);
      out += "）";
    }
  } else {
    out += "（";
    out += error.kind;
    out += "）：";
    out += escape_controls(error.message);
  }
}

// Characters of a long line shown around the marker, so a huge line does
// not flood standard error. Whatever the line, the window ends fewer than
// kMaxShownChars characters past the marker's first column, and a line
// longer than the window shows it as one longer by any amount would: a
// reader that stops early reads that far past a stop (io/io.h).
constexpr uint64_t kMaxShownChars = kQuotedLineChars;
constexpr uint64_t kCharsBeforeMarker = 60;

void append_source_and_marker(std::string& out, const RunError& error, uint32_t line, uint32_t col,
                              std::string_view text) {
  std::vector<char32_t> chars;
  for (size_t pos = 0; pos < text.size();) chars.push_back(utf8::decode(text, pos));
  const uint64_t n = chars.size();

  uint64_t start = error.span ? error.span->first : col;
  uint64_t end = error.span ? error.span->second : col;
  // A column can point one past the last character (where a missing colon
  // belongs), not further: this bounds the marker by the line's length.
  start = std::clamp<uint64_t>(start, 1, n + 1);
  end = std::min(std::max(end, start), n + 1);

  uint64_t first = 1;  // the window of columns shown, first..last
  uint64_t last = n;
  if (n > kMaxShownChars) {
    first = start > kCharsBeforeMarker ? start - kCharsBeforeMarker : 1;
    first = std::min(first, n - kMaxShownChars + 1);
    last = std::min(n, first + kMaxShownChars - 1);
    end = std::min(end, last + 1);
  }

  std::string number = std::to_string(line);
  out += '\n';
  if (number.size() < 3) out.append(3 - number.size(), ' ');
  out += number;
  out += " │ ";
  // Marker offsets count shown characters, so an escaped control character
  // counts as its escape text.
  uint64_t before = 0;
  uint64_t under = 0;
  if (first > 1) {
    out += "…";
    before = 1;
  }
  for (uint64_t c = first; c <= last; ++c) {
    const size_t at = out.size();
    append_shown_char(out, chars[c - 1]);
    const uint64_t width = is_control(chars[c - 1]) ? out.size() - at : 1;
    if (c < start) {
      before += width;
    } else if (c < end) {
      under += width;
    }
  }
  if (last < n) out += "…";
  out += "\n    │ ";
  out.append(before, ' ');
  out.append(under, '~');
  out += '^';
}

void append_position(std::string& out, const RunError& error, std::string_view file_name,
                     const SourceLineProvider& line_of) {
  uint32_t line = *error.line;
  uint32_t col = error.col.value_or(1);
  out += "\n  ┌─ ";
  out += file_name;
  out += ':';
  append_number(out, line);
  out += ':';
  append_number(out, col);
  out += "\n  │";
  std::optional<std::string> text = line_of ? line_of(line) : std::nullopt;
  if (text) {
    std::string_view shown = *text;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.remove_suffix(1);
    if (!shown.empty()) append_source_and_marker(out, error, line, col, shown);
  }
  out += "\n  │";
}

void append_call_chain(std::string& out, const std::vector<TraceEntry>& traceback) {
  out += "\n调用链（从外到内）：";
  size_t first = traceback.size() > kMaxTraceEntries ? traceback.size() - kMaxTraceEntries : 0;
  for (size_t i = first; i < traceback.size(); ++i) {
    const TraceEntry& entry = traceback[i];
    out += "\n  ";
    out += entry.function;
    out += " ← ";
    if (entry.line) {
      out += "第 ";
      append_number(out, *entry.line);
      out += " 行";
    } else {
      out += "未知位置";
    }
  }
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) append_shown_char(out, utf8::decode(text, pos));
  return out;
}

std::string render_error_report(const RunError& error, std::string_view file_name, const SourceLineProvider& line_of) {
  std::string out;
  append_header(out, error);
  if (error.line) append_position(out, error, file_name, line_of);
  if (!error.traceback.empty()) append_call_chain(out, error.traceback);
  if (error.hint) {
    out += "\n  提示：";
    out += escape_controls(*error.hint);
  }
  out += '\n';
  return out;
}

std::optional<std::string> source_line_from_text(std::string_view text, uint32_t line) {
  const std::optional<std::string_view> found = nth_line(without_byte_order_mark(text), line);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

std::optional<std::string> source_line_from_file(std::string_view recorded_name, std::string_view running_file,
                                                 uint32_t line) {
  if (line == 0 || recorded_name.empty() || recorded_name != running_file) return std::nullopt;
  std::string path(running_file);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || !utf8::is_valid(text)) return std::nullopt;
  return source_line_from_text(text, line);
}

}  // namespace tovik
