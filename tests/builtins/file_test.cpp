// File objects in a temporary directory: 打开 and its modes, reading by
// lines and characters, 位置 and 定位, writes in every mode, closing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "builtins/builtin_table.h"
#include "method_calls.h"
#include "runtime/iter.h"
#include "runtime/sandbox.h"

namespace tovik::testing {
namespace {

// Each test works in a directory of its own, so tests can reuse names such as "t". `host_` serves
// all the calls of one test.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : std::string("/tmp")) + "/tovik-file-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the writable buffer, and `dir_` can only
    // be taken from it afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    // Deletes whatever the test created, so no test has to clean up its own files.
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // bytes are in the file before the test opens it. Binary mode writes them unchanged.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Reads through a second, independent stream, so it shows what has reached the file even while
  // the file object under test is still open.
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  RunResult open(const std::string& name, std::optional<std::string> mode = std::nullopt) {
    std::vector<Value> args{T(path(name))};
    // Without a mode only the path is passed, so the default mode of 打开 is what gets tested.
    if (mode) args.push_back(T(*mode));
    return open_with(args);
  }
  // 打开 as scripts call it: through the dispatcher, which counts first.
  RunResult open_with(std::vector<Value> args) {
    // The table is built afresh and lives until the loop ends, so `e` stays valid throughout the
    // call.
    for (const BuiltinEntry& e : build_builtin_table())
      if (e.name == "打开") return call_native(e.value.native(), args, host_);
    return run_error_of_kind("测试", "没有「打开」");
  }
  Value opened(const std::string& name, std::optional<std::string> mode = std::nullopt) {
    RunResult r = open(name, mode);
    // EXPECT does not leave the test, so a failed open is reported here and the caller goes on
    // with 空.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.take() : N();
  }
  std::string call(const Value& file, std::string_view method, std::vector<Value> args = {}) {
    return outcome(call_method(host_, method, file, std::move(args)));
  }

