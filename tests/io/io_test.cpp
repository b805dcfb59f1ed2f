#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
// with no writer, a device, a directory and a socket (which cannot be
// opened at all) are refused at once, all as what they are. Should the
// open still wait, the watchdog opens the FIFO from here, so the test fails
// instead of hanging.
TEST_F(CliFiles, AListedFileMustBeRegularAndIsNeverWaitedFor) {
  const std::string fifo = dir_ + "/pipe.tvk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ + "/dir.tvk");
  const std::string socket_path = dir_ + "/socket.tvk";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
  for (const std::string& path : {fifo, std::string("/dev/null"), dir_ + "/dir.tvk", socket_path}) {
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

bool settle_at_every_nul(std::string_view) { return true; }

bool settle_at_second_nul(std::string_view text) { return std::count(text.begin(), text.end(), '\0') >= 2; }

int g_nuls_offered = 0;
bool settle_at_no_nul(std::string_view text) {
  EXPECT_TRUE(text.ends_with('\0'));
  ++g_nuls_offered;
  return false;
}

// Reads a FIFO with read_text_file while this side writes `parts` into it
// (a pause between them, so the reader most likely meets them apart) and
// then, when `close` is set, ends it. Left open, the FIFO never ends: the
// read must come back by what it has read. Should it wait all the same, the
// writer is closed after a while, so the test fails instead of hanging.
Expected<std::string, FileReadError> read_fed_fifo(const std::string& fifo, const std::vector<std::string>& parts,
                                                   bool close, SettledAtStop settled) {
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return read_text_file(fifo, settled); });
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(writer, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(writer, parts[i].data(), parts[i].size()), static_cast<ssize_t>(parts[i].size()));
  }
  if (close) ::close(writer);
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) ADD_FAILURE() << "the read waits for the end";
  if (!close) ::close(writer);
  auto read = reading.get();
  ::unlink(fifo.c_str());
  return read;
}

// A file of unknown size is read only until its verdict is known: its first
// byte that is not UTF-8, or a NUL the caller settles at. Neither needs the
// end, which a device may never reach. The text of a settling NUL ends with
// as much of its line as an error report may quote: to the line's end, or
// as many bytes as kQuotedLineChars characters take at most and one more,
// less a character cut there.
TEST_F(CliFiles, AStreamIsReadOnlyAsFarAsItsVerdictNeeds) {
  using namespace std::string_literals;
  const std::string fifo = dir_ + "/pipe.tvk";
  auto bad = read_fed_fifo(fifo, {"ab", "\xFF cd"}, false, settle_at_every_nul);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, FileReadError::Kind::NotUtf8);

  auto settled = read_fed_fifo(fifo, {"ab", "\0cd"s, "e\r\nfg"}, false, settle_at_every_nul);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled.value(), "ab\0cde"s);
  const size_t tail = 4 * (kQuotedLineChars + 1);
  settled = read_fed_fifo(fifo, {"ab\0"s + std::string(tail - 2, 'x') + "好好\n"}, false, settle_at_every_nul);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled.value(), "ab\0"s + std::string(tail - 2, 'x'));

  // A byte that is not UTF-8 anywhere in what was read outranks a NUL.
  bad = read_fed_fifo(fifo, {"a\0\xFF"s}, false, settle_at_every_nul);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, FileReadError::Kind::NotUtf8);

  // Unsettled NULs and a character split between two reads: read to the end.
  auto whole = read_fed_fifo(fifo, {"a\0\xE5"s, "\xA5\xBD\0"s}, true, settle_at_no_nul);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.value(), "a\0好\0"s);
  auto cut = read_fed_fifo(fifo, {"a\xE5"s}, true, nullptr);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, FileReadError::Kind::NotUtf8);

  // A NUL that settles the text soon after one that did not is offered too,
  // once the text read has doubled, whatever else comes or does not.
  settled = read_fed_fifo(fifo, {"a\0"s, "b\0\nc"s}, false, settle_at_second_nul);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled.value(), "a\0b\0"s);

  // Only the last NUL read is offered, and only once the text read has
  // doubled since the last offer, so a megabyte of NULs costs a few offers,
  // not a million.
  g_nuls_offered = 0;
  whole = read_fed_fifo(fifo, {std::string(size_t{1} << 20, '\0')}, true, settle_at_no_nul);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.value().size(), size_t{1} << 20);
  EXPECT_LE(g_nuls_offered, 21);
}

// A regular file ends: it is read whole, so its text and its verdict are
// those of all of it (a NUL settles nothing there), up to a byte that is not
// UTF-8.
TEST_F(CliFiles, ARegularFileIsReadWholeUnlessItIsNotUtf8) {
  using namespace std::string_literals;
  auto nul = read_text_file(put("nul.tvk", "x\0y"s), settle_at_every_nul);
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul.value(), "x\0y"s);
  auto bad = read_text_file(put("bad.tvk", "\0"s + std::string(200000, 'a') + "\xC3"), settle_at_every_nul);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, FileReadError::Kind::NotUtf8);
}

std::vector<std::string> g_stops_offered;
bool settle_at_every_stop(std::string_view text) {
  g_stops_offered.emplace_back(text);
  return true;
}

// Reads standard input, a pipe this side writes `parts` into and leaves
// open, as read_fed_fifo reads a FIFO.
Expected<std::string, FileReadError> read_fed_stdin(const std::vector<std::string>& parts) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  const int saved = ::dup(0);
  ::dup2(p[0], 0);
  ::close(p[0]);
  g_stops_offered.clear();
  auto reading = std::async(std::launch::async, [] { return read_all_stdin(settle_at_every_stop); });
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(p[1], parts[i].data(), parts[i].size()), static_cast<ssize_t>(parts[i].size()));
  }
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) ADD_FAILURE() << "the read waits for the end";
  ::close(p[1]);
  auto read = reading.get();
  ::dup2(saved, 0);
  ::close(saved);
  return read;
}

// Standard input's stops are its NULs and its runs of bytes that are not
// UTF-8, each offered as the text its reader makes of it (U+FFFD for the
// run) once the byte after it shows where the run ends; a character split
// between two reads is no stop. The bytes kept go on to the stop's line end.
TEST(StandardInput, StopsAtANulOrARunOfBytesThatAreNotUtf8) {
  using namespace std::string_literals;
  const std::string r = "\xEF\xBF\xBD";
  auto read = read_fed_stdin({"ab\xE4\xB8", "\xAD\xFF cd\r\nef"});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), "ab\xE4\xB8\xAD\xFF cd");
  EXPECT_EQ(g_stops_offered, std::vector<std::string>{"ab中" + r});
  read = read_fed_stdin({"x\xE4\xB8", "A\n"});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), "x\xE4\xB8" "A");
  EXPECT_EQ(g_stops_offered, std::vector<std::string>{"x" + r});
  read = read_fed_stdin({"a\0b\nc"s});
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), "a\0b"s);
  EXPECT_EQ(g_stops_offered, std::vector<std::string>{"a\0"s});
}

}  // namespace
}  // namespace tovik
