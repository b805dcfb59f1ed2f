#include "packages/package_name.h"

#include <string>

namespace tovik {

namespace {

// A C0 control, DEL, or the lead byte of a C1 control (U+0080..U+009F,
// written C2 80..C2 9F): a terminal may act on any of them.
bool control_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) return true;
  return c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
         static_cast<unsigned char>(s[i + 1]) >= 0x80;
}

bool holds_control(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (control_at(name, i)) return true;
  return false;
}

}  // namespace

OutcomeStatus check_package_name(std::string_view name) {
  if (!name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\", 2)) == name.npos &&
      !holds_control(name))
    return {};
  // The refused name is shown with its control characters escaped, so the
  // message cannot act on the terminal it is printed to.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == 0) {
      shown += "\\0";
    } else if (control_at(name, i)) {
      const unsigned code = c == 0xC2 ? static_cast<unsigned char>(name[++i]) : c;
      shown += "\\x";
      shown += kHex[code >> 4];
      shown += kHex[code & 15];
    } else {
      shown += name[i];
    }
  }
  return OutcomeStatus::failure("包名「" + shown +
                                "」不能用：包名必须是单独一个目录名，不能为空，不能是「.」或「..」，"
                                "也不能含「/」「\\」或空字符");
}

}  // namespace tovik
