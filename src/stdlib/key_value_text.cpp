/*
 * Splits configuration text into key and value pairs line by line, and turns one pair back into a
 * line that reads back the same. Both directions share one line reader: parsing classifies each
 * trimmed line with it and returns an error at the first bad one instead of the entries so far,
 * while writing builds a line, runs the reader over it and refuses the pair if either half comes
 * back changed.
 */
#include "stdlib/key_value_text.h"

#include "support/text/unicode.h"

namespace tovik {

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// The text between double quotes: as written, but for \", a double quote.
std::string unescape_double_quoted(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    // Steps onto the quote so that only it is copied; a backslash before anything else, or at the
    // very end, is kept.
    if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    out += inner[i];
  }
  return out;
}

// The value of an entry from the trimmed text after the separator. The
// quotes are ASCII, so the first and last characters are single bytes.
std::string read_value(std::string_view rest) {
  // The length check keeps a lone quote from serving as both its own opening and closing mark.
  if (rest.size() >= 2 && is_quote(rest.front()) && rest.back() == rest.front()) {
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    return rest.front() == '"' ? unescape_double_quoted(inner) : std::string(inner);
  }
  // The quote still open, or 0. With a "b#c" # d the first # is inside quotes, so the value is a
  // "b#c"; a quote never closed keeps every later # too.
  char open = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (open != 0) {
      if (c == open) open = 0;
    } else if (is_quote(c)) {
      open = c;
    } else if (c == '#') {
      return std::string(trim_white_space(rest.substr(0, i)));
    }
  }
  return std::string(rest);
}

enum class LineRead { Skip, Entry, NoSeparator, EmptyKey };

LineRead read_line(std::string_view trimmed, std::string_view separator, KeyValueEntry& entry) {
  if (trimmed.empty() || trimmed.front() == '#') return LineRead::Skip;
  // The first match splits, so with "=" the line a=b=c gives key a and value b=c.
  const size_t at = trimmed.find(separator);
  if (at == std::string_view::npos) return LineRead::NoSeparator;
  const std::string_view key = trim_white_space(trimmed.substr(0, at));
  if (key.empty()) return LineRead::EmptyKey;
  entry.key = std::string(key);
  entry.value = read_value(trim_white_space(trimmed.substr(at + separator.size())));
  return LineRead::Entry;
}

}  // namespace

Expected<std::vector<KeyValueEntry>, KeyValueLineError> parse_key_value_text(std::string_view text,
                                                                            std::string_view separator) {
  std::vector<KeyValueEntry> entries;
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view trimmed = trim_white_space(text.substr(start, end - start));
    // After a last line without a line feed this passes the end of the text, which ends the loop.
    start = end + 1;
    ++number;
    KeyValueEntry entry;
    switch (read_line(trimmed, separator, entry)) {
      case LineRead::Skip: break;
      case LineRead::Entry: entries.push_back(std::move(entry)); break;
      case LineRead::NoSeparator:
        return KeyValueLineError{KeyValueLineError::Kind::NoSeparator, number, std::string(trimmed)};
      case LineRead::EmptyKey:
        return KeyValueLineError{KeyValueLineError::Kind::EmptyKey, number, std::string(trimmed)};
    }
  }
  return entries;
}

std::string_view key_value_read_separator(std::string_view written) { return trim_white_space(written); }

std::string key_value_written_value(std::string_view value) {
  const bool plain = value.find('#') == std::string_view::npos && trim_white_space(value) == value &&
                     (value.empty() || !is_quote(value.front()));
  if (plain) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

Expected<std::string, KeyValueFault> key_value_line(std::string_view key, std::string_view value,
                                                    std::string_view separator) {
  // Checked here because read_line knows nothing of line ends: a\nb would pass the read-back
  // below, yet be split in a file.
  if (key.find('\n') != std::string_view::npos) return KeyValueFault::Key;
  if (value.find('\n') != std::string_view::npos) return KeyValueFault::Value;
  std::string line(key);
  line += separator;
  line += key_value_written_value(value);
  // Whether the key reads back, and where the reader will split the line,
  // is settled by reading the line back; so is the value, to be sure.
  KeyValueEntry entry;
  // Key a=b with "=" comes back as a, and #a is skipped as a comment; both are the key's fault.
  if (read_line(trim_white_space(line), key_value_read_separator(separator), entry) != LineRead::Entry ||
      entry.key != key)
    return KeyValueFault::Key;
  if (entry.value != value) return KeyValueFault::Value;
  return line;
}

}  // namespace tovik