  std::string dir_;
  FakeHost host_;
};

TEST_F(FileTest, OpenRefusals) {
  // The count is checked first, then the kinds of the arguments and the name of the mode; the file
  // system is reached only with valid ones.
  EXPECT_EQ(outcome(open("missing.txt")), "文件错误: 找不到文件或目录：" + path("missing.txt"));
  EXPECT_EQ(outcome(open("x", "rw")), "类型错误: 不认识的打开模式「rw」，可用：读、写、追加、读写（也认 r/w/a/r+/w+/a+）");
  EXPECT_EQ(outcome(open_with({T(path("x")), I(1)})), "类型错误: 「打开」的第二个参数（模式）要是文本，得到了「整数」");
  EXPECT_EQ(outcome(open_with({I(1)})), "类型错误: 「打开」的第一个参数要是文件路径，得到了「整数」");
  EXPECT_EQ(outcome(open_with({})), "类型错误: 「打开」需要 1 到 2 个参数，但传了 0 个");
  EXPECT_EQ(outcome(open_with({T("a"), T("读"), T("c")})), "类型错误: 「打开」需要 1 到 2 个参数，但传了 3 个");
  // The length is given because a string made from the bare literal would stop at the NUL and be
  // the valid name "a".
  EXPECT_EQ(outcome(open_with({T(std::string("a\0b", 3))})),
            "文件错误: 读写文件出错（" + std::string("a\0b", 3) + "）：file name contained an unexpected NUL byte");
  // A directory opens for reading; reading it fails with the system's words.
  Value d = opened(".");
  EXPECT_EQ(call(d, "读"), "文件错误: 读写文件出错（" + path(".") + "）：Is a directory (os error 21)");
}

TEST_F(FileTest, SandboxWithoutWriteRefusesEveryMode) {
  put("t", "x");
  // A default policy does not allow writing. It stays set for the thread, so it has to be taken
  // away again at the end of the test.
  set_thread_sandbox_policy(SandboxPolicy{});
  for (std::string mode : {"读", "写", "a+"}) {
    // Only 读 names a file that exists; the other modes use new names, so that a file created
    // before the refusal could be noticed.
    RunResult r = open(mode == "读" ? "t" : "created-" + mode, mode);
    ASSERT_FALSE(r.ok()) << mode;
    EXPECT_EQ(r.error().kind, "运行期错误");
    EXPECT_EQ(r.error().message, "沙箱禁止「打开」文件（涉及文件读写）");
    EXPECT_EQ(r.error().hint, "如需文件读写，请显式开启 allow_write");
  }
  EXPECT_NE(access(path("created-写").c_str(), F_OK), 0);  // nothing was opened
  // Argument errors still come first.
  EXPECT_TRUE(outcome(open("t", "rw")).starts_with("类型错误: 不认识的打开模式"));
  SandboxPolicy writer;
  writer.allow_write = true;
  set_thread_sandbox_policy(writer);
  // Reading too depends on allow_write: the same default open that was refused above works once it
  // is set.
  EXPECT_TRUE(open("t").ok());
  // Clears the policy so that later tests on this thread can open files again.
  set_thread_sandbox_policy(std::nullopt);
}

TEST_F(FileTest, ModesCreateTruncateAndAppend) {
  for (std::string mode : {"写", "w", "追加", "a", "w+", "a+"}) {
    Value f = opened("new-" + mode, mode);
    EXPECT_EQ(get("new-" + mode), "") << mode;
    EXPECT_EQ(call(f, "写", {T("x")}), "空");
  }
  // These modes need an existing file and do not create one, unlike the six above.
  for (std::string mode : {"读", "r", "读写", "r+"}) EXPECT_FALSE(open("absent-" + mode, mode).ok()) << mode;

  put("t", "old");
  { Value f = opened("t", "写"); }
  // Nothing was written in between, so opening with 写 alone emptied the file.
  EXPECT_EQ(get("t"), "");
  put("t", "old");
  {
    Value f = opened("t", "追加");
    EXPECT_EQ(call(f, "写行", {T("新")}), "空");
  }
  EXPECT_EQ(get("t"), "old新\n");

  // w+ writes, then rewinds and reads back what it wrote.
  Value f = opened("wp", "w+");
  EXPECT_EQ(call(f, "写", {T("中文\n第二行")}), "空");
  // 位置 follows reading only, so it is still 0 after seven characters were written.
  EXPECT_EQ(call(f, "位置"), "0");
  EXPECT_EQ(call(f, "定位", {I(0)}), "空");
  EXPECT_EQ(call(f, "读行"), "'中文'");
  EXPECT_EQ(call(f, "读"), "'第二行'");

  // a+ reads from the start and writes at the end; reading goes on where
  // the reader stood.
  put("ap", "ab");
  Value g = opened("ap", "a+");
  EXPECT_EQ(call(g, "读", {I(1)}), "'a'");
  // The write lands after "ab" while the reader stays behind the a, so the next read gives the
  // unread b and then the new Z.
  EXPECT_EQ(call(g, "写", {T("Z")}), "空");
  EXPECT_EQ(call(g, "读"), "'bZ'");
  EXPECT_EQ(get("ap"), "abZ");
}

TEST_F(FileTest, ModeGuards) {
  put("t", "x");
  Value r = opened("t");
  // The file was opened without a mode, and the message shows that this means 读.
  EXPECT_EQ(call(r, "写", {T("y")}), "值错误: 文件「" + path("t") + "」是以「读」模式打开的，不能写");
  Value w = opened("u", "写");
  EXPECT_EQ(call(w, "读行"), "值错误: 文件「" + path("u") + "」是以「写」模式打开的，不能读");
  EXPECT_EQ(call(w, "读所有行"), "值错误: 文件「" + path("u") + "」是以「写」模式打开的，不能读");
  EXPECT_EQ(call(w, "写", {I(1)}), "类型错误: 「写」需要文本，得到了「整数」");
  EXPECT_EQ(call(w, "写行", {N()}), "类型错误: 「写行」需要文本，得到了「空」");
}

TEST_F(FileTest, LinesWithCarriageReturnsAndNoFinalLineFeed) {
  put("t", "a\r\nb");
  Value f = opened("t");
  EXPECT_EQ(call(f, "读行"), "'a'");
  // The line came back without its end, but the position counts it: a, carriage return and line
  // feed make 3.
  EXPECT_EQ(call(f, "位置"), "3");
  EXPECT_EQ(call(f, "读行"), "'b'");
  EXPECT_EQ(call(f, "位置"), "4");
  // At the end of the file 读行 gives 空, which sets it apart from a blank line, which is an empty
  // text. 读所有行 gives an empty list and 读 an empty text.
  EXPECT_EQ(call(f, "读行"), "空");
  EXPECT_EQ(call(f, "读所有行"), "[]");
  EXPECT_EQ(call(f, "读"), "''");

  put("lines", "一\n\n三\n");
  // The blank line in the middle is kept, but the last line feed does not start a fourth line.
  EXPECT_EQ(call(opened("lines"), "读所有行"), "['一', '', '三']");
}

TEST_F(FileTest, LongLinesGrowTheBuffer) {
  const std::string long_line(20000, 'x');
  put("t", long_line + "\n中" + std::string(9000, 'y'));
  Value f = opened("t");
  // Called directly rather than through `call`, so that the bare text is compared without quotes.
  RunResult r = call_method(host_, "读行", f);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().as_text(), long_line);
  EXPECT_EQ(call(f, "读", {I(2)}), "'中y'");
  // 20000 letters, the line feed and two more characters. In bytes it would be 20005, because 中
  // takes three.
  EXPECT_EQ(call(f, "位置"), "20003");
}

