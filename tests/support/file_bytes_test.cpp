#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace tovik {
namespace {

TEST(FileBytes, BlocksCoverTheWholeFileInOrder) {
  test::TempDir tmp;
  std::string content;
  for (uint32_t i = 0; i < 1'000'000; ++i) content += static_cast<char>(i * 31u >> 4);
  test::write_file(tmp / "f", content);
  test::write_file(tmp / "empty", "");

  std::string joined;
  size_t blocks = 0;
  ASSERT_TRUE(read_file_blocks(tmp / "f", [&](std::string_view b) {
                joined.append(b);
                ++blocks;
              }).ok());
  EXPECT_TRUE(joined == content);
  EXPECT_GT(blocks, 1u);  // a large file is not read in one piece

  blocks = 0;
  ASSERT_TRUE(read_file_blocks(tmp / "empty", [&](std::string_view) { ++blocks; }).ok());
  EXPECT_EQ(blocks, 0u);
  EXPECT_TRUE(read_file_bytes(tmp / "f").value() == content);
}

TEST(FileBytes, FailuresAreTheSystemsWording) {
  test::TempDir tmp;
  const auto ignore = [](std::string_view) {};
  EXPECT_EQ(read_file_blocks(tmp / "missing", ignore).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file_blocks(tmp.path(), ignore).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file_bytes(tmp.path()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(write_file_bytes(tmp / "no/such", "x").error(), "No such file or directory (os error 2)");
}

// A NUL would cut the path short at the system: "dir\0x" would name dir.
TEST(FileBytes, PathsHoldingNulNeverReachTheSystem) {
  test::TempDir tmp;
  test::write_file(tmp / "f", "content");
  const std::string cut = tmp / "f" + std::string(1, '\0') + "x";
  EXPECT_EQ(read_file_bytes(cut).error(), kNulInPathText);
  EXPECT_EQ(read_file_blocks(cut, [](std::string_view) {}).error(), kNulInPathText);
  EXPECT_EQ(write_file_bytes(cut, "changed").error(), kNulInPathText);
  EXPECT_EQ(make_directories(tmp / "d" + std::string(1, '\0') + "e").error(), kNulInPathText);
  EXPECT_EQ(test::read_file(tmp / "f"), "content");
  EXPECT_FALSE(test::path_exists(tmp / "d"));
}

}  // namespace
}  // namespace tovik
