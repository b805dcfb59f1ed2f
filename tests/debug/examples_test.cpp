// The examples a newcomer starts from run alike in the three places they
// are likely to try them: as a script (the machine), typed into the REPL
// and under `调试 --不停在入口` (both on the tree walker).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace tovik::test {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(TOVIK_TEST_DATA).parent_path().parent_path().parent_path() / "examples";

struct Ran {
  CommandRun run;
  std::string err;
};

Ran run_tool(const TempDir& dir, const std::string& words, const std::string& input_path) {
  const std::string err_path = dir / "err.txt";
  Ran r;
  r.run = run_command("TOVIK_HISTORY=" + shell_quote(dir / "历史.txt") + " " + shell_quote(TOVIK_TL_PATH) + " " +
                      words + " < " + shell_quote(input_path) + " 2> " + shell_quote(err_path));
  r.err = read_file(err_path);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The script as a person types it into the REPL: an empty line there ends
// a block, so the empty lines inside one (those before an indented line)
// are left out.
std::string as_typed(const std::string& script) {
  const std::vector<std::string> lines = lines_of(script);
  std::string typed;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of(" \r") == std::string::npos) {
      size_t next = i + 1;
      while (next < lines.size() && lines[next].find_first_not_of(" \r") == std::string::npos) ++next;
      if (next < lines.size() && lines[next].starts_with(" ")) continue;
    }
    typed += lines[i] + "\n";
  }
  return typed + "\n";
}

// The REPL's standard output without its banner, prompts and the echo of
// each input's last expression (空 for the examples' calls): what the
// script printed.
std::vector<std::string> printed_in_repl(const std::string& out) {
  std::vector<std::string> printed;
  std::vector<std::string> lines = lines_of(out);
  for (size_t i = 3; i < lines.size(); ++i) {  // after the banner's three lines
    std::string line = lines[i];
    for (bool stripped = true; stripped;) {
      stripped = false;
      for (std::string_view prompt : {"青简> ", "    ... "}) {
        if (line.starts_with(prompt)) {
          line.erase(0, prompt.size());
          stripped = true;
        }
      }
    }
    if (!line.empty() || i + 1 < lines.size()) printed.push_back(line);
  }
  while (!printed.empty() && printed.back().empty()) printed.pop_back();
  return printed;
}

TEST(Examples, RunAlikeAsAScriptInTheReplAndUnderTheDebugger) {
  size_t examples = 0;
  for (const auto& entry : fs::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".tvk") continue;
    ++examples;
    const std::string name = entry.path().filename().string();
    const TempDir dir;
    const std::string script = entry.path().string(), empty = dir / "空.txt", typed = dir / "输入.tvk";
    write_file(empty, "");
    write_file(typed, as_typed(read_file(script)));

    const Ran machine = run_tool(dir, shell_quote(script), empty);
    ASSERT_EQ(machine.run.status, 0) << name << machine.err;
    EXPECT_EQ(machine.err, "") << name;

    const Ran debugged = run_tool(dir, "调试 --不停在入口 " + shell_quote(script), empty);
    EXPECT_EQ(debugged.run.status, 0) << name << debugged.err;
    EXPECT_EQ(debugged.err, "") << name;
    EXPECT_EQ(debugged.run.out, machine.run.out + "（程序正常结束，本次共暂停 0 次）\n") << name;

    const Ran repl = run_tool(dir, "", typed);
    EXPECT_EQ(repl.run.status, 0) << name;
    EXPECT_EQ(repl.err, "") << name;
    // Every line the script printed, in order; what is left over is the
    // echo of 空 after an input that ended with a call.
    const std::vector<std::string> expected = lines_of(machine.run.out);
    size_t matched = 0;
    for (const std::string& line : printed_in_repl(repl.run.out)) {
      if (matched < expected.size() && line == expected[matched]) {
        ++matched;
      } else {
        EXPECT_EQ(line, "空") << name << ": a line the script does not print";
      }
    }
    EXPECT_EQ(matched, expected.size()) << name << "\n" << repl.run.out;
  }
  EXPECT_EQ(examples, 6u);
}

}  // namespace
}  // namespace tovik::test