TEST_F(FileTest, ReadingCharacters) {
  put("t", "中文字");
  Value f = opened("t");
  EXPECT_EQ(call(f, "读", {I(2)}), "'中文'");
  EXPECT_EQ(call(f, "位置"), "2");
  EXPECT_EQ(call(f, "读", {I(0)}), "''");
  // Asking for more than is left is no error; the one remaining character comes back and the
  // position moves by 1, not by 5.
  EXPECT_EQ(call(f, "读", {I(5)}), "'字'");
  EXPECT_EQ(call(f, "位置"), "3");

  // A sequence cut off by the end of the file is one U+FFFD; so is a
  // malformed one when reading by count.
  put("cut", std::string("a\xE4\xB8", 3));
  // The two bytes are the first two of the three that make up 中, and together they count as one
  // replacement character.
  EXPECT_EQ(call(opened("cut"), "读", {I(5)}), "'a\uFFFD'");
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  put("bad", "\xFF" "b");
  EXPECT_EQ(call(opened("bad"), "读", {I(5)}), "'\uFFFDb'");
  // Reading the rest is strict.
  EXPECT_EQ(call(opened("bad"), "读"), "文件错误: 文件内容不是 UTF-8 文本，读不出来");
  // A new file object is opened for each of these checks, since the read before it has already
  // moved past the bad byte.
  EXPECT_EQ(call(opened("bad"), "读行"), "文件错误: 文件内容不是 UTF-8 文本，读不出来");

  // Any negative count reads the rest.
  put("rest", "abc");
  Value g = opened("rest");
  EXPECT_EQ(call(g, "读", {I(1)}), "'a'");
  EXPECT_EQ(call(g, "读", {I(-7)}), "'bc'");
  EXPECT_EQ(call(g, "位置"), "3");
}

TEST_F(FileTest, SeekCountsCharactersFromTheStart) {
  put("t", "中a文");
  Value f = opened("t");
  // The file has three characters, but a target beyond the end is kept as given; reading from
  // there gives an empty text.
  EXPECT_EQ(call(f, "定位", {I(5)}), "空");
  EXPECT_EQ(call(f, "位置"), "5");
  EXPECT_EQ(call(f, "读"), "''");
  // A negative target is taken as the start.
  EXPECT_EQ(call(f, "定位", {I(-3)}), "空");
  EXPECT_EQ(call(f, "位置"), "0");
  EXPECT_EQ(call(f, "定位", {I(1)}), "空");
  // One character in means three bytes in, past 中, so the seek has to decode the text it skips.
  EXPECT_EQ(call(f, "读"), "'a文'");
  EXPECT_EQ(call(f, "定位", {T("1")}), "类型错误: 需要整数");
  EXPECT_EQ(call(f, "定位", {B(true)}), "类型错误: 需要整数");
  EXPECT_EQ(call(f, "读", {F(1.0)}), "类型错误: 需要整数");
  // A write-only file cannot be read to find character positions.
  Value w = opened("w", "写");
  EXPECT_EQ(call(w, "写", {T("abc")}), "空");
  // The start needs no reading, so this seek works on a write-only file, while position 1 has to
  // be found by reading and fails.
  EXPECT_EQ(call(w, "定位", {I(0)}), "空");
  EXPECT_EQ(call(w, "定位", {I(1)}), "文件错误: 读写文件出错（" + path("w") + "）：Bad file descriptor (os error 9)");
}

TEST_F(FileTest, CountsBeyondSixtyFourBitsAreRefusedNotTruncated) {
  put("t", "abc");
  Value f = opened("t");
  // 2^64 + 1 would read one character if cut to its low 64 bits.
  const Value huge = Big(pow2(64) + 1);
  EXPECT_EQ(call(f, "读", {huge}), "值错误: 「读」的字符数「18446744073709551617」超出了能处理的范围");
  EXPECT_EQ(call(f, "定位", {huge}), "值错误: 「定位」的位置「18446744073709551617」超出了能处理的范围");
  // A negative count normally reads the rest, but this one does not fit in 64 bits and is refused
  // like the large ones.
  EXPECT_EQ(call(f, "读", {Big(-pow2(70))}), "值错误: 「读」的字符数「-1180591620717411303424」超出了能处理的范围");
  // The refused calls consumed nothing and moved nothing.
  EXPECT_EQ(call(f, "位置"), "0");
  // The argument is checked before the file's state.
  EXPECT_EQ(call(f, "关闭"), "空");
  EXPECT_EQ(call(f, "读", {huge}), "值错误: 「读」的字符数「18446744073709551617」超出了能处理的范围");
}

