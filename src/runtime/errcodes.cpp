/*
 * Turns the constant error-code tables into title and explanation lookups, the text of the 错误
 * command and a JSON dump. The command trims its word first: an empty one gives the overview
 * grouped by section, and any other is normalized to a full code and searched for in the table. A
 * hit is laid out as a details page on the output side, while a miss fills only the error side and
 * sets status 2. Nothing here changes shared state, and the lookups hand back views or pointers
 * into the tables rather than copies.
 */
#include "runtime/errcodes.h"

#include "support/dump_json.h"
#include "support/utf8.h"

namespace tovik {

namespace {

// White space at the ends of the word, the full-width space of Chinese input
// methods included.
bool is_space_char(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result is a view into the caller's bytes, so it must not outlive them.
std::string_view trim_spaces(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t pos = begin;
    if (!is_space_char(utf8::decode(s, pos))) break;
    begin = pos;
  }
  s.remove_prefix(begin);
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;  // step back to the lead byte of the last character
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    char32_t c = utf8::decode(s, pos);
    // The decoded character must end exactly at `end`; a malformed tail fails that test and stays
    // in the text. A full-width space (E3 80 80) steps back two bytes to E3, decodes to `end` and
    // is cut whole.
    if (pos != end || !is_space_char(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

// True for an empty text too, so the caller checks the length first.
bool is_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string overview_text() {
  std::string out = "青简错误码总览（" + std::to_string(kErrorCodes.size()) + " 个）\n\n";
  for (const ErrorSection& section : kErrorSections) {
    // The heading waits for the first matching code, so a section without codes leaves no trace.
    bool any = false;
    for (const ErrorCodeEntry& entry : kErrorCodes) {
      if (!entry.code.starts_with(section.prefix)) continue;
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
      out += entry.code;
      out += "  ";
      out += entry.title;
      out += "\n";
    }
    if (any) out += "\n";
  }
  out += "看某个码的详情：tovik 错误 E0301\n";
  out += "（报错里给的那串 `E0301` 就是可以直接贴进来的码）\n";
  return out;
}

std::string details_text(const ErrorCodeEntry& entry, const ErrorCodeInfo& info) {
  std::string out;
  out += entry.code;
  out += "  ";
  out += entry.title;
  out += "\n\n什么意思\n  ";
  out += info.what;
  out += "\n\n常见成因\n";
  // `why()` stops at `cause_count`, which keeps unused cause slots from printing as blank bullets.
  for (std::string_view cause : info.why()) {
    out += "  · ";
    out += cause;
    out += "\n";
  }
  out += "\n怎么改\n  ";
  out += info.fix;
  out += "\n";
  return out;
}

}  // namespace

std::optional<std::string_view> error_title_for_code(std::string_view code) {
  for (const ErrorCodeEntry& entry : kErrorCodes)
    if (entry.code == code) return entry.title;
  return std::nullopt;
}

const ErrorCodeInfo* error_code_info(std::string_view code) {
  for (const ErrorCodeInfo& info : kErrorCodeInfo)
    if (info.code == code) return &info;
  return nullptr;
}

std::string normalize_error_code_word(std::string_view word) {
  // Upper-casing touches ASCII letters only: every code is ASCII, and other
  // text only comes back in the "no such code" message.
  std::string code(trim_spaces(word));
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Runs after upper-casing, or "e301" would become "Ee301", and before padding, whose lengths
  // count the "E".
  if (!code.starts_with('E')) code.insert(0, 1, 'E');
  // Zeros go in right after the "E" up to five characters: "301" is "E301" here, size 4, and gains
  // one zero; "7" becomes "E0007". A lone "E" or a word with other characters, such as "EABC", is
  // left alone.
  if (code.size() >= 2 && code.size() <= 4 && is_ascii_digits(std::string_view(code).substr(1)))
    code.insert(1, 5 - code.size(), '0');
  return code;
}

ErrcodeCommandOutput run_errcode_command(std::string_view word) {
  ErrcodeCommandOutput result;
  // Tested before normalizing, which would turn an empty word into "E" and report an unknown code.
  if (trim_spaces(word).empty()) {
    result.out = overview_text();
    return result;
  }
  std::string code = normalize_error_code_word(word);
  for (size_t i = 0; i < kErrorCodes.size(); ++i) {
    if (kErrorCodes[i].code != code) continue;
    // kErrorCodeInfo has the same rows in the same order (checked in errcodes.h).
    result.out = details_text(kErrorCodes[i], kErrorCodeInfo[i]);
    return result;
  }
  // Quotes the normalized code, not the word as typed: "999" is reported as "E0999".
  result.err = "没有错误码「" + code + "」—— 跑 `tovik 错误` 看全部 " + std::to_string(kErrorCodes.size()) + " 个。\n";
  result.status = 2;
  return result;
}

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
  for (size_t i = 0; i < kErrorCodes.size(); ++i) {
    if (i) out += ',';
    out += '[';
    append_dump_json_string(out, kErrorCodes[i].code);
    out += ',';
    append_dump_json_string(out, kErrorCodes[i].title);
    out += ']';
  }
  out += "],\"info\":[";
  // Each row is a pair of the code and an object, unlike the flat arrays of the sections and codes
  // above.
  for (size_t i = 0; i < kErrorCodeInfo.size(); ++i) {
    const ErrorCodeInfo& info = kErrorCodeInfo[i];
    if (i) out += ',';
    out += '[';
    append_dump_json_string(out, info.code);
    out += ",{\"what\":";
    append_dump_json_string(out, info.what);
    out += ",\"why\":[";
    for (size_t j = 0; j < info.cause_count; ++j) {
      if (j) out += ',';
      append_dump_json_string(out, info.causes[j]);
    }
    out += "],\"fix\":";
    append_dump_json_string(out, info.fix);
    out += "}]";
  }
  out += "]}";
  return out;
}

}  // namespace tovik
