// Tables of scripts that every engine must run alike, kept as files in a
// folder of data/: each script NAME.tvk comes with the output it must print
// (NAME.out), the kind of the error that ends it if one does (NAME.error),
// what standard input holds for it (NAME.stdin, when it reads any), and,
// where the script means what Python means, the same program in Python
// (NAME.py). Every script runs on the machine, on the walker as `--walk`
// runs a tree, under the debugger (with nothing to stop at, and stopping at
// its entry) and in the REPL: output and error (kind, message, line,
// column, hint and call chain) must be the machine's, which must be the
// expected one; and, where python3 is installed, Python must print the same
// and end with the error class of that kind.
//
// A script begins with a definition and has no blank line, so that the
// REPL takes it as one input; it ends with a 打印 at the top level unless
// an error ends it, so that the REPL's echo after it is 空.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/stdin_reader.h"
#include "captured_output.h"
#include "control_flow_runs.h"
#include "host_env.h"
#include "repl/repl.h"

namespace tovik::test {

struct TableScript {
  std::string name;
  std::string source;
  std::string stdin_text;
  std::optional<std::string> python;
  Ending expected;  // the output and the error's kind
};

inline std::string table_file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The scripts of data/`folder`, by name.
inline std::vector<TableScript> table_scripts(std::string_view folder) {
  namespace fs = std::filesystem;
  std::vector<TableScript> out;
  for (const auto& e : fs::directory_iterator(fs::path(TOVIK_TEST_DATA) / folder)) {
    if (e.path().extension() != ".tvk") continue;
    fs::path base = e.path();
    base.replace_extension();
    const std::string stem = base.string();
    TableScript s;
    s.name = base.filename().string();
    s.source = table_file_text(e.path());
    if (fs::exists(stem + ".stdin")) s.stdin_text = table_file_text(stem + ".stdin");
    if (fs::exists(stem + ".py")) s.python = table_file_text(stem + ".py");
    s.expected.out = table_file_text(stem + ".out");
    if (fs::exists(stem + ".error")) {
      s.expected.error_kind = table_file_text(stem + ".error");
      while (!s.expected.error_kind.empty() && s.expected.error_kind.back() == '\n') s.expected.error_kind.pop_back();
    }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const TableScript& a, const TableScript& b) { return a.name < b.name; });
  return out;
}

// How a run ended, with all an error report shows of the error.
struct EngineEnding {
  std::string out;
  std::string kind, message;
  std::optional<uint32_t> line, col;
  std::optional<std::string> hint;
  std::vector<TraceEntry> traceback;
  bool operator==(const EngineEnding&) const = default;
};

inline EngineEnding engine_ending(std::string out, const Status& status) {
  EngineEnding e{std::move(out), "", "", std::nullopt, std::nullopt, std::nullopt, {}};
  if (!status.ok()) {
    const RunError& error = status.error();
    e.kind = error.kind;
    e.message = error.message;
    e.line = error.line;
    e.col = error.col;
    e.hint = error.hint;
    e.traceback = error.traceback;
  }
  return e;
}

inline std::string describe(const EngineEnding& e) {
  std::string s = e.out;
  if (e.kind.empty()) return s;
  s += "[error " + e.kind + "：" + e.message + " at " + std::to_string(e.line.value_or(0)) + ":" +
       std::to_string(e.col.value_or(0));
  if (e.hint) s += " hint " + *e.hint;
  for (const TraceEntry& t : e.traceback) s += " ← " + t.function + "@" + std::to_string(t.line.value_or(0));
  return s + "]\n";
}

inline EngineEnding machine_ending(const TableScript& s) {
  ScriptRun r = run_source_with_input(s.source, s.stdin_text);
  return engine_ending(r.out, r.status);
}

inline EngineEnding walker_ending(const TableScript& s) {
  StdinFeed feed(s.stdin_text);
  WalkRun r = walk_source(s.source);
  return engine_ending(r.out, r.status);
}

