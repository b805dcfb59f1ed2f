// The shapes of exits through 最终 parts, kept as a table of scripts in
// data/finally_shapes: a pending 返回 (with its value), 中断, 继续 or error
// passing a 最终 part that holds a nested 尝试 … 最终 (two and three deep),
// a 用 … 为, a loop or a 尝试 … 捕获; a 最终 part that itself 返回s, 中断s,
// 继续s or 抛出s; all of it inside loops and inside handlers. Each script
// NAME.tvk comes with the output it must print (NAME.out), the kind of the
// error that ends it if one does (NAME.error), and the same program in
// Python (NAME.py). Every script runs on the machine, on the walker, under
// the debugger and in the REPL with that result, and, where python3 is
// installed, Python must print the same.
//
// A script begins with a definition and has no blank line, so that the
// REPL takes it as one input; it ends with a 打印 at the top level unless
// an error ends it, so that the REPL's echo after it is 空.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control_flow_runs.h"

namespace tovik::test {
namespace {

namespace fs = std::filesystem;

const fs::path kShapes = fs::path(TOVIK_TEST_DATA) / "finally_shapes";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Shape {
  std::string name;
  std::string source, python;
  Ending expected;
};

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  for (const auto& e : fs::directory_iterator(kShapes)) {
    if (e.path().extension() != ".tvk") continue;
    fs::path base = e.path();
    base.replace_extension();
    Shape s;
    s.name = base.filename().string();
    s.source = file_text(e.path());
    s.python = file_text(base.string() + ".py");
    s.expected.out = file_text(base.string() + ".out");
    if (fs::exists(base.string() + ".error")) {
      s.expected.error_kind = file_text(base.string() + ".error");
      while (!s.expected.error_kind.empty() && s.expected.error_kind.back() == '\n') s.expected.error_kind.pop_back();
    }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const Shape& a, const Shape& b) { return a.name < b.name; });
  return out;
}

TEST(FinallyShapes, EveryEngineAndTheReplGivePythonsResult) {
  const std::vector<Shape> table = shapes();
  ASSERT_GE(table.size(), 20u);
  for (const Shape& s : table) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.source.starts_with("函数 ") || s.source.starts_with("类 ") || s.source.starts_with("遍历 "))
        << "the REPL must take the script as one input";
    ASSERT_EQ(s.source.find("\n\n"), std::string::npos) << "a blank line would end the REPL's input";
    const Ending machine = on_machine(s.source);
    EXPECT_EQ(machine.out, s.expected.out) << "machine";
    EXPECT_EQ(machine.error_kind, s.expected.error_kind) << "machine";
    const Ending walker = on_walker(s.source);
    EXPECT_EQ(walker, machine) << "walker\n" << describe(walker) << "machine\n" << describe(machine);
    const Ending debugger = under_debugger(s.source);
    EXPECT_EQ(debugger, machine) << "debugger\n" << describe(debugger) << "machine\n" << describe(machine);
    const ReplRun repl = in_repl(s.source);
    if (s.expected.error_kind.empty()) {
      EXPECT_EQ(repl.out, s.expected.out + "空\n") << "REPL";
      EXPECT_EQ(repl.err, "") << "REPL";
    } else {
      EXPECT_EQ(repl.out, s.expected.out) << "REPL";
      EXPECT_NE(repl.err.find(machine.error_message), std::string::npos) << "REPL\n" << repl.err;
    }
  }
  if (!python_available()) GTEST_SKIP() << "python3 is not installed: the table is not checked against Python";
  std::vector<std::string> sources;
  for (const Shape& s : table) sources.push_back(s.python);
  const std::vector<PythonEnding> python = python_endings(sources);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(agrees_with_python(table[i].expected, python[i]))
        << table[i].name << "\n--- expected\n" << describe(table[i].expected) << "--- Python\n" << describe(python[i]);
  }
}

}  // namespace
}  // namespace tovik::test
