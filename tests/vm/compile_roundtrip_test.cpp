// Source to document to machine: every program is parsed, compiled,
// written as a bytecode document, loaded through the loader and its
// verifier, and run.
//
// The scripts under data/compile state what they print with `# => text`
// lines, in order, and, when the run ends with an error, its kind and
// message with one `# !! kind: message` line. A script without `!!` must run
// to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/bytecode/serialize.h"
#include "frontend/compile/compiler.h"
#include "frontend/parse/parse.h"
#include "runtime/display.h"
#include "vm/engine.h"
#include "vm/loader.h"

namespace tovik {
namespace {

struct Compiled {
  std::string document;
  std::string syntax_error;  // set when the source does not parse
};

Compiled compile_to_document(const std::string& source, const std::string& file) {
  auto tree = parse_source(source, file);
  if (!tree) return {"", tree.error().message};
  return {serialize_bytecode(compile_program(tree.value(), file)), ""};
}

struct ScriptRun {
  std::string load_error;  // the loader's refusal, or the syntax error
  std::unique_ptr<Vm> vm;
  Status status;
  std::string out() const { return vm ? vm->out_text : std::string(); }
};

ScriptRun run_source(const std::string& source, const std::string& file = "测试.tvk") {
  ScriptRun r;
  Compiled c = compile_to_document(source, file);
  if (!c.syntax_error.empty()) {
    r.load_error = "syntax: " + c.syntax_error;
    return r;
  }
  VmLoad loaded = load_bytecode_json(c.document);
  if (!loaded.ok()) {
    r.load_error = loaded.error;
    return r;
  }
  r.vm = std::move(loaded.vm);
  r.status = run_main_code(*r.vm);
  return r;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Expectation {
  std::string out;
  std::optional<std::string> error;  // "kind: message"
};

Expectation expectations_of(const std::string& source) {
  Expectation e;
  std::istringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.rfind("# => ", 0) == 0) {
      e.out += std::string(rest.substr(5)) + "\n";
    } else if (rest == "# =>") {
      e.out += "\n";
    } else if (rest.rfind("# !! ", 0) == 0) {
      e.error = std::string(rest.substr(5));
    }
  }
  return e;
}

std::vector<std::string> script_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TOVIK_TEST_DATA) + "/compile")) {
    if (entry.path().extension() == ".tvk") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CompiledScript : public ::testing::TestWithParam<std::string> {};

TEST_P(CompiledScript, LoadsAndRunsAsExpected) {
  const std::string path = std::string(TOVIK_TEST_DATA) + "/compile/" + GetParam() + ".tvk";
  const std::string source = read_file(path);
  const Expectation want = expectations_of(source);
  ScriptRun r = run_source(source, GetParam() + ".tvk");
  ASSERT_TRUE(r.load_error.empty()) << r.load_error;
  EXPECT_EQ(r.out(), want.out);
  if (want.error) {
    ASSERT_FALSE(r.status.ok()) << "the run was expected to fail with " << *want.error;
    EXPECT_EQ(r.status.error().kind + ": " + r.status.error().message, *want.error);
  } else {
    EXPECT_TRUE(r.status.ok()) << r.status.error().kind << ": " << r.status.error().message << " at line "
                               << r.status.error().line.value_or(0);
  }
}

// A local read before its assignment, whose name an enclosing scope also
// binds, carries the compiled hint.
TEST(CompileRoundTrip, ReadBeforeAssignmentShowsTheOuterNameHint) {
  ScriptRun r = run_source("总数 = 0\n函数 加():\n    总数 = 总数 + 1\n加()\n");
  ASSERT_TRUE(r.load_error.empty()) << r.load_error;
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().kind, "找不到这个名字");
  EXPECT_EQ(r.status.error().hint.value_or(""),
            "外层也有一个叫「总数」的变量。在这个函数里给它赋过值，它就成了这个函数的局部变量，赋值之前不能读取");
}

