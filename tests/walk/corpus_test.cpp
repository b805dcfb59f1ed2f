// Every script of the tests and the examples runs three times: as the
// runner runs it on the virtual machine, as `--walk` runs its tree on the
// walker, and as `调试 --不停在入口` runs it under the debugger with nothing
// to stop at. Standard output, standard error (the report included) and
// the exit status must be the same, except for the differences listed
// below, each of which must still show. (The benchmark programs run too
// long for a test: `bench/run.py --engines` compares them the same three
// ways.)
//
// Scripts that do not parse have no tree to walk; cases that run in a mode
// the walker has no counterpart for (--ast, --json-errors, timed runs ...)
// are left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "debug/debug_launch.h"
#include "frontend/ast/ast_json.h"
#include "no_commands.h"
#include "pipeline/script.h"
#include "runtime/report.h"
#include "script_run.h"
#include "support/json/json_out.h"
#include "support/text/line_ends.h"
#include "vm/engine.h"
#include "walk/walker.h"

namespace tovik {
namespace {

using test::NoCommands;

namespace fs = std::filesystem;

// TOVIK_TEST_DATA is tests/walk/data, which need not exist: go up by name.
const fs::path kRoot = fs::path(TOVIK_TEST_DATA).parent_path().parent_path().parent_path();

// Differences the walker's own rules make, by script file name.
const std::map<std::string, std::string> kExpectedDifferences = {
    // A class whose base is bound nowhere: the walker's error tells what
    // 继承 wants in a hint, the machine's gives none.
    {"compiler_golden.tvk", "hint of an unknown base class"},
};

struct Outcome {
  std::string out, err;
  int status = 0;
  bool operator==(const Outcome&) const = default;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Outcome run_on_machine(const std::string& text, const std::string& document, const std::string& label) {
  Outcome o;
  VmLoad loaded = load_bytecode_json(document);
  if (!loaded.ok()) {
    ADD_FAILURE() << loaded.error;
    return o;
  }
  Status st = run_main_code(*loaded.vm);
  o.out = loaded.vm->out_text;
  o.err = loaded.vm->err_text;
  if (!st.ok()) {
    o.err += render_error_report(st.error(), label, [&text](uint32_t n) { return source_line_from_text(text, n); });
    o.status = 1;
  }
  return o;
}

Outcome run_on_walker(const AstNode& program, const std::string& label) {
  const std::string tree = ast_tree_document(program);
  AstRunResult r = run_ast_json(tree, label);
  return Outcome{r.out, r.err, r.ok ? 0 : 1};
}

class Collecting final : public OutputSink {
 public:
  explicit Collecting(Outcome& into) : into_(into) {}
  void write(std::string_view text, bool error_stream) override { (error_stream ? into_.err : into_.out) += text; }

 private:
  Outcome& into_;
};

Outcome run_under_debugger(const AstNode& program, const std::string& text, const std::string& label) {
  Outcome o;
  const std::vector<std::string> lines = debug_source_lines(text);
  DebugLaunch launch = launch_debug_session(ast_node_to_json(program),
                                            {label, lines, {}, false, false, nullptr, std::make_unique<Collecting>(o)});
  Status st = run_debug_session(*launch.walker, launch.program, launch.session, std::make_unique<NoCommands>());
  if (!st.ok()) {
    o.err += render_error_report(st.error(), label, [&text](uint32_t n) { return source_line_from_text(text, n); });
    o.status = 1;
  }
  return o;
}

// Modes of the runner that run nothing the walker could run too.
bool runs_in_another_mode(const fs::path& script) {
  fs::path args = script;
  args.replace_extension(".args");
  if (!fs::exists(args)) return false;
  std::istringstream words(read_file(args));
  std::string w;
  while (std::getline(words, w)) {
    for (const char* mode : {"--ast", "--dump-bytecode", "--json-errors", "--sandbox", "--json-result",
                             "--load-bytecode", "--stdin"})
      if (w == mode) return true;
  }
  return false;
}

std::vector<fs::path> corpus() {
  std::vector<fs::path> scripts;
  for (const char* folder : {"tests", "examples"}) {
    for (const auto& e : fs::recursive_directory_iterator(kRoot / folder)) {
      if (e.is_regular_file() && e.path().extension() == ".tvk" && !runs_in_another_mode(e.path()))
        scripts.push_back(fs::canonical(e.path()));
    }
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

TEST(WalkCorpus, EveryScriptRunsAlikeOnTheMachineTheWalkerAndTheDebugger) {
  size_t compared = 0;
  std::map<std::string, std::string> unseen = kExpectedDifferences;
  for (const fs::path& script : corpus()) {
    const std::string label = script.string();
    const std::string text = normalize_line_ends(read_file(script));
    Result<CompiledScript> compiled = compile_script(text, label);
    if (!compiled.ok()) continue;
    fs::path stdin_file = script;
    stdin_file.replace_extension(".stdin");
    const std::string input = fs::exists(stdin_file) ? read_file(stdin_file) : "";

    Outcome machine, walker, debugger;
    {
      test::StdinFeed feed(input);
      machine = run_on_machine(text, compiled.value().document, label);
    }
    {
      test::StdinFeed feed(input);
      walker = run_on_walker(compiled.value().tree, label);
    }
    {
      test::StdinFeed feed(input);
      debugger = run_under_debugger(compiled.value().tree, text, label);
    }
    ++compared;
    const std::string name = script.filename().string();
    if (auto listed = kExpectedDifferences.find(name); listed != kExpectedDifferences.end()) {
      unseen.erase(name);
      EXPECT_NE(machine, walker) << name << " no longer differs: " << listed->second;
      EXPECT_EQ(walker, debugger) << name;
      continue;
    }
    for (const auto& [mode, other] : {std::pair{"walker", &walker}, std::pair{"debugger", &debugger}}) {
      if (machine == *other) continue;
      ADD_FAILURE() << label << "\n--- virtual machine (status " << machine.status << ")\n"
                    << machine.out << machine.err << "--- " << mode << " (status " << other->status << ")\n"
                    << other->out << other->err;
    }
  }
  EXPECT_GT(compared, 20u);
  for (const auto& [name, why] : unseen) ADD_FAILURE() << "listed difference without a script: " << name;
}

}  // namespace
}  // namespace tovik
