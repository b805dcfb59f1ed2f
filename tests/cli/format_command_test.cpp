// The formatter command's writes: rewriting files in place, what is kept
// (permission bits, links), and how failed writes are reported.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "child_run.h"
#include "cli/format_command.h"
#include "command_capture.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_whole_file;

constexpr const char* kMessy = "如果 真：\n  x=1\n";
constexpr const char* kTidy = "如果 真：\n    x = 1\n";

class FormatCommand : public test::CommandTest {
 protected:
  // The names in the directory besides the captured streams: no temporary
  // file may be left behind.
  std::vector<std::string> names_in(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FormatCommand, WriteRewritesAFileAndKeepsItsPermissions) {
  const std::string file = path("a.tvk");
  write_whole_file(file, kMessy);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  test::Captured c = run({"格式化", file, "--write"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "已格式化 " + file + "\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(read_file(file), kTidy);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"a.tvk"});
}

TEST_F(FormatCommand, WriteOnASingleFileRewritesLineEndsToo) {
  const std::string file = path("crlf.tvk");
  write_whole_file(file, "如果 真：\r\n    x = 1\r\n");
  EXPECT_EQ(run({"格式化", file, "--check"}).status, 0);
  EXPECT_EQ(run({"格式化", "-w", file}).status, 0);
  EXPECT_EQ(read_file(file), kTidy);
}

TEST_F(FormatCommand, WriteThroughALinkRewritesTheTarget) {
  write_whole_file(path("real/a.tvk"), kMessy);
  fs::create_directories(path("links"));
  ASSERT_EQ(::symlink(path("real/a.tvk").c_str(), path("links/a.tvk").c_str()), 0);

  EXPECT_EQ(run({"格式化", path("links/a.tvk"), "--write"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("links/a.tvk")));
  EXPECT_EQ(read_file(path("real/a.tvk")), kTidy);
  EXPECT_EQ(names_in(path("real")), std::vector<std::string>{"a.tvk"});
}

TEST_F(FormatCommand, WriteOnADirectoryRewritesOnlyWhatChanged) {
  write_whole_file(path("d/messy.tvk"), kMessy);
  write_whole_file(path("d/tidy.tvk"), kTidy);
  write_whole_file(path("d/sub/crlf.tvk"), "x = 1\r\n");
  write_whole_file(path("d/sub/lexical.tvk"), "x = 1 ; 2\n");

  test::Captured c = run({"格式化", path("d"), "--write"});
  EXPECT_EQ(c.status, 1);  // one file skipped
  EXPECT_EQ(c.out, "已格式化 " + path("d/messy.tvk") + "\n共 4 个文件，改写了 1 个（其余本来就符合）\n");
  EXPECT_EQ(c.err, "跳过：" + path("d/sub/lexical.tvk") + "（E0105 无法识别的字符——先修好这处词法错误，再格式化）\n");
  EXPECT_EQ(read_file(path("d/messy.tvk")), kTidy);
  EXPECT_EQ(read_file(path("d/sub/crlf.tvk")), "x = 1\r\n");  // conforming: left alone
}

// Two byte-order marks make a text the tokenizer refuses: printing,
// checking and writing it all report the lexical error, and neither the
// file nor its directory run changes a byte of it.
TEST_F(FormatCommand, TwoByteOrderMarksAreRefusedAndTheFileKept) {
  const std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF打印(1,2,3)\n函数 f(a)：\n  x=1\n";
  const std::string file = path("d/marks.tvk");
  write_whole_file(file, text);
  const std::vector<std::string> runs[] = {
      {"格式化", file}, {"格式化", file, "--write"}, {"格式化", file, "--check"}, {"格式化", "-w", file, "--indent", "2"}};
  for (const std::vector<std::string>& args : runs) {
    test::Captured c = run(args);
    EXPECT_EQ(c.status, 1) << args.size();
    EXPECT_EQ(c.out, "") << args.size();
    EXPECT_TRUE(c.err.starts_with("错误 E0105：无法识别的字符")) << c.err;
    EXPECT_NE(c.err.find(file + ":1:1"), std::string::npos) << c.err;
    EXPECT_EQ(read_file(file), text);
  }
  test::Captured dir = run({"格式化", path("d"), "--write"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err, "跳过：" + file + "（E0105 无法识别的字符——先修好这处词法错误，再格式化）\n");
  EXPECT_EQ(read_file(file), text);
  EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"marks.tvk"});
}

TEST_F(FormatCommand, CheckAndWriteOnADirectoryRewritesAndReports) {
  write_whole_file(path("d/messy.tvk"), kMessy);
  write_whole_file(path("d/tidy.tvk"), kTidy);

  test::Captured c = run({"格式化", path("d"), "--check", "--write"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out, "已格式化 " + path("d/messy.tvk") + "\n");
  EXPECT_EQ(c.err, "1/2 个文件没有按统一风格书写（跑 tovik 格式化 " + path("d") + " --write 可自动修）：\n  " +
                       path("d/messy.tvk") + "\n");
  EXPECT_EQ(read_file(path("d/messy.tvk")), kTidy);
  EXPECT_EQ(run({"格式化", path("d"), "--check"}).status, 0);
}

// A file whose tidy text passes the file-size limit cannot be written: the
// write fails with the system's reason (the tool ignores SIGXFSZ), and the
// file keeps its old text with nothing left beside it. The limit is set in
// a child process, which runs the command.
constexpr rlim_t kFileSizeLimit = 4096;

std::string text_past_the_limit() {
  std::string text;  // 4,000 bytes now, 6,000 once tidy
  for (int i = 0; i < 1000; ++i) text += "x=1\n";
  return text;
}

void limit_file_size() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = kFileSizeLimit;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(FormatCommand, AFailedWriteInADirectoryNamesTheFileAndFails) {
  const std::string stuck = path("d/stuck.tvk");
  write_whole_file(stuck, text_past_the_limit());
  write_whole_file(path("d/b.tvk"), kMessy);

  test::Ended c = test::run_child_command({"格式化", path("d"), "--write"}, limit_file_size, {}, true);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out, "已格式化 " + path("d/b.tvk") + "\n共 2 个文件，改写了 1 个\n");
  EXPECT_EQ(c.err, "写不了文件「" + stuck + "」：File too large (os error 27)\n");
  EXPECT_EQ(read_file(stuck), text_past_the_limit());
  EXPECT_EQ(read_file(path("d/b.tvk")), kTidy);
  EXPECT_EQ(names_in(path("d")), (std::vector<std::string>{"b.tvk", "stuck.tvk"}));
}

TEST_F(FormatCommand, AFailedWriteOfASingleFileIsMisuse) {
  const std::string stuck = path("stuck.tvk");
  write_whole_file(stuck, text_past_the_limit());
  test::Ended c = test::run_child_command({"格式化", stuck, "--write"}, limit_file_size, {}, true);
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "写不了文件「" + stuck + "」：File too large (os error 27)\n");
  EXPECT_EQ(read_file(stuck), text_past_the_limit());
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"stuck.tvk"});
}

