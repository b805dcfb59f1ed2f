#include "packages/package_name.h"

#include <string>

namespace tovik {

OutcomeStatus check_package_name(std::string_view name) {
  if (!name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos)
    return {};
  std::string shown;
  for (char c : name) {
    if (c == '\0') shown += "\\0";
    else shown += c;
  }
  return OutcomeStatus::failure("包名「" + shown +
                                "」不能用：包名必须是单独一个目录名，不能为空，不能是「.」或「..」，"
                                "也不能含「/」「\\」或空字符");
}

}  // namespace tovik
