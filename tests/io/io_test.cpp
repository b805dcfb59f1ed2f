#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/io.h"

namespace tovik {
namespace {

TEST(CliIo, LineEnds) {
  EXPECT_EQ(normalize_line_ends("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

class CliFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovik_cli_io_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(CliFiles, ReadingClassifiesFailures) {
  auto ok = read_text_file(put("ok.tvk", "打印(1)\r\n"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value(), "打印(1)\r\n");

  auto missing = read_text_file(dir_ + "/missing.tvk");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileReadError::Kind::NotFound);
  EXPECT_EQ(describe_read_error(missing.error()), "No such file or directory (os error 2)");

  auto bad = read_text_file(put("bad.tvk", "a\xFF"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, FileReadError::Kind::NotUtf8);
  EXPECT_EQ(describe_read_error(bad.error()), "stream did not contain valid UTF-8");

  auto dir = read_text_file(dir_);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, FileReadError::Kind::Other);
  EXPECT_EQ(describe_read_error(dir.error()), "Is a directory (os error 21)");
  EXPECT_TRUE(is_directory(dir_));
  EXPECT_FALSE(is_directory(dir_ + "/ok.tvk"));
  EXPECT_FALSE(is_directory(dir_ + "/missing"));

  if (geteuid() != 0) {  // root reads everything
    std::string locked = put("locked.tvk", "x");
    chmod(locked.c_str(), 0);
    auto denied = read_text_file(locked);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind, FileReadError::Kind::PermissionDenied);
  }
}

// A regular file past the bound of every text fails before any of it is
// read or any room is taken for it, however large it says it is.
TEST_F(CliFiles, AFileTooLargeForATextFailsBeforeItIsRead) {
  const std::string sparse = put("sparse.tvk", "");
  if (::truncate(sparse.c_str(), off_t{1} << 40) != 0) GTEST_SKIP() << "no sparse file of 1 TiB here";
  auto big = read_text_file(sparse);
  ASSERT_FALSE(big);
  EXPECT_EQ(describe_read_error(big.error()), "File too large (os error 27)");
}

// A listed file is opened without waiting and must be regular: a FIFO
// with no writer, a device and a directory are refused at once. Should the
// open still wait, the watchdog opens the FIFO from here, so the test fails
// instead of hanging.
TEST_F(CliFiles, AListedFileMustBeRegularAndIsNeverWaitedFor) {
  const std::string fifo = dir_ + "/pipe.tvk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ + "/dir.tvk");
  for (const std::string& path : {fifo, std::string("/dev/null"), dir_ + "/dir.tvk"}) {
    auto reading = std::async(std::launch::async, [&] { return read_listed_text_file(path); });
    while (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the open waits";
      if (const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK); peer >= 0) ::close(peer);
    }
    auto read = reading.get();
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().kind, FileReadError::Kind::Other) << path;
    EXPECT_EQ(describe_read_error(read.error()), "不是普通文件（管道、设备或套接字）") << path;
  }
  auto ok = read_listed_text_file(put("ok.tvk", "打印(1)\n"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value(), "打印(1)\n");
  // Named directly, as a script's path is, a device is read like a file.
  EXPECT_TRUE(read_text_file("/dev/null"));
}

}  // namespace
}  // namespace tovik
