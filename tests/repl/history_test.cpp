// The history rules and its file: where it lives, what is stored, how it
// reads back, and that it is written owner-only and as it grows.
#include "repl/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "test_files.h"
#include "host_env.h"

namespace tovik {
namespace {

using test::read_file;
using test::TempDir;
using testing::ScopedEnv;

// Follows symbolic links, as stat does, and masks off the file type bits. A failed stat records a
// test failure but does not stop the test: the zeroed struct then yields 0, which matches none of
// the modes expected below.
mode_t permission_bits(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The first row shows a non-empty TOVIK_HISTORY winning over the rest. USERPROFILE comes next and
// counts even when empty, which leaves a relative path; HOME is consulted only when USERPROFILE is
// unset, and "." stands in when all three are.
TEST(ReplHistoryPath, ComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> history, userprofile, home;
    std::string path;
  };
  const Case cases[] = {
      {"/tmp/h.txt", "/u", "/home/a", "/tmp/h.txt"},
      {"", std::nullopt, "/home/a", "/home/a/.tovik/repl_history.txt"},  // empty: not chosen
      {std::nullopt, "/u", "/home/a", "/u/.tovik/repl_history.txt"},
      {std::nullopt, std::nullopt, "/home/a/", "/home/a/.tovik/repl_history.txt"},
      {std::nullopt, "", "/home/a", ".tovik/repl_history.txt"},  // empty but set
      {std::nullopt, std::nullopt, std::nullopt, "./.tovik/repl_history.txt"},
  };
  for (const Case& c : cases) {
    // All three variables are set up for each row, so that no value from the test process's own
    // environment decides the result.
    ScopedEnv history("TOVIK_HISTORY", c.history), userprofile("USERPROFILE", c.userprofile), home("HOME", c.home);
    EXPECT_EQ(repl_history_path(), c.path);
  }
}

TEST(ReplHistoryPush, StoresWhatWasTypedOnce) {
  std::vector<std::string> h;
  EXPECT_TRUE(repl_history_push(h, "x = 1\r\n"));
  EXPECT_FALSE(repl_history_push(h, "x = 1"));  // the same as the newest
  EXPECT_FALSE(repl_history_push(h, " \t　\n"));  // white space only, the full-width space included
  EXPECT_TRUE(repl_history_push(h, "  y  "));  // kept as typed
  // Accepted again because only the newest entry is compared, and that is now "  y  ".
  EXPECT_TRUE(repl_history_push(h, "x = 1"));
  EXPECT_EQ(h, (std::vector<std::string>{"x = 1", "  y  ", "x = 1"}));

  std::vector<std::string> full;
  // Pushes 1 to 501 into a list that holds 500, so the oldest entry, "1", falls out.
  for (size_t i = 1; i <= kMaxReplHistory + 1; ++i) repl_history_push(full, std::to_string(i));
  ASSERT_EQ(full.size(), kMaxReplHistory);
  EXPECT_EQ(full.front(), "2");
  EXPECT_EQ(full.back(), "501");
}

TEST(ReplHistoryListing, NumbersTheNewestEntries) {
  EXPECT_EQ(repl_history_listing({}), "（还没有历史）\n");
  EXPECT_EQ(repl_history_listing({"a", "b"}), "   1  a\n   2  b\n");
}

TEST(ReplHistoryFile, ReadsEveryNonBlankLine) {
  TempDir dir;
  const std::string path = dir.path() + "/h.txt";
  // Blank lines vanish, "b\r\n" followed by "b" becomes one entry, and the last line counts
  // without a line feed.
  std::ofstream(path, std::ios::binary) << "a\n\n  \nb\r\nb\n如果 真:\n    c";
  ReplHistory history(path);
  EXPECT_EQ(history.entries(), (std::vector<std::string>{"a", "b", "如果 真:", "    c"}));

  // One bad byte discards the whole file, the valid "a" included.
  std::ofstream(path, std::ios::binary) << "a\n\xff\n";
  EXPECT_TRUE(ReplHistory(path).entries().empty());  // not UTF-8
  EXPECT_TRUE(ReplHistory(dir.path() + "/none.txt").entries().empty());
}

TEST(ReplHistoryFile, IsWrittenOwnerOnlyAsItGrows) {
  TempDir dir;
  const std::string path = dir.path() + "/新/更深/h.txt";
  {
    ReplHistory history(path);
    history.add("秘密 = 1");
    EXPECT_EQ(read_file(path), "秘密 = 1\n");  // at once, not at the end
    history.add("秘密 = 1");
    history.add("如果 真:\n    打印(1)");
    EXPECT_EQ(read_file(path), "秘密 = 1\n如果 真:\n    打印(1)\n");
  }
  EXPECT_EQ(permission_bits(path), 0600u);
  EXPECT_EQ(permission_bits(dir.path() + "/新"), 0700u);
  EXPECT_EQ(permission_bits(dir.path() + "/新/更深"), 0700u);

  ReplHistory again(path);
  // The file keeps no boundary between entries, so the two-line entry comes back as two.
  EXPECT_EQ(again.entries(), (std::vector<std::string>{"秘密 = 1", "如果 真:", "    打印(1)"}));
}

TEST(ReplHistoryFile, FirstWriteRewritesTheFileAndSaveTrimsIt) {
  TempDir dir;
  const std::string path = dir.path() + "/h.txt";
  std::string old;
  // 510 numbers and the unterminated line make 511 lines; loading keeps the newest 500, starting
  // at 12.
  for (size_t i = 1; i <= kMaxReplHistory + 10; ++i) old += std::to_string(i) + "\n";
  old += "末尾没有换行";
  std::ofstream(path, std::ios::binary) << old;
  ::chmod(path.c_str(), 0644);

  ReplHistory history(path);
  ASSERT_EQ(history.entries().size(), kMaxReplHistory);
  history.add("新");
  history.add("又一个");
  std::string text = read_file(path);
  // The first add pushes out 12 and rewrites the file from 13. The second only appends, so the
  // file holds 501 lines until save() trims it to start at 14.
  EXPECT_TRUE(text.starts_with("13\n")) << text.substr(0, 20);
  EXPECT_TRUE(text.ends_with("末尾没有换行\n新\n又一个\n"));
  EXPECT_EQ(permission_bits(path), 0600u);  // a file rewritten is owner-only too

  history.save();
  text = read_file(path);
  EXPECT_TRUE(text.starts_with("14\n")) << text.substr(0, 20);
  EXPECT_TRUE(text.ends_with("末尾没有换行\n新\n又一个\n"));

  ReplHistory empty(dir.path() + "/空.txt");
  empty.save();
  // Reads back as no entries, since blank lines are skipped.
  EXPECT_EQ(read_file(dir.path() + "/空.txt"), "\n");
}

TEST(ReplHistoryFile, ThroughALinkTheTargetIsRewritten) {
  TempDir dir;
  const std::string target = dir.path() + "/真的.txt", link = dir.path() + "/链接.txt";
  std::ofstream(target) << "旧\n";
  std::filesystem::create_symlink(target, link);
  ReplHistory history(link);
  history.add("新");
  // Replacing the path itself with a new file would have destroyed the link.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), "旧\n新\n");
}

}  // namespace
}  // namespace tovik
