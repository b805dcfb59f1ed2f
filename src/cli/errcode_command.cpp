/*
 * Renders the error tables as three texts: a listing by section, the details of one code, and a
 * JSON dump. A query word is normalized, then looked up; a blank word gives the listing instead.
 * Each path leaves out rows that are not in_catalogue, so such a code is answered as unknown even
 * though the table has it. Nothing is printed here: the functions return their text, with the
 * command's error text and status in separate fields.
 */
#include "cli/errcode_command.h"

#include "contract/error_catalog.h"
#include "support/json/dump_json.h"
#include "support/text/unicode.h"

namespace tovik {

namespace {

// True for an empty string too; the caller's length check rules that case out.
bool is_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string overview_text() {
  std::string out = "青简错误码总览（" + std::to_string(kCatalogueCodeCount) + " 个）\n\n";
  for (const ErrorSection& section : kErrorSections) {
    bool any = false;
    for (const ErrorRow& row : kErrorRows) {
      if (!row.in_catalogue() || !row.code.starts_with(section.prefix)) continue;
      // The heading waits for the first matching row, so a section without catalogue rows leaves
      // neither a heading nor a blank line. A row is matched by its code's prefix alone, and one
      // that fits no section is not listed.
      if (!any) {
        out += "【";
        out += section.prefix;
        out += "xx · ";
        out += section.name;
        out += "】";
        out += section.description;
        out += "\n";
        any = true;
      }
      out += "  ";
      out += row.code;
      out += "  ";
      out += row.title;
      out += "\n";
    }
    if (any) out += "\n";
  }
  out += "看某个码的详情：tovik 错误 E0301\n";
  out += "（报错里给的那串 `E0301` 就是可以直接贴进来的码）\n";
  return out;
}

std::string details_text(const ErrorRow& row) {
  std::string out;
  out += row.code;
  out += "  ";
  out += row.title;
  out += "\n\n什么意思\n  ";
  out += row.what;
  out += "\n\n常见成因\n";
  for (std::string_view cause : row.why()) {
    out += "  · ";
    out += cause;
    out += "\n";
  }
  out += "\n怎么改\n  ";
  out += row.fix;
  out += "\n";
  return out;
}

// The rows of the catalogue in order, separated by commas, each appended by
// `write`.
template <class Write>
void append_catalogue_rows(std::string& out, Write write) {
  // A flag rather than the row's index decides on the comma, because skipped rows would otherwise
  // leave a stray one at the front.
  bool first = true;
  for (const ErrorRow& row : kErrorRows) {
    if (!row.in_catalogue()) continue;
    if (!first) out += ',';
    first = false;
    write(row);
  }
}

}  // namespace

std::string normalize_error_code_word(std::string_view word) {
  // Upper-casing touches ASCII letters only: every code is ASCII, and other
  // text only comes back in the "no such code" message.
  std::string code(trim_white_space(word));
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Tested after the upper-casing, so "e301" does not get a second E.
  if (!code.starts_with('E')) code.insert(0, 1, 'E');
  // One to three digits after the E are padded to four: "7" becomes "E7", then three zeros make
  // "E0007"; "E301" gets one and becomes "E0301". The upper bound on the size also keeps 5 - size
  // from wrapping below zero. Longer or non-digit words stay as they are and fail the lookup.
  if (code.size() >= 2 && code.size() <= 4 && is_ascii_digits(std::string_view(code).substr(1)))
    code.insert(1, 5 - code.size(), '0');
  return code;
}

ErrcodeCommandOutput run_errcode_command(std::string_view word) {
  ErrcodeCommandOutput result;
  if (trim_white_space(word).empty()) {
    result.out = overview_text();
    return result;
  }
  const std::string code = normalize_error_code_word(word);
  const ErrorRow* row = find_error_row(code);
  if (row && row->in_catalogue()) {
    result.out = details_text(*row);
    return result;
  }
  // Quotes the normalized code, so a user who typed "999" sees "E0999", the form that was looked
  // up.
  result.err = "没有错误码「" + code + "」—— 跑 `tovik 错误` 看全部 " + std::to_string(kCatalogueCodeCount) + " 个。\n";
  result.status = 2;
  return result;
}

// Writes the JSON by hand: the loops place brackets and commas, and table text goes through
// append_dump_json_string. "codes" and "info" use the same row filter and order, so entry n of one
// describes the same code as entry n of the other.
std::string dump_errcodes_json() {
  std::string out = "{\"sections\":[";
  for (size_t i = 0; i < kErrorSections.size(); ++i) {
    if (i) out += ',';
    out += '[';
    append_dump_json_string(out, kErrorSections[i].prefix);
    out += ',';
    append_dump_json_string(out, kErrorSections[i].name);
    out += ',';
    append_dump_json_string(out, kErrorSections[i].description);
    out += ']';
  }
  out += "],\"codes\":[";
  append_catalogue_rows(out, [&out](const ErrorRow& row) {
    out += '[';
    append_dump_json_string(out, row.code);
    out += ',';
    append_dump_json_string(out, row.title);
    out += ']';
  });
  out += "],\"info\":[";
  append_catalogue_rows(out, [&out](const ErrorRow& row) {
    out += '[';
    append_dump_json_string(out, row.code);
    out += ",{\"what\":";
    append_dump_json_string(out, row.what);
    out += ",\"why\":[";
    // Goes by index because the comma depends on the position; a row without causes gives an empty
    // array.
    for (size_t j = 0; j < row.causes.count; ++j) {
      if (j) out += ',';
      append_dump_json_string(out, row.causes.items[j]);
    }
    out += "],\"fix\":";
    append_dump_json_string(out, row.fix);
    out += "}]";
  });
  out += "]}";
  return out;
}

}  // namespace tovik
