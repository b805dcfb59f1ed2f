#include "packages/locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "io/io.h"
#include "package_env.h"
#include "packages/package_name.h"
#include "packages/temp_paths.h"

namespace tovik {
namespace {

TEST(PackageName, OnlyPlainDirectoryNamesPass) {
  for (std::string_view good : {"demo", "演示", "a.b", "...", ".hidden", "-x", "with space", "v1.0"})
    EXPECT_TRUE(check_package_name(good).ok()) << good;
  for (std::string_view bad : std::vector<std::string_view>{"", ".", "..", "/", "../..", "a/b", "/etc", "a\\b", "demo/",
                                                            std::string_view("a\0b", 3)})
    EXPECT_FALSE(check_package_name(bad).ok()) << bad;
  EXPECT_EQ(check_package_name("../x").error(),
            "包名「../x」不能用：包名必须是单独一个目录名，不能为空，不能是「.」或「..」，也不能含「/」「\\」或空字符");
}

// A control character, a format character or a line or paragraph separator
// would reach directory names, archive names and listings (a U+202E shows
// the name reversed); the refusal names the rule and the first such
// character, and shows them escaped by their whole code point, so the message itself cannot act on the
// terminal. A name that starts with the staging prefix would be taken for an
// unfinished install. Other characters beyond ASCII stay allowed.
TEST(PackageName, HiddenCharactersAndStagingNamesAreRefusedWithTheirReason) {
  const std::string control = "」不能用：包名里不能有控制字符（";
  const std::string format = "」不能用：包名里不能有改变文字显示的格式字符或换行、分段符（";
  const struct {
    std::string_view name;
    std::string message;
  } refused[] = {
      {"a\x1b[31mb", "包名「a\\x1B[31mb" + control + "U+001B）"},
      {"tab\tname", "包名「tab\\x09name" + control + "U+0009）"},
      {"del\x7f", "包名「del\\x7F" + control + "U+007F）"},
      {"csi\xc2\x9b" "2J", "包名「csi\\x9B2J" + control + "U+009B）"},
      {"evil\xe2\x80\xaegnp", "包名「evil\\u202Egnp" + format + "U+202E）"},
      {"line\xe2\x80\xa8two", "包名「line\\u2028two" + format + "U+2028）"},
      {"para\xe2\x80\xa9", "包名「para\\u2029" + format + "U+2029）"},
      {"\xef\xbb\xbf" "bom", "包名「\\uFEFFbom" + format + "U+FEFF）"},
      {"zero\xe2\x80\x8bwidth", "包名「zero\\u200Bwidth" + format + "U+200B）"},
      // Above U+FFFF every digit is shown: a tag character, a musical beam and a
      // Kaithi number sign were shown cut to four digits, as other characters.
      {"a\xf3\xa0\x80\x81" "b", "包名「a\\U000E0001b" + format + "U+E0001）"},
      {"\xf0\x9d\x85\xb3" "beam", "包名「\\U0001D173beam" + format + "U+1D173）"},
      {"k\xf0\x91\x82\xbd", "包名「k\\U000110BD" + format + "U+110BD）"},
      {".tovik-staging-mine", "包名「.tovik-staging-mine」不能用：以「.tovik-staging-」开头的名字留给安装用的临时目录"},
  };
  for (const auto& [name, message] : refused) EXPECT_EQ(check_package_name(name).error(), message);
  for (std::string_view good : {"caf\xc3\xa9", "nb\xc2\xa0sp", "\xc2\xbfqu\xc3\xa9", "演示包", ".tovik-stage", "\xff"})
    EXPECT_TRUE(check_package_name(good).ok()) << good;
}

TEST(JoinPathText, FollowsThePlatformRules) {
  EXPECT_EQ(join_path_text("a", "b"), "a/b");
  EXPECT_EQ(join_path_text("a/", "b"), "a/b");
  EXPECT_EQ(join_path_text("", "b"), "b");
  EXPECT_EQ(join_path_text("a", "/b"), "/b");
  EXPECT_EQ(join_path_text("a", ""), "a/");
}

class Locations : public test::PackageEnv {};

TEST_F(Locations, HomeComesFromUserProfileThenHome) {
  EXPECT_EQ(home_dir_text(), home());
  {
    tovik::testing::ScopedEnv empty_profile("USERPROFILE", "");
    EXPECT_EQ(home_dir_text(), home());
  }
  {
    tovik::testing::ScopedEnv profile("USERPROFILE", "/p");
    EXPECT_EQ(home_dir_text(), "/p");
  }
  tovik::testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(home_dir_text(), ".");
  EXPECT_EQ(package_search_dirs(), (std::vector<std::string>{local_packages(), "./.tovik/packages"}));
}

TEST_F(Locations, SearchDirectoriesAreLocalThenHomeWithoutRepeats) {
  EXPECT_EQ(package_search_dirs(), (std::vector<std::string>{local_packages(), home_packages()}));
  tovik::testing::ScopedEnv same("HOME", work());
  EXPECT_EQ(package_search_dirs(), (std::vector<std::string>{local_packages()}));
}

TEST_F(Locations, PrimaryAndFoundPackageDirectories) {
  EXPECT_EQ(primary_packages_dir(), home_packages());  // the local one does not exist yet
  test::make_dirs(home_packages() + "/both");
  test::make_dirs(home_packages() + "/home_only");
  EXPECT_EQ(find_installed_package_dir("home_only"), home_packages() + "/home_only");
  EXPECT_EQ(ensure_local_packages_dir(), local_packages());
  EXPECT_TRUE(is_directory(local_packages()));
  EXPECT_EQ(primary_packages_dir(), local_packages());
  test::make_dirs(local_packages() + "/both");
  EXPECT_EQ(find_installed_package_dir("both"), local_packages() + "/both");
  EXPECT_EQ(find_installed_package_dir("none"), std::nullopt);
  test::write_file(local_packages() + "/file", "");
  EXPECT_EQ(find_installed_package_dir("file"), std::nullopt);
  // A name that is no package name never becomes a path, even one that exists.
  EXPECT_EQ(find_installed_package_dir(".."), std::nullopt);
  EXPECT_EQ(find_installed_package_dir("."), std::nullopt);
  EXPECT_EQ(find_installed_package_dir("both/.."), std::nullopt);
}

TEST_F(Locations, IndexSourcesComeFromTovikIndexOrTheDefaults) {
  const std::vector<std::string> defaults(kDefaultIndexSources.begin(), kDefaultIndexSources.end());
  EXPECT_EQ(package_index_sources(), defaults);
  for (const std::string& d : defaults) EXPECT_TRUE(d.starts_with("https://") && d.ends_with("packages/%E7%B4%A2%E5%BC%95.json"));
  {
    tovik::testing::ScopedEnv blank("TOVIK_INDEX", "  \t ");
    EXPECT_EQ(package_index_sources(), defaults);
  }
  tovik::testing::ScopedEnv one("TOVIK_INDEX", "  http://h/a.json http://h/b.json \n");
  EXPECT_EQ(package_index_sources(), (std::vector<std::string>{"http://h/a.json http://h/b.json"}));
}

TEST_F(Locations, TemporaryDirectoriesArePrivateFreshAndUnguessable) {
  EXPECT_EQ(system_temp_dir(), tmp());
  std::set<std::string> made;
  for (int i = 0; i < 3; ++i) {
    Outcome<std::string> dir = create_temp_directory("tovik-pkg-");
    ASSERT_TRUE(dir.ok()) << dir.error();
    const std::string prefix = tmp() + "/tovik-pkg-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(dir.value().starts_with(prefix)) << dir.value();
    const std::string tail = dir.value().substr(prefix.size());  // counter, '-', six random characters
    EXPECT_EQ(tail.size() - tail.find('-'), 7u) << tail;
    struct stat st;
    ASSERT_EQ(::lstat(dir.value().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    made.insert(dir.value());
  }
  EXPECT_EQ(made.size(), 3u);
  tovik::testing::ScopedEnv unset("TMPDIR", std::nullopt);
  EXPECT_EQ(system_temp_dir(), "/tmp");
}

}  // namespace
}  // namespace tovik
