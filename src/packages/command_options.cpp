/*
 * Walks the arguments once, matching each against the caller's specs and filling the flags, values
 * and positional; the first misuse ends the walk with its message.
 */
#include "packages/command_options.h"

namespace tovik {

OptionParse parse_command_options(std::span<const std::string> args, std::span<const OptionSpec> specs) {
  OptionParse r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (arg.starts_with('-')) {
      // The first later '=' splits: "--out=a=b" gives the value "a=b", and "--out=" an empty
      // value, not a missing one.
      if (const size_t eq = arg.find('=', 1); eq != std::string::npos) {
        name = std::string_view(arg).substr(0, eq);
        inline_value = std::string_view(arg).substr(eq + 1);
      }
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (s.name == name) spec = &s;
    if (spec && !spec->takes_value) {
      // The key views the spec's own text, which must therefore outlive the result.
      r.options.flags.insert(spec->name);
    } else if (spec) {
      if (inline_value) {
        r.options.values[spec->name] = std::string(*inline_value);
      } else if (i + 1 < args.size()) {
        r.options.values[spec->name] = args[++i];
      } else {
        r.error = std::string(spec->name) + " 需要一个值\n";
        return r;
      }
    } else if (arg.starts_with('-')) {
      r.error = "未知选项：" + arg + "\n";
      return r;
    } else if (r.options.positional) {
      r.error = "多余的参数：" + arg + "\n";
      return r;
    } else {
      r.options.positional = arg;
    }
  }
  return r;
}

}  // namespace tovik
