#include "support/text/line_ends.h"

#include <algorithm>

namespace tovik {

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = line_end_length(text, i);
    if (end == 0) {
      out += text[i];
      continue;
    }
    out += '\n';
    i += end - 1;
  }
  return out;
}

namespace {

constexpr size_t kStretch = 64;

// The line ends whose last byte lies among the kStretch bytes at p: every LF,
// and every CR that no LF follows. The byte after the stretch is read too,
// so it must exist.
int64_t stretch_line_ends(const unsigned char* p) noexcept {
  unsigned count = 0;
  for (size_t k = 0; k < kStretch; ++k) count += (p[k] == '\n') + ((p[k] == '\r') & (p[k + 1] != '\n'));
  return count;
}

}  // namespace

int64_t count_line_ends(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  int64_t count = 0;
  size_t at = 0;
  for (; text.size() - at > kStretch; at += kStretch) count += stretch_line_ends(bytes + at);
  for (; at < text.size(); ++at) count += text[at] == '\n' || (text[at] == '\r' && line_end_length(text, at) == 1);
  return count;
}

size_t skip_line_ends(std::string_view text, size_t from, int64_t& count) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = std::min(from, text.size());
  // Stretches that end before the line sought are passed over whole. A CR
  // LF pair across a stretch's end counts in the next one, at its LF.
  while (count > 0 && text.size() - at > kStretch) {
    const int64_t ends = stretch_line_ends(bytes + at);
    if (ends >= count) break;
    count -= ends;
    at += kStretch;
  }
  while (count > 0 && at < text.size()) {
    const size_t end = line_end_length(text, at);
    at += end ? end : 1;
    count -= end ? 1 : 0;
  }
  if (count <= 0) return at;
  // The text ended first: back to the start of its last line.
  return std::max(from, last_line_start(text));
}

size_t last_line_start(std::string_view text) noexcept {
  const size_t last_end = text.find_last_of("\r\n");
  return last_end == std::string_view::npos ? 0 : last_end + 1;
}

TextLine line_at(std::string_view text, size_t start) noexcept {
  size_t end = start;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  return {text.substr(start, end - start), start, end + line_end_length(text, end)};
}

size_t line_count(std::string_view text) noexcept {
  const bool open_last = !text.empty() && text.back() != '\n' && text.back() != '\r';
  return static_cast<size_t>(count_line_ends(text)) + (open_last ? 1 : 0);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(line_count(text));
  for (const TextLine& line : lines_of(text)) lines.push_back(line.text);
  return lines;
}

std::optional<std::string_view> nth_line(std::string_view text, uint64_t number) noexcept {
  if (number == 0 || number - 1 > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  int64_t missing = static_cast<int64_t>(number - 1);
  const size_t start = skip_line_ends(text, 0, missing);
  if (missing > 0 || start >= text.size()) return std::nullopt;  // past the last line, or the empty piece after it
  return line_at(text, start).text;
}

}  // namespace tovik
