// The check command's choice of files: the current directory by default,
// each file once whatever the road to it, unreadable entries as findings,
// and the known names it builds from the engine's tables.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "command_capture.h"
#include "services/check_symbols.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::write_whole_file;

class CheckCommand : public test::CommandTest {};

TEST_F(CheckCommand, NoPathChecksTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  test::Captured empty = run({"静态检查"});
  write_whole_file(path("sub/a.tvk"), "打印(甲)\n");
  test::Captured found = run({"静态检查", "--json"});
  fs::current_path(before);

  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "检查了 1 个路径，没发现问题。\n");
  EXPECT_EQ(found.status, 1);
  EXPECT_NE(found.out.find("\"file\": \"./sub/a.tvk\""), std::string::npos) << found.out;
}

TEST_F(CheckCommand, AFileIsCheckedOnceUnderThePathFirstMet) {
  write_whole_file(path("d/a.tvk"), "打印(甲)\n");
  ASSERT_EQ(::symlink(path("d/a.tvk").c_str(), path("link.tvk").c_str()), 0);
  ASSERT_EQ(::symlink(path("d").c_str(), path("d/loop").c_str()), 0);

  test::Captured c = run({"静态检查", path("link.tvk"), path("d"), path("d/a.tvk")});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out.find(path("d/a.tvk") + ":"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find(path("link.tvk") + ":1:4: [warning] name.undefined"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("共 1 个问题"), std::string::npos) << c.out;
}

TEST_F(CheckCommand, ADanglingLinkIsAReadFinding) {
  fs::create_directories(path("d"));
  ASSERT_EQ(::symlink(path("nowhere.tvk").c_str(), path("d/gone.tvk").c_str()), 0);
  test::Captured c = run({"静态检查", path("d")});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find(path("d/gone.tvk") +
                       ":1:1: [error] check.read：读不了文件：No such file or directory (os error 2)\n"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("（错误 1 个 / 警告 0 个）"), std::string::npos) << c.out;
}

// A pipe under a source name is reported, not opened: opening it would wait
// for a writer that never comes.
TEST_F(CheckCommand, APipeInADirectoryIsAReadFinding) {
  fs::create_directories(path("d"));
  ASSERT_EQ(::mkfifo(path("d/pipe.tvk").c_str(), 0600), 0);
  test::Captured c = run({"静态检查", path("d")});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find(path("d/pipe.tvk") + ":1:1: [error] check.read：读不了文件：不是普通文件（管道、设备或套接字）\n"),
            std::string::npos)
      << c.out;
}

// A path on the command line is read whatever it is, as 格式化 reads one:
// a process substitution's pipe gets its syntax error reported, an empty
// device is read and has nothing, and what cannot be opened at all (a
// socket) is a read finding, never a file counted as checked unread.
TEST_F(CheckCommand, APathOnTheCommandLineIsReadWhateverItsKind) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "打印(\n", 8), 8);
  ::close(ends[1]);
  const std::string substituted = "/dev/fd/" + std::to_string(ends[0]);
  test::Captured piped = run({"静态检查", substituted});
  ::close(ends[0]);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.out.find(substituted + ":1:1: [error] E0201："), std::string::npos) << piped.out;

  test::Captured device = run({"静态检查", "/dev/null"});
  EXPECT_EQ(device.status, 0);
  EXPECT_EQ(device.out, "检查了 1 个路径，没发现问题。\n");

  const std::string socket_path = path("s.tvk");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  test::Captured socket = run({"静态检查", socket_path});
  ::close(listener);
  EXPECT_EQ(socket.status, 1);
  EXPECT_NE(socket.out.find(socket_path + ":1:1: [error] check.read：读不了文件："), std::string::npos) << socket.out;
}

TEST_F(CheckCommand, ADirectoryOnTheCommandLineThatCannotBeListedIsAReadFinding) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
  write_whole_file(path("locked/a.tvk"), "打印(\n");
  ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
  test::Captured c = run({"静态检查", path("locked")});
  ::chmod(path("locked").c_str(), 0700);
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find(path("locked") + ":1:1: [error] check.read：读不了文件：Permission denied (os error 13)\n"),
            std::string::npos)
      << c.out;
}

// A message that quotes a control character of the file (an escape, a
// NUL) shows it as \xHH in the text report, as every report people read
// does, instead of sending it to their terminal; JSON escapes it its way.
TEST_F(CheckCommand, ControlCharactersOfAFileAreShownEscaped) {
  write_whole_file(path("c.tvk"), "x = 1\x1b[2J\n");
  test::Captured text = run({"静态检查", path("c.tvk")});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("：无法识别的字符「\\x1B」（U+001B）\n"), std::string::npos) << text.out;
  test::Captured json = run({"静态检查", path("c.tvk"), "--json"});
  EXPECT_NE(json.out.find("无法识别的字符「\\u001b」"), std::string::npos) << json.out;
}

TEST_F(CheckCommand, AMissingPathIsMisuse) {
  write_whole_file(path("a.tvk"), "打印(甲)\n");
  test::Captured c = run({"--check", path("a.tvk"), path("missing"), "--json"});
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "找不到文件或目录「" + path("missing") + "」\n");
}

TEST(CheckSymbols, BuiltFromTheEngineTables) {
  CheckSymbols s = build_check_symbols();
  EXPECT_EQ(s.keywords.size(), 36u);
  EXPECT_EQ(s.builtins.size(), 30u);
  EXPECT_EQ(s.stdlib.size(), 25u);
  EXPECT_EQ(s.exceptions.size(), 9u);
  EXPECT_TRUE(s.builtins.contains("打印"));
  EXPECT_FALSE(s.builtins.contains("$文本"));
  EXPECT_FALSE(s.builtins.contains("检查实参"));
  EXPECT_TRUE(s.exceptions.contains("除零错误"));
  EXPECT_TRUE(s.stdlib.contains("json"));
}

}  // namespace
}  // namespace tovik
