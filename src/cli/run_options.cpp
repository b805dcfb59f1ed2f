#include "cli/run_options.h"

#include <cstdlib>
#include <string_view>

namespace tovik {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_float_word(std::string_view word) {
  std::string_view body = word;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity") ||
      equals_ignoring_ascii_case(body, "nan")) {
    // strtod reads these spellings too; checking them here keeps forms like
    // "nan(1)" out.
  } else {
    size_t i = 0, digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
      ++i;
      while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
      size_t exp_digits = 0;
      while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
      if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
  }
  std::string text(word);
  return std::strtod(text.c_str(), nullptr);
}

RunOptionScan scan_run_options(std::span<const std::string> words) {
  RunOptionScan scan;
  RunOptions& o = scan.options;
  auto bad_timeout = [&scan]() -> RunOptionScan& {
    scan.error = "--timeout 需要一个数字";
    return scan;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-i" || w == "--repl") o.repl = true;
    else if (w == "-v" || w == "--version") o.version = true;
    else if (w == "--ast") o.ast = true;
    else if (w == "--stdin") o.read_stdin = true;
    else if (w == "--sandbox") o.sandbox = true;
    else if (w == "--json-result") o.json_result = true;
    else if (w == "--json-errors") o.json_errors = true;
    else if (w == "--ai-card") o.ai_card = true;
    else if (w == "--lang-spec") o.lang_spec = true;
    else if (w == "--load-bytecode") o.load_bytecode = true;
    else if (w == "--dump-bytecode") o.dump_bytecode = true;
    else if (w == "--no-cache") {
    } else if (w == "--timeout") {
      if (i + 1 >= words.size()) return bad_timeout();
      std::optional<double> secs = parse_float_word(words[++i]);
      if (!secs) return bad_timeout();
      o.timeout_secs = *secs;
    } else if (w.starts_with("--timeout=")) {
      std::optional<double> secs = parse_float_word(std::string_view(w).substr(10));
      if (!secs) return bad_timeout();
      o.timeout_secs = *secs;
    } else if (w == "--format") {
      ++i;  // its value is ignored, and must not become the script path
    } else if (w.starts_with("--format=")) {
    } else if (w.size() > 1 && w[0] == '-') {
      o.script_args.push_back(w);
    } else if (!o.file_path) {
      o.file_path = w;
    } else {
      o.script_args.push_back(w);
    }
  }
  return scan;
}

}  // namespace tovik
