#include "cli/run_options.h"

#include <array>
#include <iterator>
#include <string_view>

#include "support/options/command_options.h"
#include "support/text/float_parse.h"

namespace tovik {

namespace {

// The flags and what each sets.
struct RunFlag {
  std::string_view name;
  std::string_view alias;
  bool RunOptions::*field;
};
constexpr RunFlag kRunFlags[] = {
    {"--repl", "-i", &RunOptions::repl},
    {"--version", "-v", &RunOptions::version},
    {"--ast", "", &RunOptions::ast},
    {"--stdin", "", &RunOptions::read_stdin},
    {"--sandbox", "", &RunOptions::sandbox},
    {"--json-result", "", &RunOptions::json_result},
    {"--json-errors", "", &RunOptions::json_errors},
    {"--ai-card", "", &RunOptions::ai_card},
    {"--lang-spec", "", &RunOptions::lang_description},
    {"--load-bytecode", "", &RunOptions::load_bytecode},
    {"--dump-bytecode", "", &RunOptions::dump_bytecode},
};

constexpr std::string_view kTimeout = "--timeout";

// The option table: the flags above, then --no-cache (accepted and
// ignored), the time limit and --format (its value is ignored, and must not
// become the script path).
constexpr auto kRunOptions = [] {
  std::array<OptionSpec, std::size(kRunFlags) + 3> specs{};
  size_t k = 0;
  for (const RunFlag& flag : kRunFlags) specs[k++] = {flag.name, false, flag.alias, {}};
  specs[k++] = {"--no-cache", false, {}, {}};
  specs[k++] = {kTimeout, true, {}, "--timeout 需要一个数字"};
  specs[k++] = {"--format", true, {}, {}};
  return specs;
}();

// The scan of run_words_ask_for_a_document over words of any kind.
template <class Word>
bool words_ask_for_a_document(std::span<const Word> words) noexcept {
  bool document = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word(words[i]);
    std::optional<std::string_view> timeout;
    if (word == kTimeout) {
      if (i + 1 == words.size()) return false;  // the value is missing
      timeout = std::string_view(words[++i]);
    } else if (word.starts_with(kTimeout) && word.size() > kTimeout.size() && word[kTimeout.size()] == '=') {
      timeout = word.substr(kTimeout.size() + 1);
    } else if (word == "--format") {
      ++i;  // its value, whatever it looks like
    } else if (word == "--sandbox" || word == "--json-result") {
      document = true;
    }
    if (timeout && !parse_float_text(*timeout)) return false;
  }
  return document;
}

}  // namespace

bool run_words_ask_for_a_document(std::span<const std::string> words) noexcept {
  return words_ask_for_a_document(words);
}

bool run_words_ask_for_a_document(std::span<char* const> words) noexcept { return words_ask_for_a_document(words); }

RunOptionScan scan_run_options(std::span<const std::string> words) {
  RunOptionScan scan;
  RunOptions& o = scan.options;
  for (const ScannedWord& w : scan_command_words(words, kRunOptions, InlineValues::ValueOptions)) {
    if (!w.option) {
      // A word that begins with "-" and is no option, and every word after
      // the script path, is the script's own.
      if (w.word.size() > 1 && w.word[0] == '-') {
        o.script_args.emplace_back(w.word);
      } else if (!o.file_path) {
        o.file_path = std::string(w.word);
      } else {
        o.script_args.emplace_back(w.word);
      }
    } else if (w.option->name == kTimeout) {
      std::optional<double> secs = w.value ? parse_float_text(*w.value) : std::nullopt;
      if (!secs) {
        scan.error = missing_value_message(*w.option);
        return scan;
      }
      o.timeout_secs = *secs;
    } else {
      for (const RunFlag& flag : kRunFlags)
        if (w.option->name == flag.name) o.*flag.field = true;
    }
  }
  return scan;
}

}  // namespace tovik
