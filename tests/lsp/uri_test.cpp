/*
 * Checks both directions of the file URI conversion. Decoding is compared against fixed strings
 * and touches no files. Encoding is run on files and a link made in a temporary directory, then on
 * paths that need not exist, and paths that do exist must survive the round trip.
 */
#include "lsp/uri.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_files.h"

namespace tovik {
namespace {

TEST(FileUriToPath, DecodesThePathAndPlacesTheHost) {
  // Escapes are decoded before the drive letter is looked for: c%3A becomes /c:/x, whose third
  // character is a colon, so the leading slash goes. Malformed escapes such as %zz stay as text.
  struct Case {
    const char* uri;
    const char* path;
  } cases[] = {
      {"file:///home/u/%E6%96%87.tvk", "/home/u/文.tvk"},
      {"file://localhost/tmp/a", "/tmp/a"},
      {"file://server/share/a", "//server/share/a"},
      {"file:///C:/x", "C:/x"},
      {"file:///c%3A/x", "c:/x"},
      {"file:///a%zz", "/a%zz"},
      {"file:///a%2", "/a%2"},
      {"file:///a%20b?c#d", "/a b?c#d"},
      {"file:///%FF", "/\xEF\xBF\xBD"},
      {"file:///文:x", "文:x"},  // the third character, not byte, decides
      {"file://", ""},
  };
  for (const Case& c : cases) {
    auto path = file_uri_to_path(c.uri);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(path) << c.uri;
    EXPECT_EQ(*path, c.path) << c.uri;
  }
  for (const char* other : {"untitled:Untitled-1", "FILE:///a", "file:/a", ""}) EXPECT_FALSE(file_uri_to_path(other)) << other;
}

class PathToFileUri : public testing::Test {
 protected:
  std::string touch(const std::string& name) {
    std::ofstream(dir_ / name) << "x";
    return (dir_ / name).string();
  }
  // Must stay declared before dir_, whose initializer reads it.
  test::TempDir temp_;
  // Canonical: the temporary directory may itself lie behind a link.
  const std::filesystem::path dir_ = std::filesystem::canonical(temp_.path());
};

TEST_F(PathToFileUri, EncodesCanonicalPaths) {
  std::string blank = touch("a b.tvk");
  std::string wide = touch("文.tvk");
  // dir_ is joined in unescaped, so the temporary directory's own path must need no escaping.
  EXPECT_EQ(path_to_file_uri(blank), "file://" + dir_.string() + "/a%20b.tvk");
  EXPECT_EQ(path_to_file_uri(wide), "file://" + dir_.string() + "/%E6%96%87.tvk");
  // A link is resolved to what it names.
  std::filesystem::create_symlink(dir_ / "文.tvk", dir_ / "link.tvk");
  EXPECT_EQ(path_to_file_uri((dir_ / "link.tvk").string()), path_to_file_uri(wide));
  // Round trip of an existing path.
  EXPECT_EQ(file_uri_to_path(path_to_file_uri(blank)), blank);
  EXPECT_EQ(file_uri_to_path(path_to_file_uri(wide)), wide);
}

TEST_F(PathToFileUri, KeepsMissingPathsAsGiven) {
  // A missing relative path gets a leading slash and is not resolved against the working
  // directory.
  EXPECT_EQ(path_to_file_uri("x/y.tvk"), "file:///x/y.tvk");
  EXPECT_EQ(path_to_file_uri("C:\\x\\y.tvk"), "file:///C:/x/y.tvk");
  EXPECT_EQ(path_to_file_uri(""), "file:///");
  EXPECT_EQ(path_to_file_uri("/no/such/a#b?%.tvk"), "file:///no/such/a%23b%3F%25.tvk");
  EXPECT_EQ(path_to_file_uri("/no/such/(x)~!$&'*,;=@+[].tvk"), "file:///no/such/(x)~!$&'*,;=@+[].tvk");
  EXPECT_EQ(path_to_file_uri("\\\\?\\UNC\\srv\\s"), "file:////srv/s");
  EXPECT_EQ(path_to_file_uri("\\\\?\\C:\\x"), "file:///C:/x");
}

}  // namespace
}  // namespace tovik
