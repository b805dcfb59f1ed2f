// Every way a command fails before it runs a script ends what it says with a
// line feed, so that the shell's prompt starts on a line of its own: a bad
// option, a file that is missing, a directory, not UTF-8 or no document of
// the kind asked for, a syntax error, standard input that cannot be read, a
// package command without its words. A text on standard output (a result
// document, a checker's findings) ends its line too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/child_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

TEST(FailureLines, EveryEarlyFailureEndsItsLine) {
  const TempDir dir;
  write_file(dir / "bad.tvk", "打印(\"caf\xE9\")\n");
  write_file(dir / "syntax.tvk", "x = (\n");
  write_file(dir / "lexical.tvk", "打印(\"a)\n");
  write_file(dir / "unformatted.tvk", "x=1\n");
  write_file(dir / "not_json.json", "[打");
  write_file(dir / "no_tree.json", "{}");
  write_file(dir / "not_bytecode.json", "{\"x\": 1}");
  std::filesystem::create_directories(dir / "folder/empty");
  write_file(dir / "folder/a.txt", "");
  const std::string missing = dir / "missing.tvk";
  const struct {
    std::vector<std::string> words;
    std::string stdin_path = {};
  } cases[] = {
      {{"--timeout", "x"}},
      {{missing}},
      {{dir / "folder"}},
      {{dir / "bad.tvk"}},
      {{"/proc/self/mem"}},
      {{dir / "syntax.tvk"}},
      {{"--dump-bytecode", dir / "syntax.tvk"}},
      {{"--ast", dir / "syntax.tvk"}},
      {{"--json-errors", dir / "syntax.tvk"}},
      {{"--sandbox", dir / "syntax.tvk"}},
      {{"--json-result", dir / "bad.tvk"}},
      {{"--stdin"}, dir / "folder"},
      {{"--load-bytecode", dir / "not_json.json"}},
      {{"--load-bytecode", dir / "not_bytecode.json"}},
      {{"--load-bytecode", "--sandbox", dir / "not_json.json"}},
      {{"--load-bytecode", "--stdin"}, dir / "not_json.json"},
      {{"--walk"}},
      {{"--walk", missing}},
      {{"--walk", dir / "bad.tvk"}},
      {{"--walk", dir / "not_json.json"}},
      {{"--walk", dir / "not_json.json", dir / "syntax.tvk"}},
      {{"--walk", dir / "no_tree.json"}},
      {{"--walk", dir / "folder"}},
      {{"格式化"}},
      {{"格式化", "--indent", "x"}},
      {{"格式化", "--indent", "99"}},
      {{"格式化", dir / "syntax.tvk", dir / "bad.tvk"}},
      {{"格式化", "--stdin", "--write"}},
      {{"格式化", "--stdin"}, dir / "folder"},
      {{"格式化", missing}},
      {{"格式化", dir / "bad.tvk"}},
      {{"格式化", dir / "lexical.tvk"}},
      {{"格式化", "--check", dir / "unformatted.tvk"}},
      {{"格式化", dir / "folder"}},
      {{"格式化", dir / "folder/empty", "--check"}},
      {{"静态检查", missing}},
      {{"静态检查", dir / "bad.tvk"}},
      {{"调试"}},
      {{"调试", missing}},
      {{"调试", dir / "bad.tvk"}},
      {{"调试", dir / "syntax.tvk"}},
      {{"调试", dir / "syntax.tvk", "--断点"}},
      {{"错误", "X9999"}},
      {{"新项目"}},
      {{"新项目", dir / "folder"}},
      {{"安装"}},
      {{"安装", "某包", "--local-dir", dir / "folder/empty"}},
      {{"卸载"}},
      {{"发布"}},
      {{"索引"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Ended ended = run_child_command(c.words, [] {}, c.stdin_path.empty() ? "/dev/null" : c.stdin_path, true);
    EXPECT_NE(ended.status, 0);
    EXPECT_FALSE(ended.out.empty() && ended.err.empty());
    EXPECT_TRUE(ended.err.empty() || ended.err.ends_with('\n')) << ended.err;
    EXPECT_TRUE(ended.out.empty() || ended.out.ends_with('\n')) << ended.out;
  }
}

}  // namespace
}  // namespace tovik::test