// Every name of a hard-linked file sees the tidy text: it is written in
// place, not replaced under one name.
TEST_F(FormatCommand, WriteReachesEveryHardLinkOfTheFile) {
  write_whole_file(path("a.tvk"), kMessy);
  ASSERT_EQ(::link(path("a.tvk").c_str(), path("b.tvk").c_str()), 0);
  EXPECT_EQ(run({"格式化", path("a.tvk"), "--write"}).status, 0);
  EXPECT_EQ(read_file(path("a.tvk")), kTidy);
  EXPECT_EQ(read_file(path("b.tvk")), kTidy);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.tvk", "b.tvk"}));
}

// Another user's read-only file is refused with the system's reason, as a
// write by the shell would be, and keeps its text and its owner.
TEST_F(FormatCommand, AnotherUsersReadOnlyFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const std::string file = path("a.tvk");
  write_whole_file(file, kMessy);
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chown(file.c_str(), 1, 1), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  test::Ended c = test::run_child_command({"格式化", file, "--write"}, [] {
    if (::setresgid(4242, 4242, 4242) != 0 || ::setresuid(4242, 4242, 4242) != 0) ::_exit(99);
  }, {}, true);
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "写不了文件「" + file + "」：Permission denied (os error 13)\n");
  EXPECT_EQ(read_file(file), kMessy);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
}

TEST_F(FormatCommand, DirectoryWalksEndAtLinkCycles) {
  write_whole_file(path("d/a.tvk"), kTidy);
  ASSERT_EQ(::symlink(path("d").c_str(), path("d/loop").c_str()), 0);
  test::Captured c = run({"格式化", path("d"), "--check"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "全部 1 个文件都符合统一风格\n");
}

TEST_F(FormatCommand, DirectoryTargetsAreSortedByPathText) {
  for (const char* rel : {"d/b.tvk", "d/a/z.tvk", "d/a.tvk", "d/甲.tvk"}) write_whole_file(path(rel), kTidy);
  std::vector<std::string> files = collect_format_targets(path("d"));
  EXPECT_EQ(files, (std::vector<std::string>{path("d/a.tvk"), path("d/a/z.tvk"), path("d/b.tvk"), path("d/甲.tvk")}));
}

}  // namespace
}  // namespace tovik
