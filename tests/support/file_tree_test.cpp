/*
 * Runs remove_tree on real trees built inside a TempDir and judges the result by what is left on
 * disk. The trees hold nested directories, links, a FIFO and a chain too deep for a single path.
 * Where a link leads to a target outside the tree, the target's contents are read back afterwards,
 * because a success result alone would not show that the link was followed. Setup steps use
 * ASSERT, so a failed mkdir or symlink ends the test before remove_tree is judged on a half-built
 * tree.
 */
#include "support/files/file_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/os_error.h"
#include "test_files.h"

namespace tovik {
namespace {

TEST(RemoveTree, RemovesFilesDirectoriesAndLinksButNothingLinkedTo) {
  test::TempDir tmp;
  const std::string outside = tmp / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
  test::write_file(outside + "/keep.txt", "keep");

  const std::string t = tmp / "tree";
  // The empty suffix creates the root itself. Parents come before children because mkdir makes one
  // level only.
  for (const char* d : {"", "/a", "/a/b", "/empty"}) ASSERT_EQ(::mkdir((t + d).c_str(), 0777), 0);
  test::write_file(t + "/top.txt", "x");
  test::write_file(t + "/a/b/deep.txt", "x");
  ASSERT_EQ(::symlink(outside.c_str(), (t + "/a/to_outside").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (t + "/file_link").c_str()), 0);
  // Resolved from a/b, ".." is the directory a, so a walk that followed this link would go round
  // in a circle.
  ASSERT_EQ(::symlink("..", (t + "/a/b/up").c_str()), 0);
  // A plain read-only open of a FIFO waits for a writer, so opening every entry to learn its type
  // could hang here.
  ASSERT_EQ(::mkfifo((t + "/fifo").c_str(), 0600), 0);

  // The trailing slash is part of the test: it must still name the tree.
  ASSERT_TRUE(remove_tree(t + "/").ok());
  EXPECT_FALSE(test::path_exists(t));
  EXPECT_EQ(test::read_file(outside + "/keep.txt"), "keep");
}

TEST(RemoveTree, ALinkIsRemovedAsALink) {
  test::TempDir tmp;
  const std::string target = tmp / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
  test::write_file(target + "/f", "f");
  ASSERT_EQ(::symlink(target.c_str(), (tmp / "link").c_str()), 0);
  ASSERT_TRUE(remove_tree(tmp / "link").ok());
  EXPECT_FALSE(test::path_exists(tmp / "link"));
  EXPECT_EQ(test::read_file(target + "/f"), "f");
}

TEST(RemoveTree, MissingPathIsSuccessAndPlainFilesGo) {
  test::TempDir tmp;
  EXPECT_TRUE(remove_tree(tmp / "missing").ok());
  test::write_file(tmp / "f", "x");
  EXPECT_TRUE(remove_tree(tmp / "f").ok());
  EXPECT_FALSE(test::path_exists(tmp / "f"));
}

TEST(RemoveTree, RefusesPathsThatNameNoEntry) {
  test::TempDir tmp;
  const std::string d = tmp / "d";
  ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
  for (const std::string& p : {std::string(""), d + "/..", d + "/.", std::string("/")}) {
    EXPECT_FALSE(remove_tree(p).ok()) << p;
  }
  // Up to its NUL byte, the path names d itself.
  const OutcomeStatus nul = remove_tree(d + std::string(1, '\0') + "x");
  // ASSERT, since the next line reads error(), which only makes sense for a failure.
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), kNulInPathText);
  EXPECT_TRUE(test::path_exists(d));
}

// A tree deeper than any path can spell: made one level at a time through
// descriptors, as an archive's extraction can make it.
TEST(RemoveTree, RemovesATreeDeeperThanAPathCanSpell) {
  test::TempDir tmp;
  const std::string t = tmp / "deep";
  ASSERT_EQ(::mkdir(t.c_str(), 0777), 0);
  int fd = ::open(t.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string level(200, 'n');
  for (int i = 0; i < 40; ++i) {  // 40 × 201 bytes: twice PATH_MAX
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0777), 0);
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    // A file on each level keeps every directory non-empty, so rmdir fails until that level has
    // been cleared.
    const int f = ::openat(next, "file", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(f, 0);
    ::close(f);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  ASSERT_TRUE(remove_tree(t).ok());
  EXPECT_FALSE(test::path_exists(t));
}

}  // namespace
}  // namespace tovik
