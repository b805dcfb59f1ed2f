#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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
  EXPECT_EQ(replace_file_bytes(tmp / "no/such", "x").error(), "No such file or directory (os error 2)");
}

// A whole-file read stops as soon as the limit is passed: an endless file
// (/dev/zero) fails there, and a regular file already larger fails before
// a byte of it is read, so the memory used never grows with the file.
TEST(FileBytes, WholeFileReadsStopAtTheLimit) {
  test::TempDir tmp;
  std::string out = "old";
  EXPECT_EQ(read_file_into("/dev/zero", out, size_t{1} << 20), EFBIG);
  EXPECT_TRUE(out.empty());

  test::write_file(tmp / "exact", std::string(size_t{1} << 16, 'e'));
  EXPECT_EQ(read_file_into(tmp / "exact", out, size_t{1} << 16), 0);
  EXPECT_EQ(out.size(), size_t{1} << 16);
  EXPECT_EQ(read_file_into(tmp / "exact", out, (size_t{1} << 16) - 1), EFBIG);

  // Past the bound of every text, but holding no data (a sparse file).
  const std::string sparse = tmp / "sparse";
  const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const bool made = ::ftruncate(fd, static_cast<off_t>(kMaxTextResultBytes) + 1) == 0;
  ::close(fd);
  if (!made) GTEST_SKIP() << "no sparse file of 2 GiB here";
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(read_file_bytes(sparse).error(), "File too large (os error 27)");
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes taken while refusing the file";
}

// A NUL would cut the path short at the system: "dir\0x" would name dir.
TEST(FileBytes, PathsHoldingNulNeverReachTheSystem) {
  test::TempDir tmp;
  test::write_file(tmp / "f", "content");
  const std::string cut = tmp / "f" + std::string(1, '\0') + "x";
  EXPECT_EQ(read_file_bytes(cut).error(), kNulInPathText);
  EXPECT_EQ(read_file_blocks(cut, [](std::string_view) {}).error(), kNulInPathText);
  EXPECT_EQ(replace_file_bytes(cut, "changed").error(), kNulInPathText);
  EXPECT_EQ(make_directories(tmp / "d" + std::string(1, '\0') + "e").error(), kNulInPathText);
  EXPECT_EQ(test::read_file(tmp / "f"), "content");
  EXPECT_FALSE(test::path_exists(tmp / "d"));
}

}  // namespace
}  // namespace tovik
