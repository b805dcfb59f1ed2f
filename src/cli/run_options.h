// The options of the default command (running a script): one scan over the
// words, each looked at once from the first, options recognised before and
// after the script path alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovik {

inline constexpr double kDefaultRunTimeoutSecs = 5.0;

struct RunOptions {
  std::optional<std::string> file_path;  // the first positional word
  double timeout_secs = kDefaultRunTimeoutSecs;
  std::vector<std::string> script_args;  // words handed to the script
  bool repl = false;  // -i / --repl; the REPL starts only when there is nothing to run
  bool ast = false;
  bool json_errors = false;
  bool ai_card = false;
  bool lang_description = false;
  bool sandbox = false;
  bool json_result = false;
  bool read_stdin = false;  // --stdin
  bool load_bytecode = false;  // the input itself is a bytecode document
  bool dump_bytecode = false;
  bool version = false;
};

// The options, or the message of a refused scan ("--timeout 需要一个数字"
// when the time limit is missing or not a number).
struct RunOptionScan {
  RunOptions options;
  std::optional<std::string> error;
};
RunOptionScan scan_run_options(std::span<const std::string> words);

// Whether the words run a script whose outcome is one document (a run with
// --json-result or --sandbox) as scan_run_options reads them, a scan it
// refuses asking for none; read without allocating, for the report of a
// command line that found no memory left.
bool run_words_ask_for_a_document(std::span<const std::string> words) noexcept;
bool run_words_ask_for_a_document(std::span<char* const> words) noexcept;

}  // namespace tovik
