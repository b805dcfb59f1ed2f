#include "stdlib/csv_format.h"

namespace tovik {

// The special characters are all ASCII, so scanning bytes of UTF-8 text is
// scanning its characters: no multi-byte sequence holds one of them.
void for_each_csv_row(std::string_view text, const std::function<void(std::span<const std::string>)>& take_row) {
  // The fields of the row being read, fields[done] the one being read now.
  // They are kept from row to row, so a field reuses the room of the one
  // before it in its column.
  std::vector<std::string> fields(1);
  size_t done = 0;
  const auto next_field = [&] {
    if (fields.size() == ++done) fields.emplace_back();
    fields[done].clear();
  };
  const auto end_line = [&] {
    const size_t count = !fields[done].empty() || done > 0 ? done + 1 : 0;
    take_row(std::span<const std::string>(fields.data(), count));
    done = 0;
    fields[0].clear();
  };
  bool quoted = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    std::string& field = fields[done];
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
      case ',': next_field(); break;
      case '\r':
        if (i + 1 < n && text[i + 1] == '\n') ++i;
        end_line();
        break;
      case '\n': end_line(); break;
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
  if (!fields[done].empty() || done > 0) end_line();
}

std::vector<CsvRow> parse_csv_text(std::string_view text) {
  std::vector<CsvRow> rows;
  for_each_csv_row(text, [&](std::span<const std::string> fields) { rows.emplace_back(fields.begin(), fields.end()); });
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