inline EngineEnding debugger_ending(const TableScript& s, bool stop_on_entry) {
  auto tree = parse_source(s.source, "测试.tvk");
  EXPECT_TRUE(tree) << s.source;
  if (!tree) return {};
  StdinFeed feed(s.stdin_text);
  std::string out;
  DebugLaunchSettings settings;
  settings.file_name = "测试.tvk";
  settings.source_lines = debug_source_lines(s.source);
  settings.stop_on_entry = stop_on_entry;
  settings.show_help_hint = false;
  settings.console = [](std::string_view) {};
  settings.output = std::make_unique<DebugOutput>(out);
  DebugLaunch launch = launch_debug_session(ast_node_to_json(tree.value()), std::move(settings));
  Status status = run_debug_session(*launch.walker, launch.program, launch.session, std::make_unique<NoCommands>());
  return engine_ending(out, status);
}

// What a REPL session that is given the script as its input, then the
// script's standard input, writes: the standard output without the banner
// and the prompts, and standard error.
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

// The Python classes an error kind of these scripts may end Python with.
inline std::vector<std::string> python_classes_of(const std::string& kind) {
  if (kind.empty()) return {""};
  if (kind == "值错误") return {"ValueError"};
  if (kind == "键错误") return {"KeyError"};
  if (kind == "类型错误") return {"TypeError"};
  // A local read before its assignment, or an enclosing function's.
  if (kind == "找不到这个名字") return {"NameError", "UnboundLocalError"};
  return {"(" + kind + ")"};
}

inline void expect_every_engine_agrees(const std::vector<TableScript>& table) {
  for (const TableScript& s : table) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.source.starts_with("函数 ") || s.source.starts_with("类 ") || s.source.starts_with("遍历 "))
        << "the REPL must take the script as one input";
    ASSERT_EQ(s.source.find("\n\n"), std::string::npos) << "a blank line would end the REPL's input";
    const EngineEnding machine = machine_ending(s);
    EXPECT_EQ(machine.out, s.expected.out) << "machine";
    EXPECT_EQ(machine.kind, s.expected.error_kind) << "machine\n" << describe(machine);
    const EngineEnding walker = walker_ending(s);
    EXPECT_EQ(walker, machine) << "walker\n" << describe(walker) << "machine\n" << describe(machine);
    for (const bool stop_on_entry : {false, true}) {
      const EngineEnding debugger = debugger_ending(s, stop_on_entry);
      EXPECT_EQ(debugger, machine) << "debugger" << (stop_on_entry ? ", stopping at entry" : "") << "\n"
                                   << describe(debugger) << "machine\n" << describe(machine);
    }
    const ReplRun repl = in_repl(s.source, s.stdin_text);
    if (s.expected.error_kind.empty()) {
      EXPECT_EQ(repl.out, s.expected.out + "空\n") << "REPL";
      EXPECT_EQ(repl.err, "") << "REPL";
    } else {
      EXPECT_EQ(repl.out, s.expected.out) << "REPL";
      EXPECT_NE(repl.err.find(machine.message), std::string::npos) << "REPL\n" << repl.err;
    }
  }
  if (!python_available()) GTEST_SKIP() << "python3 is not installed: the table is not checked against Python";
  std::vector<const TableScript*> twins;
  std::vector<std::string> sources;
  for (const TableScript& s : table) {
    if (!s.python) continue;
    twins.push_back(&s);
    sources.push_back(*s.python);
  }
  const std::vector<PythonEnding> python = python_endings(sources);
  ASSERT_EQ(python.size(), twins.size());
  for (size_t i = 0; i < twins.size(); ++i) {
    const TableScript& s = *twins[i];
    const std::vector<std::string> classes = python_classes_of(s.expected.error_kind);
    EXPECT_TRUE(python[i].out == s.expected.out &&
                std::find(classes.begin(), classes.end(), python[i].error_class) != classes.end())
        << s.name << "\n--- expected\n" << describe(s.expected) << "--- Python\n" << describe(python[i]);
  }
}

}  // namespace tovik::test
