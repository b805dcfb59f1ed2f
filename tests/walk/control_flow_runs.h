// How a program ends on each engine, for tests that hold the engines to one
// meaning and Python to referee: the output, and the error that ended the
// run as its report shows it (empty on success), on the virtual machine, on
// the tree walker as `--walk` runs a tree, and under the debugger (stopping
// at the entry or not, with nothing to stop for after it); what a REPL
// session given the program as one input writes; and Python's output and error class for programs written as
// Python, all of them run by one python3 process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/stdin_reader.h"
#include "captured_output.h"
#include "debug/debug_launch.h"
#include "debug/debug_session.h"
#include "frontend/ast/ast_json.h"
#include "host_env.h"
#include "kept_output.h"
#include "no_commands.h"
#include "python_reference.h"
#include "repl/repl.h"
#include "script_run.h"
#include "test_files.h"
#include "walk_run.h"

namespace tovik::test {

// How a run ended: its output, and all an error report shows of the error
// that ended it (kind, message, line, column, hint and call chain; an empty
// kind when it ended well).
struct Ending {
  std::string out;
  std::string error_kind, error_message;
  std::optional<uint32_t> line, col;
  std::optional<std::string> hint;
  std::vector<TraceEntry> traceback;
  bool operator==(const Ending&) const = default;
};

inline std::string describe(const Ending& e) {
  std::string s = e.out;
  if (e.error_kind.empty()) return s;
  s += "[error " + e.error_kind + "：" + e.error_message + " at " + std::to_string(e.line.value_or(0)) + ":" +
       std::to_string(e.col.value_or(0));
  if (e.hint) s += " hint " + *e.hint;
  for (const TraceEntry& t : e.traceback) s += " ← " + t.function + "@" + std::to_string(t.line.value_or(0));
  return s + "]\n";
}

inline Ending ending_of(std::string out, const Status& status) {
  Ending e{std::move(out), "", "", std::nullopt, std::nullopt, std::nullopt, {}};
  if (!status.ok()) {
    const RunError& error = status.error();
    e.error_kind = error.kind;
    e.error_message = error.message;
    e.line = error.line;
    e.col = error.col;
    e.hint = error.hint;
    e.traceback = error.traceback;
  }
  return e;
}

// Each runner takes what standard input holds for the program.
inline Ending on_machine(const std::string& source, std::string_view input = "") {
  ScriptRun r = run_source_with_input(source, input);
  return ending_of(r.out, r.status);
}

inline Ending on_walker(const std::string& source, std::string_view input = "") {
  StdinFeed feed(input);
  WalkRun r = walk_source(source);
  return ending_of(r.out, r.status);
}

// Under the debugger with no command to give: stopping at the entry, it
// goes on as `继续` would.
inline Ending under_debugger(const std::string& source, std::string_view input = "", bool stop_on_entry = false) {
  auto tree = parse_source(source, "测试.tvk");
  EXPECT_TRUE(tree) << source;
  if (!tree) return {};
  StdinFeed feed(input);
  std::string out;
  DebugLaunchSettings settings;
  settings.file_name = "测试.tvk";
  settings.source_lines = debug_source_lines(source);
  settings.stop_on_entry = stop_on_entry;
  settings.show_help_hint = false;
  settings.console = [](std::string_view) {};
  settings.output = std::make_unique<KeptOutput>(out);
  DebugLaunch launch = launch_debug_session(ast_node_to_json(tree.value()), std::move(settings));
  Status status = run_debug_session(*launch.walker, launch.program, launch.session, std::make_unique<NoCommands>());
  return ending_of(out, status);
}

// What a REPL session that is given the program as its input, then what
// standard input holds for the program, writes: the standard output without
// the banner and the prompts, and standard error. The program must be one
// input: its first line opens a block and it has no blank line.
struct ReplRun {
  std::string out, err;
};

inline ReplRun in_repl(const std::string& source, const std::string& input = "") {
  TempDir dir;
  testing::ScopedEnv history("TOVIK_HISTORY", dir / "历史.txt");
  write_file(dir / "输入.txt", source + "\n" + input);  // a blank line ends the input
  const int fd = ::open((dir / "输入.txt").c_str(), O_RDONLY | O_CLOEXEC);
  const int saved = ::dup(0);
  ::dup2(fd, 0);
  ::close(fd);
  stdin_line_reader().reset(0);
  Captured c = capture_output([] { return run_repl(); });
  ::dup2(saved, 0);
  ::close(saved);
  stdin_line_reader().reset(0);
  ReplRun r{c.out, c.err};
  // The banner, then one prompt and a continuation prompt per line before
  // the output; a last prompt after it, ended by the end of the input.
  constexpr std::string_view kPrompt = "青简> ", kMore = "    ... ";
  size_t at = r.out.find(kPrompt);
  if (at == std::string::npos) return r;
  at += kPrompt.size();
  while (r.out.compare(at, kMore.size(), kMore) == 0) at += kMore.size();
  r.out.erase(0, at);
  for (std::string_view tail : {"青简> \n", "青简> "}) {
    if (r.out.ends_with(tail)) {
      r.out.erase(r.out.size() - tail.size());
      break;
    }
  }
  return r;
}

// Whether the REPL wrote what the machine's run `machine` gives: its output
// and the echo 空 of the last 打印 after a run that ended well; its output
// and the error's message after one that failed.
inline bool repl_agrees(const ReplRun& repl, const Ending& machine) {
  if (machine.error_kind.empty()) return repl.out == machine.out + "空\n" && repl.err.empty();
  return repl.out == machine.out && repl.err.find(machine.error_message) != std::string::npos;
}

// Each error kind with the Python classes that count as it.
struct PythonCounterpart {
  std::string_view kind;
  std::array<std::string_view, 2> classes;  // an empty name ends the list
};
inline constexpr PythonCounterpart kPythonCounterparts[] = {
    {"值错误", {"ValueError"}},
    {"键错误", {"KeyError"}},
    {"索引错误", {"IndexError"}},
    {"类型错误", {"TypeError", "AttributeError"}},
    {"除零错误", {"ZeroDivisionError", "DivisionByZero"}},
    {"找不到这个名字", {"NameError", "UnboundLocalError"}},
    {"断言错误", {"AssertionError"}},
    {"运行期错误", {"RuntimeError"}},
};

// Whether `python_class`, the class of the error that ended a Python
// program, is the counterpart of the error kind `kind` (both empty when
// the run ended well).
inline bool python_class_matches(const std::string& kind, const std::string& python_class) {
  if (kind.empty()) return python_class.empty();
  for (const PythonCounterpart& c : kPythonCounterparts)
    if (c.kind == kind) return !python_class.empty() && std::ranges::find(c.classes, python_class) != c.classes.end();
  return false;
}

// What Python printed and the class of the error that ended it (empty on
// success).
struct PythonEnding {
  std::string out;
  std::string error_class;
};

// Runs every program in one python3 process, each with its own globals and
// its output captured; the caller has checked python_available().
inline std::vector<PythonEnding> python_endings(const std::vector<std::string>& sources) {
  static constexpr std::string_view kRunner = R"(import contextlib, io, sys
for line in sys.stdin:
    source = bytes.fromhex(line.strip()).decode()
    out = io.StringIO()
    ended = ""
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(source, "<program>", "exec"), {"__name__": "__main__"})
    except BaseException as e:
        ended = type(e).__name__
    print(out.getvalue().encode().hex() + "\t" + ended, flush=True)
)";
  std::vector<std::string> cases;
  cases.reserve(sources.size());
  for (const std::string& s : sources) cases.push_back(to_hex(s));
  std::vector<PythonEnding> endings;
  for (const std::string& answer : python_answers(kRunner, cases)) {
    const size_t tab = answer.find('\t');
    PythonEnding e;
    if (tab == std::string::npos) {
      e.error_class = "(no answer)";
    } else {
      for (size_t k = 0; k + 1 < tab; k += 2)
        e.out.push_back(static_cast<char>(std::stoi(answer.substr(k, 2), nullptr, 16)));
      e.error_class = answer.substr(tab + 1);
    }
    endings.push_back(std::move(e));
  }
  return endings;
}

inline bool agrees_with_python(const Ending& e, const PythonEnding& p) {
  return e.out == p.out && python_class_matches(e.error_kind, p.error_class);
}

inline std::string describe(const PythonEnding& p) {
  return p.out + (p.error_class.empty() ? "" : "[error " + p.error_class + "]\n");
}

}  // namespace tovik::test
