// The option table of a command and the scan of its words against it.
//
// A command lists its options in one table: a name, another spelling of the
// whole word (or none), whether the option takes a value, and the message
// when the value is missing. scan_command_words reads the words left to
// right and hands every one back in order, as an option with its value or
// as a word that is no option; the command gives those their meaning (its
// positional argument, a script's argument, an error). A value option takes
// the next word whatever it looks like, or the rest of its own word after
// "name=" (never after the other spelling). Whether a flag may carry "=…"
// too, which it ignores, is the grammar's choice (InlineValues).
//
// The grammar of 安装, 发布 and 索引 (parse_command_options): a word that
// begins with '-' and holds a '=' after its first character is an option
// name with an inline value; otherwise the whole word is the name
// candidate. A known flag ignores an inline value. A known value option
// takes its inline value, else the next word; a later one replaces an
// earlier one. An unknown name beginning with '-' (a lone "-" included) is
// an error, any other word is the one positional argument (an empty one
// included).
#pragma once

#include <cstdint>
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
  bool takes_value = false;
  std::string_view alias = {};    // another spelling of the whole word, or empty
  std::string_view missing = {};  // when the value is missing; empty: "{name} 需要一个值"
};

// Where a value may follow the option's name after a '=' in the same word.
enum class InlineValues : uint8_t {
  ValueOptions,  // "name=value" of a value option only; a flag so written is no option
  AnyOption,     // any option; a flag ignores the value
};

// One word of the command line as the table reads it.
struct ScannedWord {
  const OptionSpec* option = nullptr;  // none for a word that is no option
  std::optional<std::string> value;    // a value option's; none when the words ran out first
  std::string_view word;               // the word itself (an option's first word)
};

std::vector<ScannedWord> scan_command_words(std::span<const std::string> words, std::span<const OptionSpec> specs,
                                            InlineValues inline_values);

// The message when an option's value is missing, without a line feed.
std::string missing_value_message(const OptionSpec& spec);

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
