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

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control_flow_runs.h"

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

inline void expect_every_engine_agrees(const std::vector<TableScript>& table) {
  for (const TableScript& s : table) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.source.starts_with("函数 ") || s.source.starts_with("类 ") || s.source.starts_with("遍历 "))
        << "the REPL must take the script as one input";
    ASSERT_EQ(s.source.find("\n\n"), std::string::npos) << "a blank line would end the REPL's input";
    const Ending machine = on_machine(s.source, s.stdin_text);
    EXPECT_EQ(machine.out, s.expected.out) << "machine";
    EXPECT_EQ(machine.error_kind, s.expected.error_kind) << "machine\n" << describe(machine);
    const Ending walker = on_walker(s.source, s.stdin_text);
    EXPECT_EQ(walker, machine) << "walker\n" << describe(walker) << "machine\n" << describe(machine);
    for (const bool stop_on_entry : {false, true}) {
      const Ending debugger = under_debugger(s.source, s.stdin_text, stop_on_entry);
      EXPECT_EQ(debugger, machine) << "debugger" << (stop_on_entry ? ", stopping at entry" : "") << "\n"
                                   << describe(debugger) << "machine\n" << describe(machine);
    }
    const ReplRun repl = in_repl(s.source, s.stdin_text);
    EXPECT_TRUE(repl_agrees(repl, machine)) << "REPL\n" << repl.out << "--- its standard error\n" << repl.err;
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
    EXPECT_TRUE(agrees_with_python(s.expected, python[i]))
        << s.name << "\n--- expected\n" << describe(s.expected) << "--- Python\n" << describe(python[i]);
  }
}

// The scripts of data/`folder` (at least `least` of them), each with its
// Python twin, run alike on every engine, in the REPL and in Python.
inline void expect_folder_agrees_with_python(std::string_view folder, size_t least) {
  const std::vector<TableScript> table = table_scripts(folder);
  ASSERT_GE(table.size(), least);
  for (const TableScript& s : table) EXPECT_TRUE(s.python) << s.name << " has no Python twin";
  expect_every_engine_agrees(table);
}

}  // namespace tovik::test