// Errors point at the operator, the call's parenthesis or the attribute's
// dot that the instruction was emitted for.
TEST(CompileRoundTrip, ErrorsCarryTheSourcePosition) {
  struct Case {
    const char* source;
    uint32_t line, col;
  };
  const Case cases[] = {
      {"x = 1\ny = x + \"a\"\n", 2, 7},
      {"x = 1\n\n如果 真:\n    x.没有\n", 4, 6},
      {"函数 f():\n    返回 1 / 0\nf()\n", 2, 10},
      {"x = [1]\n打印(x[5])\n", 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ScriptRun r = run_source(c.source);
    ASSERT_TRUE(r.load_error.empty()) << r.load_error;
    ASSERT_FALSE(r.status.ok());
    EXPECT_EQ(r.status.error().line.value_or(0), c.line);
    EXPECT_EQ(r.status.error().col.value_or(0), c.col);
  }
}

// The last module-level expression statement leaves its value behind.
TEST(CompileRoundTrip, ModuleExpressionStatementsStoreTheLastValue) {
  ScriptRun r = run_source("1 + 1\n函数 f():\n    99\n    返回 空\nf()\n\"尾\"\n");
  ASSERT_TRUE(r.status.ok()) << r.status.error().message;
  EXPECT_EQ(value_to_repr_string(r.vm->last_value), "'尾'");
}

// Every block construct nested in every other, three deep, around every
// statement that leaves a block abnormally: each document must load, so
// every join of the layouts agrees on the stack depth and no path falls
// off the end of a code object. One program per outer construct holds one
// function per combination, which keeps the count of documents small.
TEST(CompileRoundTrip, NestedBlocksAllLoad) {
  // {B} is the body indented once, {BB} twice (method bodies).
  const std::vector<std::string> blocks = {
      "如果 x:\n{B}\n否则:\n{B}",
      "当 x:\n{B}",
      "遍历 i, *j 在 x:\n{B}",
      "循环 3 次:\n{B}",
      "尝试:\n{B}\n捕获 值错误 为 e:\n{B}\n捕获:\n{B}\n最终:\n{B}",
      "尝试:\n{B}\n捕获 值错误:\n{B}",
      "尝试:\n{B}\n最终:\n{B}",
      "用 x 为 y:\n{B}",
      "函数 f(a, b=[k 遍历 k 在 x]):\n{B}",
      "类 甲:\n    n = [k 遍历 k 在 x]\n    函数 m(自身, v: 整数 = 1):\n{BB}",
  };
  // Each leaves its block differently; the guards keep all of them reachable.
  const std::string leaves =
      "如果 z:\n    中断\n"
      "如果 z:\n    继续\n"
      "如果 z:\n    返回 [i 遍历 i 在 x 如果 i]\n"
      "如果 z:\n    抛出 x\n"
      "x = (a 如果 b 否则 c)\n"
      "x += 1 < y < 3 与 z\n";
  auto indent = [](const std::string& text) {
    std::string out = "    ";
    for (size_t i = 0; i < text.size(); ++i) {
      out += text[i];
      if (text[i] == '\n' && i + 1 < text.size()) out += "    ";
    }
    return out;
  };
  auto fill = [&](const std::string& block, const std::string& inner) {
    const std::string once = indent(inner);
    const std::string twice = indent(once);
    std::string out;
    for (size_t at = 0;;) {
      size_t hole = block.find("{B", at);
      out += block.substr(at, hole - at);
      if (hole == std::string::npos) break;
      const bool deep = block.compare(hole, 4, "{BB}") == 0;
      std::string body = deep ? twice : once;
      if (!body.empty() && body.back() == '\n') body.pop_back();
      out += body;
      at = hole + (deep ? 4 : 3);
    }
    return out + "\n";
  };
  size_t functions = 0;
  for (const std::string& outer : blocks) {
    std::string source;
    for (const std::string& middle : blocks) {
      for (const std::string& inner : blocks) {
        source += "函数 外层" + std::to_string(functions++) + "(x, y, z, a, b, c):\n";
        source += indent(fill(outer, fill(middle, fill(inner, leaves))));
      }
    }
    Compiled c = compile_to_document(source, "嵌套.tvk");
    ASSERT_TRUE(c.syntax_error.empty()) << c.syntax_error << "\n" << source;
    LoadResult loaded = load_bytecode_program(c.document);
    ASSERT_TRUE(loaded.ok()) << loaded.error() << "\n" << source;
  }
  EXPECT_EQ(functions, blocks.size() * blocks.size() * blocks.size());
}

// The programs shipped with the project and the parser's samples.
TEST(CompileRoundTrip, SampleProgramsLoad) {
  const std::filesystem::path root = std::filesystem::path(TOVIK_TEST_DATA) / ".." / ".." / "..";
  size_t seen = 0;
  for (const char* folder : {"examples", "bench", "tests/frontend/data", "tests/vm/data/compile"}) {
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      if (entry.path().extension() != ".tvk") continue;
      SCOPED_TRACE(entry.path().string());
      Compiled c = compile_to_document(read_file(entry.path()), entry.path().filename().string());
      if (!c.syntax_error.empty()) continue;  // samples of syntax errors
      VmLoad loaded = load_bytecode_json(c.document);
      EXPECT_TRUE(loaded.ok()) << loaded.error;
      ++seen;
    }
  }
  EXPECT_GT(seen, 10u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, CompiledScript, ::testing::ValuesIn(script_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tovik
