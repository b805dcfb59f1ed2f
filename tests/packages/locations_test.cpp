// Package directories and index sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "captured_output.h"
#include "host_env.h"
#include "packages/locations.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(PackageLocations, SearchDirsAreLocalThenHomeWithoutRepeats) {
  test::TempDir tmp;
  test::ScopedChdir in(tmp.path());
  std::string cwd = fs::current_path().string();
  testing::ScopedEnv profile("USERPROFILE", "");  // empty: HOME decides
  {
    testing::ScopedEnv home("HOME", cwd);
    EXPECT_EQ(package_search_dirs(), std::vector<std::string>{cwd + "/.tovik/packages"});
  }
  {
    testing::ScopedEnv home("HOME", "/家/");
    EXPECT_EQ(package_search_dirs(), (std::vector<std::string>{cwd + "/.tovik/packages", "/家/.tovik/packages"}));
  }
  {
    testing::ScopedEnv home("HOME", std::nullopt);
    testing::ScopedEnv no_profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(home_dir_text(), ".");
    EXPECT_EQ(package_search_dirs().back(), "./.tovik/packages");
  }
}

TEST(PackageLocations, JoinPathText) {
  EXPECT_EQ(join_path_text("a", "b"), "a/b");
  EXPECT_EQ(join_path_text("a/", "b"), "a/b");
  EXPECT_EQ(join_path_text("", "b"), "b");
  EXPECT_EQ(join_path_text("a", "/b"), "/b");
  EXPECT_EQ(join_path_text("a", ""), "a/");
}

TEST(PackageLocations, IndexSources) {
  {
    testing::ScopedEnv index("TOVIK_INDEX", "  http://127.0.0.1:1/索引.json\t");
    EXPECT_EQ(package_index_sources(), std::vector<std::string>{"http://127.0.0.1:1/索引.json"});
  }
  for (std::optional<std::string> blank : {std::optional<std::string>("   "), std::optional<std::string>()}) {
    testing::ScopedEnv index("TOVIK_INDEX", blank);
    std::vector<std::string> sources = package_index_sources();
    ASSERT_EQ(sources.size(), 2u);
    for (const std::string& s : sources) {
      EXPECT_TRUE(s.starts_with("https://")) << s;
      EXPECT_TRUE(s.ends_with("packages/%E7%B4%A2%E5%BC%95.json")) << s;
    }
  }
}

}  // namespace
}  // namespace tovik
