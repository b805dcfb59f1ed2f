#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/source_files.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class SourceFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik_source_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  void touch(const std::string& rel) {
    fs::create_directories((fs::path(root_) / rel).parent_path());
    std::ofstream(fs::path(root_) / rel) << "x = 1\n";
  }
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (fs::path(root_) / rel).c_str()), 0);
  }
  // Paths relative to the root, in the order given.
  std::vector<std::string> relative(const std::vector<std::string>& paths) const {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(p.substr(root_.size() + 1));
    return out;
  }

  std::string root_;
};

TEST_F(SourceFiles, ExtensionIsExactlyTvkAfterTheLastDot) {
  for (const char* name : {"a.tvk", "b.c.tvk", ".tvk", "d.TVK", "e.tvkx", "f", ".g.tvk"}) touch(name);
  std::vector<std::string> all;
  collect_source_files(root_, all);
  std::vector<std::string> names = relative(all);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".g.tvk", "a.tvk", "b.c.tvk"}));

  std::vector<std::string> checked;
  collect_check_targets(root_, checked);
  EXPECT_EQ(relative(checked), (std::vector<std::string>{"a.tvk", "b.c.tvk"}));
}

TEST_F(SourceFiles, CheckTargetsSkipToolFoldersBelowTheRootAndSortByName) {
  for (const char* rel : {"z.tvk", "b/y.tvk", "a.tvk", "node_modules/m.tvk", "build-env/e.tvk", "__pycache__/p.tvk",
                          ".git/g.tvk", ".hidden/h.tvk", "b/a/x.tvk"})
    touch(rel);
  std::vector<std::string> checked;
  collect_check_targets(root_, checked);
  EXPECT_EQ(relative(checked), (std::vector<std::string>{"a.tvk", "b/a/x.tvk", "b/y.tvk", "z.tvk"}));

  // The names are tested only below the directory given.
  std::vector<std::string> inside;
  collect_check_targets(root_ + "/node_modules", inside);
  EXPECT_EQ(relative(inside), std::vector<std::string>{"node_modules/m.tvk"});

  std::vector<std::string> all;
  collect_source_files(root_, all);
  EXPECT_EQ(all.size(), 9u);
}

TEST_F(SourceFiles, LinksAreFollowedAndCyclesEnd) {
  touch("d/a.tvk");
  link(root_ + "/d", "d/back");  // d/back -> d: a cycle
  link("..", "d/up");             // d/up -> root: a cycle through the parent
  touch("other/b.tvk");
  link(root_ + "/other", "d/other");
  link(root_ + "/missing.tvk", "d/dangling.tvk");

  // other is reached twice (d/other, d/up/other) and listed once, under the
  // route whose names come first.
  std::vector<std::string> all;
  collect_source_files(root_ + "/d", all);
  EXPECT_EQ(relative(all), (std::vector<std::string>{"d/a.tvk", "d/other/b.tvk"}));

  std::vector<std::string> checked;
  collect_check_targets(root_ + "/d", checked);
  EXPECT_EQ(relative(checked), (std::vector<std::string>{"d/a.tvk", "d/dangling.tvk", "d/other/b.tvk"}));
}

// Folders that each link twice to the next: 2^20 routes to the deepest one.
// Each directory is walked once, so the walks end and list every file once.
TEST_F(SourceFiles, ADiamondOfLinksIsWalkedOncePerDirectory) {
  constexpr int kDepth = 20;
  auto level = [](int i) { return std::string("l").append(std::to_string(i)); };
  for (int i = 0; i <= kDepth; ++i) touch(level(i) + "/f" + std::to_string(i) + ".tvk");
  for (int i = 0; i < kDepth; ++i)
    for (const char* via : {"a", "b"}) link(root_ + "/" + level(i + 1), level(i) + "/" + via);

  std::vector<std::string> all;
  collect_source_files(root_ + "/l0", all);
  EXPECT_EQ(all.size(), kDepth + 1u);
  EXPECT_EQ(relative(all).front(), "l0/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/f20.tvk");
  std::vector<std::string> checked;
  collect_check_targets(root_ + "/l0", checked);
  EXPECT_EQ(checked, all);
}

// A caller's filter keeps the walk out of a folder, so a directory that is
// also reached through it is listed under the other route.
TEST_F(SourceFiles, AFilteredFolderIsNotTheRouteOfADirectory) {
  touch("src/m.tvk");
  touch(".cache/n.tvk");
  link(root_ + "/src", ".cache/src");  // ".cache" sorts before "src"
  std::vector<std::string> all;
  collect_source_files(root_, all, [](std::string_view name) { return name.starts_with('.'); });
  EXPECT_EQ(relative(all), std::vector<std::string>{"src/m.tvk"});
  all.clear();
  collect_source_files(root_, all);
  EXPECT_EQ(relative(all), (std::vector<std::string>{".cache/n.tvk", ".cache/src/m.tvk"}));
}

TEST_F(SourceFiles, JoinAddsOneSlash) {
  EXPECT_EQ(join_path(".", "a.tvk"), "./a.tvk");
  EXPECT_EQ(join_path("d/", "a.tvk"), "d/a.tvk");
  EXPECT_EQ(join_path("d", "a.tvk"), "d/a.tvk");
}

}  // namespace
}  // namespace tovik
