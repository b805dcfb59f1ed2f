#include "cli/run_options.h"

#include <string_view>

#include "support/float_parse.h"

namespace tovik {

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
    else if (w == "--lang-spec") o.lang_description = true;
    else if (w == "--load-bytecode") o.load_bytecode = true;
    else if (w == "--dump-bytecode") o.dump_bytecode = true;
    else if (w == "--no-cache") {
    } else if (w == "--timeout") {
      if (i + 1 >= words.size()) return bad_timeout();
      std::optional<double> secs = parse_float_text(words[++i]);
      if (!secs) return bad_timeout();
      o.timeout_secs = *secs;
    } else if (w.starts_with("--timeout=")) {
      std::optional<double> secs = parse_float_text(std::string_view(w).substr(10));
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
