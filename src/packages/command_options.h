// The option grammar of 安装, 发布 and 索引.
//
// Each argument after the command word is read left to right. One that
// begins with '-' and holds a '=' after its first character is an option
// name with an inline value; otherwise the whole argument is the name
// candidate. A known flag ignores an inline value. A known value option
// takes its inline value, else the next argument whatever it looks like;
// a later one replaces an earlier one. An unknown name beginning with '-'
// (a lone "-" included) is an error, any other argument is the one
// positional argument (an empty one included).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct OptionSpec {
  std::string_view name;
  bool takes_value;
};

struct ParsedOptions {
  std::map<std::string_view, std::string> values;
  std::set<std::string_view> flags;
  std::optional<std::string> positional;

  std::optional<std::string> value(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool flag(std::string_view name) const { return flags.contains(name); }
};

// The parsed arguments, or the misuse message ending in a line feed:
// "{} 需要一个值", "未知选项：{}" or "多余的参数：{}".
struct OptionParse {
  ParsedOptions options;
  std::optional<std::string> error;
};

OptionParse parse_command_options(std::span<const std::string> args, std::span<const OptionSpec> specs);

}  // namespace tovik
