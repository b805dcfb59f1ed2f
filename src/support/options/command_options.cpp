/*
 * Reads a command's words against its option table in two stages. The scan pairs words with table
 * entries and values and reports no misuse itself; the parse turns that list into flags, values
 * and one positional, and stops at the first misuse. Scanned words point into the caller's words
 * and table, and parsed options keep views of the table's names, so these must outlive them.
 */
#include "support/options/command_options.h"

namespace tovik {

std::vector<ScannedWord> scan_command_words(std::span<const std::string> words, std::span<const OptionSpec> specs,
                                            InlineValues inline_values) {
  std::vector<ScannedWord> out;
  out.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    ScannedWord& scanned = out.emplace_back();
    const std::string_view word = words[i];
    scanned.word = word;
    for (const OptionSpec& spec : specs) {
      if (word == spec.name || (!spec.alias.empty() && word == spec.alias)) {
        scanned.option = &spec;
        break;
      }
    }
    std::optional<std::string_view> inline_value;
    // Only a word that matched no entry whole is split, and at its first '=': "--out=a=b" gives
    // the value "a=b".
    if (!scanned.option && word.starts_with('-')) {
      if (const size_t eq = word.find('=', 1); eq != std::string_view::npos) {
        const std::string_view name = word.substr(0, eq);
        for (const OptionSpec& spec : specs) {
          if (name == spec.name && (spec.takes_value || inline_values == InlineValues::AnyOption)) {
            scanned.option = &spec;
            inline_value = word.substr(eq + 1);
            break;
          }
        }
      }
    }
    if (!scanned.option || !scanned.option->takes_value) continue;
    if (inline_value) {
      scanned.value = std::string(*inline_value);
    } else if (i + 1 < words.size()) {
      // Stepping over the value here keeps it from being scanned as an option itself.
      scanned.value = words[++i];
    }
  }
  return out;
}

std::string missing_value_message(const OptionSpec& spec) {
  if (!spec.missing.empty()) return std::string(spec.missing);
  return std::string(spec.name) + " 需要一个值";
}

OptionParse parse_command_options(std::span<const std::string> args, std::span<const OptionSpec> specs) {
  OptionParse r;
  for (const ScannedWord& w : scan_command_words(args, specs, InlineValues::AnyOption)) {
    if (w.option && !w.option->takes_value) {
      r.options.flags.insert(w.option->name);
    } else if (w.option) {
      // Only an absent value is misuse: "--out=" carries an empty one and passes.
      if (!w.value) {
        r.error = missing_value_message(*w.option) + "\n";
        return r;
      }
      r.options.values[w.option->name] = *w.value;
    } else if (w.word.starts_with('-')) {
      r.error = "未知选项：" + std::string(w.word) + "\n";
      return r;
    } else if (r.options.positional) {
      r.error = "多余的参数：" + std::string(w.word) + "\n";
      return r;
    } else {
      r.options.positional = std::string(w.word);
    }
  }
  return r;
}

}  // namespace tovik
