// The 对比 module as scripts meet it: marked rows, unified diffs, two
// columns, similarity and the closest candidate, with their argument errors;
// then unified diffs against `diff -U` where the two should agree, and a
// `patch` round trip over random edits.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_child.h"
#include "sanitized.h"
#include "script_run.h"
#include "stdlib_calls.h"
#include "test_files.h"

namespace tovik::test {
namespace {

constexpr std::string_view kPrelude = "导入 对比\n";

TEST(DiffScripts, RowsAndSimilarity) {
  const ScriptCase cases[] = {
      {"numbered rows", "打印(对比.逐行('a\\nb\\nc', 'a\\nX\\nc', 真))\n",
       "[[' ', 1, 'a'], ['-', 2, 'b'], ['+', 2, 'X'], [' ', 3, 'c']]\n"},
      {"numbers off", "打印(对比.逐行('a\\nb\\nc', 'a\\nX\\nc'))\n",
       "[[' ', 0, 'a'], ['-', 0, 'b'], ['+', 0, 'X'], [' ', 0, 'c']]\n"},
      {"only 真 turns numbers on", "打印(对比.逐行('a', 'b', 1))\n", "[['-', 0, 'a'], ['+', 0, 'b']]\n"},
      {"a deleted line carries the next new number", "打印(对比.逐行('a\\nb\\nc', 'a\\nc', 真))\n",
       "[[' ', 1, 'a'], ['-', 2, 'b'], [' ', 2, 'c']]\n"},
      {"line breaks of three kinds", "打印(对比.逐行('a\\r\\nb\\rc\\n', ['a', 'b', 'c'], 真))\n",
       "[[' ', 1, 'a'], [' ', 2, 'b'], [' ', 3, 'c']]\n"},
      {"empty lines", "打印(对比.逐行('a\\n\\n', '\\n', 真))\n", "[['-', 1, 'a'], [' ', 1, '']]\n"},
      {"not a text", "对比.逐行(5, 'a')\n", "错误 类型错误：「逐行」要传文本或文本列表"},
      {"an item that is not a text", "对比.逐行(['a', 2], 'a')\n", "错误 类型错误：「逐行」的第 2 项不是文本：2"},
      {"the second argument is checked too", "对比.相似度('a', [空])\n", "错误 类型错误：「相似度」的第 1 项不是文本：空"},
      {"similarity of nothing", "打印(对比.相似度('', ''), 对比.相似度('', 'x'))\n", "1.0 0.0\n"},
      {"similarity by lines", "打印(对比.相似度('a\\nb', 'a\\nc'), 对比.相似度('abc', 'abd'))\n", "0.5 0.0\n"},
      {"a dict compares its keys", "打印(对比.相似度({'a': 1}, 'a'))\n", "1.0\n"},
      {"closest by characters", "打印(对比.最相似('apple', ['aple', 'apply', 'banana']))\n", "aple\n"},
      {"a tie keeps the first", "打印(对比.最相似('ab', ['ax', 'ay']))\n", "ax\n"},
      {"no candidates", "打印(长度(对比.最相似('x', [])), 长度(对比.最相似('x', '')))\n", "0 0\n"},
      {"candidates as lines", "打印(对比.最相似('', 'abc\\n\\nx'))\n", "\n"},
      {"a target that is not a text", "对比.最相似(1, ['a'])\n", "错误 类型错误：「最相似」的第一个参数要传文本"},
      {"the target is checked first", "对比.最相似(1, 5)\n", "错误 类型错误：「最相似」的第一个参数要传文本"},
  };
  expect_outputs(cases, kPrelude);
}

TEST(DiffScripts, UnifiedDiffs) {
  const ScriptCase cases[] = {
      {"identical texts", "打印(长度(对比.统一('a\\nb', 'a\\nb')))\n", "0\n"},
      {"equal stretches at the ends of at most twice the context stand whole",
       "打印(对比.统一('a\\nb\\nc\\nd\\ne\\nf\\ng\\nh', 'a\\nb\\nc\\nd\\nE\\nf\\ng\\nh'))\n",
       "--- 旧\n+++ 新\n@@ -1,8 +1,8 @@\n a\n b\n c\n d\n-e\n+E\n f\n g\n h\n"},
      {"longer ones keep the context", "打印(对比.统一('a\\nb\\nc\\nd\\ne', 'x\\nb\\nc\\nd\\ne', 1))\n",
       "--- 旧\n+++ 新\n@@ -1,2 +1,2 @@\n-a\n+x\n b\n"},
      {"a leading stretch of three with context 1", "打印(对比.统一('a\\nb\\nc\\nd', 'a\\nb\\nc\\nX', 1))\n",
       "--- 旧\n+++ 新\n@@ -3,2 +3,2 @@\n c\n-d\n+X\n"},
      {"a leading stretch of two with context 1", "打印(对比.统一('a\\nb\\nc', 'a\\nb\\nX', 1))\n",
       "--- 旧\n+++ 新\n@@ -1,3 +1,3 @@\n a\n b\n-c\n+X\n"},
      {"a short stretch between changes stays whole",
       "打印(对比.统一('a\\nb\\nc\\nd', 'A\\nb\\nc\\nD', 1))\n",
       "--- 旧\n+++ 新\n@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n-d\n+D\n"},
      {"no context", "打印(对比.统一('a\\nb\\nc', 'a\\nX\\nc', 0))\n", "--- 旧\n+++ 新\n@@ -2 +2 @@\n-b\n+X\n"},
      {"an empty range names the line before it",
       "打印(对比.统一('a\\nb\\nc\\nd', 'a\\nb\\nc\\nX\\nd', 0))\n", "--- 旧\n+++ 新\n@@ -3,0 +4 @@\n+X\n"},
      {"a deletion without context", "打印(对比.统一('a\\nb\\nc', 'a\\nc', 0))\n", "--- 旧\n+++ 新\n@@ -2 +1,0 @@\n-b\n"},
      {"an insertion at the top", "打印(对比.统一('a', 'X\\na', 0))\n", "--- 旧\n+++ 新\n@@ -0,0 +1 @@\n+X\n"},
      {"a deletion at the top", "打印(对比.统一('a\\nb', 'b', 0))\n", "--- 旧\n+++ 新\n@@ -1 +0,0 @@\n-a\n"},
      {"two hunks",
       "打印(对比.统一(['1', '2', '3', '4', '5', '6', '7'], ['0', '2', '3', '4', '5', '6', '8'], 1))\n",
       "--- 旧\n+++ 新\n@@ -1,2 +1,2 @@\n-1\n+0\n 2\n@@ -6,2 +6,2 @@\n 6\n-7\n+8\n"},
      // One text holding the other, with blank lines and a last line
      // break of its own: each blank line goes (or comes) where it stood.
      {"blank lines taken out", "打印(对比.统一('a\\n\\nb\\n\\n', 'a\\nb\\n', 0))\n",
       "--- 旧\n+++ 新\n@@ -2 +1,0 @@\n-\n@@ -4 +2,0 @@\n-\n"},
      {"blank lines put in", "打印(对比.统一('a\\nb', 'a\\n\\nb\\n\\n', 0))\n",
       "--- 旧\n+++ 新\n@@ -1,0 +2 @@\n+\n@@ -2,0 +4 @@\n+\n"},
      {"context by keyword", "打印(对比.统一('a', 'b', 上下文=0))\n", "--- 旧\n+++ 新\n@@ -1 +1 @@\n-a\n+b\n"},
      {"a huge context", "打印(对比.统一('a\\nb', 'a\\nc', 10 ** 30))\n", "--- 旧\n+++ 新\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
      {"negative context", "对比.统一('a', 'b', -1)\n", "错误 类型错误：「上下文」要传 0 或正整数"},
      {"a float context", "对比.统一('a', 'b', 1.0)\n", "错误 类型错误：「上下文」要传 0 或正整数"},
  };
  expect_outputs(cases, kPrelude);
}

// An empty text is an empty range at the top, whatever the context.
TEST(DiffScripts, UnifiedDiffsOfEmptyTexts) {
  const ScriptCase cases[] = {
      {"into an empty text", "打印(对比.统一('', 'a\\nb', 上下文))\n", "--- 旧\n+++ 新\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"one line into an empty text", "打印(对比.统一([], ['a'], 上下文))\n", "--- 旧\n+++ 新\n@@ -0,0 +1 @@\n+a\n"},
      {"everything deleted", "打印(对比.统一('a\\nb', '', 上下文))\n", "--- 旧\n+++ 新\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"one line deleted", "打印(对比.统一('a', [], 上下文))\n", "--- 旧\n+++ 新\n@@ -1 +0,0 @@\n-a\n"},
  };
  for (const char* context : {"0", "1", "3"}) {
    SCOPED_TRACE(std::string("context ") + context);
    expect_outputs(cases, std::string(kPrelude) + "上下文 = " + context + "\n");
  }
}

// A unified diff of millions of lines against none: the lines are held
// once more as views and once as numbers, the comparison costs next to
// nothing, and the diff is written into room of its size, so the whole
// takes at most about 50 bytes a line beyond the texts given and made.
TEST(DiffScripts, AOneSidedUnifiedDiffStaysInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const size_t kLines = 2'000'000;
  std::string text;
  for (size_t i = 0; i < kLines; ++i) text += "第 " + std::to_string(i) + " 行\n";
  const Value empty = testing::T(""), lines = testing::T(text);
  const std::string header_in = "--- 旧\n+++ 新\n@@ -0,0 +1," + std::to_string(kLines) + " @@\n+第 0 行\n+第 1 行\n";
  const std::string header_out = "--- 旧\n+++ 新\n@@ -1," + std::to_string(kLines) + " +0,0 @@\n-第 0 行\n-第 1 行\n";
  // Each line gains its mark and gives up its line break to the one before.
  const size_t size = header_in.size() - std::string("\n+第 0 行\n+第 1 行\n").size() + text.size() + kLines;
  for (bool deleted : {false, true}) {
    EXPECT_TRUE(succeeds_within(50 * kLines + size, [&] {
      const RunResult diff =
          testing::call_stdlib("对比", "统一", {deleted ? lines : empty, deleted ? empty : lines, testing::I(3)});
      return diff.ok() && diff.value().as_text().size() == size &&
             diff.value().as_text().starts_with(deleted ? header_out : header_in);
    })) << deleted;
  }
}

TEST(DiffScripts, SideBySide) {
  const ScriptCase cases[] = {
      {"equal and changed rows", "打印(对比.并排(['a', 'b'], ['a', 'c'], 4))\n", "a    | a   \nb    ~| c   \n"},
      {"wide characters are cut", "打印(对比.并排('八个汉字八个汉字', '', 5))\n", "八个… ~|      \n"},
      {"latin text is cut", "打印(对比.并排('abcdef', 'abcdef', 4))\n", "abc… | abc…\n"},
      {"a deleted empty line", "打印(对比.并排('a\\n\\n', 'a\\n', 4))\n", "a    | a   \n      |     \n"},
      {"width three", "对比.并排('a', 'b', 3)\n", "错误 类型错误：「宽」要传不小于 4 的整数"},
      {"negative width", "对比.并排('a', 'b', -3)\n", "错误 类型错误：「宽」要传 0 或正整数"},
      {"nothing to show at any width", "打印(长度(对比.并排('', '', 10 ** 30)))\n", "0\n"},
      {"a width too large to build", "对比.并排('a', 'b', 10 ** 10)\n",
       "错误 值错误：「并排」的结果太大了：宽 10000000000、1 行会超出 2147483648 字节的上限"},
  };
  expect_outputs(cases, kPrelude);
}

// ---- against diff and patch ------------------------------------------------

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

std::string unified(const std::string& old_text, const std::string& new_text, int context) {
  RunResult r = testing::call_stdlib("对比", "统一", {Value::text(old_text), Value::text(new_text), Value::integer(context)});
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::string(r.value().as_text()) : "";
}

// An edit of distinct lines that brings in only new lines, so that the
// common lines are one and the same for every comparer.
struct Edit {
  std::vector<std::string> old_lines, new_lines;
};

Edit random_edit(std::mt19937& rng) {
  Edit e;
  const size_t n = rng() % 25;
  for (size_t i = 0; i < n; ++i) e.old_lines.push_back("行" + std::to_string(i));
  int fresh = 0;
  for (size_t i = 0; i <= n; ++i) {
    const unsigned roll = rng() % 10;
    if (roll == 0) {  // lines come in before old line i
      for (unsigned k = rng() % 3 + 1; k > 0; --k) e.new_lines.push_back("新" + std::to_string(fresh++));
    }
    if (i == n) break;
    if (roll == 2) {  // old line i is rewritten
      e.new_lines.push_back("改" + std::to_string(fresh++));
    } else if (roll != 1) {  // roll 1: old line i goes
      e.new_lines.push_back(e.old_lines[i]);
    }
  }
  return e;
}

// diff -u differs in one point only: it cuts an equal stretch at either
// end of the texts to the context even when it is at most twice as long.
// Where that does not come up, the hunks are the same, empty ranges too.
TEST(DiffReference, UnifiedDiffsAgreeWithDiff) {
  if (!have_program("diff")) GTEST_SKIP() << "diff is not available";
  TempDir dir;
  std::mt19937 rng(3);
  int compared = 0;
  for (int round = 0; round < 120; ++round) {
    const Edit e = random_edit(rng);
    const int context = std::vector<int>{0, 1, 3}[rng() % 3];
    if (e.old_lines == e.new_lines) continue;
    size_t head = 0, tail = 0;
    const size_t shorter = std::min(e.old_lines.size(), e.new_lines.size());
    while (head < shorter && e.old_lines[head] == e.new_lines[head]) ++head;
    while (tail < shorter - head && e.old_lines[e.old_lines.size() - 1 - tail] == e.new_lines[e.new_lines.size() - 1 - tail])
      ++tail;
    const size_t c = static_cast<size_t>(context);
    auto cut_alike = [c](size_t stretch) { return stretch <= c || stretch > 2 * c; };
    const std::string ours = unified(joined_lines(e.old_lines), joined_lines(e.new_lines), context);
    if (!cut_alike(head) || !cut_alike(tail)) continue;
    write_file(dir / "old", joined_lines(e.old_lines));
    write_file(dir / "new", joined_lines(e.new_lines));
    const CommandRun run = run_command("diff -U" + std::to_string(context) + " " + shell_quote(dir / "old") + " " +
                                       shell_quote(dir / "new"));
    ASSERT_EQ(run.status, 1);
    const std::string theirs = run.out.substr(run.out.find("\n@@") + 1);
    ASSERT_TRUE(ours.starts_with("--- 旧\n+++ 新\n@@"));
    EXPECT_EQ(ours.substr(ours.find("\n@@") + 1) + "\n", theirs)
        << "context " << context << "\n" << joined_lines(e.old_lines) << "----\n" << joined_lines(e.new_lines);
    ++compared;
  }
  EXPECT_GE(compared, 60);  // the rest changed nothing or met the difference above
}

// Whether patch takes each hunk where it belongs: patch reads a hunk with
// less context before its first change than after its last as one at the
// start of the text, and one with less after than before as one at the
// end. So every hunk must have as much context on either side, or less
// only where it reaches the start or the end.
bool hunks_sit_where_patch_looks(const std::string& diff, size_t old_count) {
  std::vector<std::vector<std::string>> hunks;
  std::vector<size_t> starts;
  std::istringstream in(diff);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@@ -")) {
      hunks.emplace_back();
      starts.push_back(std::stoul(line.substr(4)));
    } else if (!hunks.empty()) {
      hunks.back().push_back(line);
    }
  }
  for (size_t h = 0; h < hunks.size(); ++h) {
    const std::vector<std::string>& lines = hunks[h];
    size_t before = 0, after = 0, old_lines = 0;
    while (before < lines.size() && lines[before][0] == ' ') ++before;
    while (after < lines.size() && lines[lines.size() - 1 - after][0] == ' ') ++after;
    for (const std::string& line : lines) old_lines += line[0] != '+';
    const bool at_start = starts[h] == 1, at_end = starts[h] - 1 + old_lines == old_count;
    if (!(before == after || (before < after && at_start) || (after < before && at_end))) return false;
  }
  return true;
}

// patch applies the diffs of texts whose lines all end in "\n" when each
// hunk's context sits as above: always with no context (where an empty
// range must name the line after which it stands, or patch puts the lines
// one place too late), and otherwise but where an equal stretch at the
// start or end of the texts is longer than the context and at most twice
// as long.
TEST(DiffReference, PatchRebuildsTheNewText) {
  if (!have_program("patch")) GTEST_SKIP() << "patch is not available";
  TempDir dir;
  std::mt19937 rng(9);
  int applied = 0, without_context = 0;
  for (int round = 0; round < 300; ++round) {
    // Few distinct lines, so the same line turns up in many places and a
    // hunk put at the wrong line would not go unnoticed.
    std::vector<std::string> old_lines(rng() % 20), new_lines;
    for (std::string& line : old_lines) line = std::string(1, static_cast<char>('a' + rng() % 3));
    for (const std::string& line : old_lines) {
      if (rng() % 4 == 0) new_lines.push_back(std::string(1, static_cast<char>('a' + rng() % 4)));
      if (rng() % 5 != 0) new_lines.push_back(line);
    }
    if (rng() % 3 == 0) new_lines.push_back("z");
    const int context = static_cast<int>(rng() % 4);
    const std::string old_text = joined_lines(old_lines), new_text = joined_lines(new_lines);
    const std::string ours = unified(old_text, new_text, context);
    if (ours.empty()) {
      EXPECT_EQ(old_text, new_text);
      continue;
    }
    if (!hunks_sit_where_patch_looks(ours, old_lines.size())) {
      EXPECT_NE(context, 0) << ours;
      continue;
    }
    ++applied;
    without_context += context == 0;
    write_file(dir / "old", old_text);
    write_file(dir / "diff", ours + "\n");
    std::remove((dir / "out").c_str());
    const CommandRun run = run_command("patch --batch --silent --fuzz=0 -o " + shell_quote(dir / "out") + " " +
                                       shell_quote(dir / "old") + " < " + shell_quote(dir / "diff") + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out << ours;
    EXPECT_EQ(read_file(dir / "out"), new_text) << "context " << context << "\n" << ours;
  }
  EXPECT_GE(applied, 180);
  EXPECT_GE(without_context, 55);
}

}  // namespace
}  // namespace tovik::test
