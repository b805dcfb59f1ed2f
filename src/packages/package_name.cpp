#include "packages/package_name.h"

#include <string>

#include "packages/locations.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// A C0 control, DEL or a C1 control (U+0080..U+009F): a terminal may act on
// any of them.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What may not stand in a name: controls, and every invisible format
// character or separator. A name is typed and told apart from others, so
// the joiners a description may hold are refused in it too.
bool is_hidden_character(char32_t c) { return is_control(c) || is_format_or_separator(c); }

// The first hidden character of the name, or 0 (a NUL is caught earlier).
char32_t first_hidden_character(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const char32_t c = utf8::decode(name, i);
    if (is_hidden_character(c)) return c;
  }
  return 0;
}

// U+ and four hexadecimal digits, or as many more as the code point needs.
std::string code_point_text(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "U+";
  for (int d = c > 0xFFFFF ? 5 : c > 0xFFFF ? 4 : 3; d >= 0; --d) text += kHex[(c >> (4 * d)) & 15];
  return text;
}

// The text with each character `escaped` picks written as an escape: NUL
// as \0, others up to U+00FF as \xNN, then \uNNNN, or \UNNNNNNNN above
// U+FFFF, every digit of the code point shown. Bytes that are not UTF-8
// stay as they are (they decode as U+FFFD, which no caller picks), except
// an overlong form, which is escaped as the character it spells.
std::string escaped_text(std::string_view text, bool (*escaped)(char32_t)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = utf8::decode(text, i);
    if (!escaped(c)) {
      shown.append(text.substr(start, i - start));
    } else if (c == 0) {
      shown += "\\0";
    } else {
      const int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
      shown += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
      for (int d = digits - 1; d >= 0; --d) shown += kHex[(c >> (4 * d)) & 15];
    }
  }
  return shown;
}

}  // namespace

std::string shown_package_text(std::string_view text) {
  return escaped_text(text, is_display_control);
}

OutcomeStatus check_package_name(std::string_view name) {
  std::string reason;
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != name.npos) {
    reason = "包名必须是单独一个目录名，不能为空，不能是「.」或「..」，也不能含「/」「\\」或空字符";
  } else if (is_staging_name(name)) {
    reason = "以「" + std::string(kStagingPrefix) + "」开头的名字留给安装用的临时目录";
  } else if (const char32_t hidden = first_hidden_character(name); hidden != 0) {
    reason = is_control(hidden) ? "包名里不能有控制字符（" + code_point_text(hidden) + "）"
                                : "包名里不能有改变文字显示的格式字符或换行、分段符（" + code_point_text(hidden) + "）";
  } else {
    return {};
  }
  // Shown with every character it may not hold escaped, so that the one the
  // reason names can be found in it.
  return OutcomeStatus::failure("包名「" + escaped_text(name, is_hidden_character) + "」不能用：" + reason);
}

}  // namespace tovik
