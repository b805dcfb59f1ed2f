#include "stdlib/csv_format.h"

namespace tovik {

// The special characters are all ASCII, so scanning bytes of UTF-8 text is
// scanning its characters: no multi-byte sequence holds one of them.
std::vector<CsvRow> parse_csv_text(std::string_view text) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  const auto end_line = [&] {
    if (!field.empty() || !row.empty()) row.push_back(std::move(field));
    rows.push_back(std::move(row));
    field.clear();
    row.clear();
  };
  bool quoted = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
        continue;
      }
      // Copy the run up to the next quote at once.
      const size_t next = text.find('"', i);
      const size_t stop = next == std::string_view::npos ? n : next;
      field.append(text.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    switch (c) {
      case ',':
        row.push_back(std::move(field));
        field.clear();
        break;
      case '\r':
        if (i + 1 < n && text[i + 1] == '\n') ++i;
        end_line();
        break;
      case '\n':
        end_line();
        break;
      case '"':
        if (field.empty())
          quoted = true;
        else
          field += c;
        break;
      default: {
        size_t stop = i + 1;
        while (stop < n && text[stop] != ',' && text[stop] != '\r' && text[stop] != '\n' && text[stop] != '"') ++stop;
        field.append(text.substr(i, stop - i));
        i = stop - 1;
      }
    }
  }
  if (!field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

void append_csv_line(std::string& out, const std::vector<std::string>& fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += ',';
    first = false;
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      out += field;
      continue;
    }
    out += '"';
    for (const char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

}  // namespace tovik
