#include "packages/package_name.h"

#include <string>

#include "packages/locations.h"
#include "support/text/code_point_escapes.h"
#include "support/text/hex_digits.h"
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
  std::string text = "U+";
  for (int d = c > 0xFFFFF ? 5 : c > 0xFFFF ? 4 : 3; d >= 0; --d) text += kUpperHexDigits[(c >> (4 * d)) & 15];
  return text;
}

// NUL as \0, others up to U+00FF as \xNN, then \uNNNN, or \UNNNNNNNN above
// U+FFFF.
constexpr CodePointEscapeForm kPackageTextEscapes{.byte_escapes_below = 0x100, .nul_as_zero = true};

}  // namespace

std::string shown_package_text(std::string_view text) {
  return escaped_text(text, is_display_control, kPackageTextEscapes);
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
  return OutcomeStatus::failure("包名「" + escaped_text(name, is_hidden_character, kPackageTextEscapes) + "」不能用：" + reason);
}

}  // namespace tovik
