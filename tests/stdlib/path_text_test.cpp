// Path texts put together and taken apart without the file system: the
// joins of 文件.路径拼接 and 路径.连接, the last component and extension, the
// parent, and absolute paths against a given working directory.
#include "stdlib/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

// Checks functions that work on path texts alone, so no file has to exist and the working
// directory is passed in as an argument. Each test walks a table of inputs and expected texts. The
// joins are tested side by side, because the two functions agree on all rows here except the one
// whose later part starts with a backslash.
struct JoinCase {
  std::vector<std::string> parts;
  const char* file_join;  // 文件.路径拼接
  const char* path_join;  // 路径.连接
};

TEST(PathText, Joins) {
  // A part that starts with "/" discards what came before it, and ".." is kept as written. For
  // {"a", "\\b"} the file join sees an ordinary name, while the path join treats the backslash as
  // a leading slash and starts over at /b.
  const JoinCase cases[] = {
      {{"a", "b/", "c"}, "a/b/c", "a/b/c"},
      {{"a", "/b"}, "/b", "/b"},
      {{"a", "/b", "c"}, "/b/c", "/b/c"},
      {{"./a/", ".", "b"}, "a/b", "a/b"},
      {{"a", "..", "b"}, "a/../b", "a/../b"},
      {{}, ".", "."},
      {{"/"}, "/", "/"},
      {{"a\\b", "c"}, "a\\b/c", "a\\b/c"},
      {{"a", ""}, "a", "a"},
      {{"a", "\\b"}, "a/\\b", "/b"},
      {{"", "a"}, "a", "a"},
      {{"", ""}, ".", "."},
      {{"//x//y/", "./z"}, "/x/y/z", "/x/y/z"},
      {{"a", "/"}, "/", "/"},
      {{".", "./"}, ".", "."},
  };
  for (const JoinCase& c : cases) {
    // The brackets make empty parts visible in a failure: {"", "a"} shows as [][a].
    std::string shown;
    for (const std::string& p : c.parts) shown += "[" + p + "]";
    EXPECT_EQ(join_file_path(c.parts), c.file_join) << shown;
    EXPECT_EQ(join_path_parts(c.parts), c.path_join) << shown;
  }
}

TEST(PathText, NameExtensionAndStem) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
    const char* stem;
  };
  const Case cases[] = {
      {"a/b/", "b", "", "b"},
      {"C:\\x\\y.txt", "y.txt", ".txt", "y"},
      {"/", "", "", ""},
      {"", "", "", ""},
      {"a.tar.gz", "a.tar.gz", ".gz", "a.tar"},
      {".bashrc", ".bashrc", "", ".bashrc"},
      {"a.", "a.", "", "a."},
      {"dir.d/file", "file", "", "file"},
      {"dir/x.y.z", "x.y.z", ".z", "x.y"},
      {"dir/", "dir", "", "dir"},
      {"目录/报告.文档", "报告.文档", ".文档", "报告"},
      {"..", "..", "", ".."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_last_component(c.path), c.name) << c.path;
    // path_extension is given the last component, not the whole path, so the dot in dir.d/file
    // plays no part.
    EXPECT_EQ(path_extension(path_last_component(c.path)), c.extension) << c.path;
    EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
  }
}

TEST(PathText, Parent) {
  // Only "/" separates components here, so a\b\c is a single name with parent ".". In x\y/z the
  // parent is x\y, which comes out as x/y.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/c", "a/b"}, {"a/b/", "a"},      {"/a", "/"},          {"a", "."},       {"../a", ".."},
      {"a//b//c", "a//b"}, {"", "."},       {"/", "."},           {"///", "."},     {"a/./b/c", "a/./b"},
      {"a/b/.", "a"},   {"./a", "."},       {"/./a", "/"},        {"a\\b\\c", "."}, {"x\\y/z", "x/y"},
      {".", "."},       {"/a/b//", "/a"},   {"//a/b", "//a"},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_path_text(path), parent) << path;
}

TEST(PathText, Absolute) {
  // Exactly two leading slashes are kept, while three shrink to one. A trailing slash survives,
  // but ".." is not resolved.
  const std::pair<const char*, const char*> cases[] = {
      {"a/./b/../c/", "/home/u/a/b/../c/"},
      {"///x", "/x"},
      {"//x", "//x"},
      {"//", "//"},
      {"/", "/"},
      {".", "/home/u"},
      {"./", "/home/u/"},
      {"./a", "/home/u/a"},
      {"a//b/.", "/home/u/a/b"},
      {"..", "/home/u/.."},
      {"/a/b/", "/a/b/"},
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(absolute_path_text(path, "/home/u"), absolute) << path;
  // A working directory that already ends in a slash must not give "//a".
  EXPECT_EQ(absolute_path_text("a", "/"), "/a");
}

}  // namespace
}  // namespace tovik