TEST_F(FileTest, WritesDoNotMoveThePosition) {
  Value f = opened("t", "写");
  EXPECT_EQ(call(f, "写", {T("中文")}), "空");
  EXPECT_EQ(call(f, "写行", {T("x")}), "空");
  // Four characters and a line feed were written, and the position is still 0.
  EXPECT_EQ(call(f, "位置"), "0");
  EXPECT_EQ(call(f, "刷新"), "空");
  EXPECT_EQ(get("t"), "中文x\n");
}

// The descriptor reads ahead; a write after a read must land where the
// reader stands, not past the read-ahead.
TEST_F(FileTest, ReadWriteModeWritesAtTheReadersPosition) {
  put("t", "line1\nline2\nline3\n");
  Value f = opened("t", "r+");
  EXPECT_EQ(call(f, "读行"), "'line1'");
  // The reader stands at byte 6, the start of line2, and XX replaces its first two letters.
  // Nothing is inserted, so the file keeps its length.
  EXPECT_EQ(call(f, "写", {T("XX")}), "空");
  EXPECT_EQ(get("t"), "line1\nXXne2\nline3\n");
  // Reading goes on after the written bytes: the old "li" is gone and XX is not read back.
  EXPECT_EQ(call(f, "读行"), "'ne2'");
  EXPECT_EQ(call(f, "读", {I(2)}), "'li'");
  // 中 and the line feed are four bytes and replace exactly "ne3\n", so the reader then stands at
  // the end of the file.
  EXPECT_EQ(call(f, "写行", {T("中")}), "空");
  EXPECT_EQ(get("t"), "line1\nXXne2\nli中\n");
  EXPECT_EQ(call(f, "读"), "''");
}

TEST_F(FileTest, CloseReleasesTheDescriptor) {
  put("t", "a\nb\n");
  Value f = opened("t");
  // The number is saved now because closing sets the field to -1.
  const int fd = f.as_file().fd;
  ASSERT_GE(fd, 0);
  EXPECT_EQ(call(f, "读行"), "'a'");
  EXPECT_EQ(call(f, "关闭"), "空");
  // A second 关闭 is allowed and does nothing.
  EXPECT_EQ(call(f, "关闭"), "空");
  EXPECT_EQ(f.as_file().fd, -1);
  // No file is opened between the close and this check, since the system could give the same
  // number to a new one.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // no longer open in this process

  // The common start of the messages; each check adds the name of its method and the closing mark.
  const std::string closed = "值错误: 文件「" + path("t") + "」已经关闭了，不能再「";
  EXPECT_EQ(call(f, "读行"), closed + "读行」");
  EXPECT_EQ(call(f, "读"), closed + "读」");
  EXPECT_EQ(call(f, "读所有行"), closed + "读所有行」");
  EXPECT_EQ(call(f, "写", {T("x")}), closed + "写」");
  EXPECT_EQ(call(f, "刷新"), closed + "刷新」");
  EXPECT_EQ(call(f, "位置"), closed + "位置」");
  EXPECT_EQ(call(f, "定位", {I(0)}), closed + "定位」");
  // The kind of the argument is checked before the closed state, so a closed file still gives the
  // type error.
  EXPECT_EQ(call(f, "写", {I(1)}), "类型错误: 「写」需要文本，得到了「整数」");
}

TEST_F(FileTest, IterationAndTheWithStatement) {
  put("t", "a\nb");
  Value f = opened("t");
  RunResult it = make_iterator(f);
  ASSERT_TRUE(it.ok());
  std::vector<std::string> lines;
  // A step has three outcomes: an error, a value, or no value, which is the end. Only the last one
  // leaves the loop normally.
  for (;;) {
    auto step = advance_iterator(it.value());
    ASSERT_TRUE(step.ok());
    if (!step.value()) break;
    lines.push_back(std::string(step.value()->as_text()));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));

  // Leaving 用 … 为 calls the 关闭 that the host offers for a file; there is
  // no 退出.
  EXPECT_FALSE(host_.find_method(f, "退出").has_value());
  std::optional<Value> close = host_.find_method(f, "关闭");
  ASSERT_TRUE(close.has_value());
  // The bound method carries its name and receiver, so the call below runs on the same file
  // without naming it again.
  const BoundMethodObject& bm = close->as_bound_method();
  EXPECT_EQ(outcome(call_method(host_, bm.method_name, bm.receiver)), "空");
  EXPECT_TRUE(f.as_file().closed);
  // The iterator had already reached the end, yet a step on the closed file is an error and not
  // another end.
  auto step = advance_iterator(it.value());
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error().message, "文件「" + path("t") + "」已经关闭了，不能再「遍历」");
}

}  // namespace
}  // namespace tovik::testing
