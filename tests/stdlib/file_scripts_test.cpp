// The 文件 module as scripts meet it, each test in a fresh working
// directory: whole-file reads and writes, lines, appending, questions about
// entries, listings, directories, deleting, copying and path texts, with
// every failure's message. Writes are checked to replace a file whole, and
// copies to refuse a file onto itself.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

std::string run_file(const std::string& source) { return output_of("导入 文件\n" + source); }

struct FileCase {
  std::string name, source, output;
};

void expect_file_outputs(std::span<const FileCase> cases) {
  for (const FileCase& c : cases) EXPECT_EQ(run_file(c.source), c.output) << c.name << "\n" << c.source;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FileScripts, WritesAndReadsTextsAndLines) {
  const WorkDir wd;
  const FileCase cases[] = {
      {"a text and back", "文件.写文本('a.txt', '你好\\r\\n世界')\n打印(文件.读文本('a.txt') == '你好\\r\\n世界')\n", "真\n"},
      {"a list is written as its display text", "文件.写文本('l.txt', [1, '二'])\n打印(文件.读文本('l.txt'))\n",
       "[1, '二']\n"},
      {"lines end with a line feed each", "打印(文件.写行('n.txt', [1, 2, 3]))\n打印(文件.按行读('n.txt'))\n",
       "空\n['1', '2', '3']\n"},
      {"a text gives a line per character", "文件.写行('c.txt', '甲乙')\n打印(文件.按行读('c.txt'))\n",
       "['甲', '乙']\n"},
      {"an empty list gives an empty file", "文件.写行('e.txt', [])\n打印(文件.文件大小('e.txt'), 文件.按行读('e.txt'))\n",
       "0 []\n"},
      {"every line break splits, CR LF once",
       "文件.写文本('b.txt', 'a\\r\\nb\\rc\\n\\nd\u2028e\\n')\n打印(文件.按行读('b.txt'))\n",
       "['a', 'b', 'c', '', 'd', 'e']\n"},
      {"appending creates, then adds", "文件.追加文本('p.txt', 'x')\n文件.追加文本('p.txt', 1)\n打印(文件.读文本('p.txt'))\n",
       "x1\n"},
      {"the sequence error of 写行", "文件.写行('x.txt', 5)\n",
       "错误 类型错误：「5」不能当序列用，需要列表、文本、集合或字典"},
      {"a wrong count", "文件.读文本()\n", "错误 类型错误：函数「读文本」需要 1 个参数，但传了 0 个"},
      {"another", "文件.写文本('a')\n", "错误 类型错误：函数「写文本」需要 2 个参数，但传了 1 个"},
  };
  expect_file_outputs(cases);
  EXPECT_EQ(read_file(wd.path() + "/n.txt"), "1\n2\n3\n");
  EXPECT_EQ(read_file(wd.path() + "/c.txt"), "甲\n乙\n");
}

TEST(FileScripts, ReadFailures) {
  const WorkDir wd;
  ::mkdir("目录", 0777);
  write_file(wd.path() + "/ff.bin", "\xff");
  const FileCase cases[] = {
      {"a directory", "文件.读文本('目录')\n", "错误 文件错误：找不到文件「目录」，没法读取"},
      {"a missing file", "文件.按行读('无')\n", "错误 文件错误：找不到文件「无」，没法读取"},
      {"bytes that are not UTF-8", "文件.读文本('ff.bin')\n", "错误 文件错误：文件「ff.bin」不是 UTF-8 编码，没法按文本读取"},
      {"a NUL in the path", "文件.读文本('a' + 字符(0))\n", std::string("错误 文件错误：找不到文件「a") + '\0' + "」，没法读取"},
      {"a write under a missing directory", "文件.写文本('无/a.txt', 1)\n",
       "错误 文件错误：写文件「无/a.txt」失败：No such file or directory (os error 2)"},
      {"a write with a NUL", "文件.写文本('a' + 字符(0), 1)\n",
       std::string("错误 文件错误：写文件「a") + '\0' + "」失败：file name contained an unexpected NUL byte"},
      {"a write onto a directory", "文件.写行('目录', [1])\n",
       "错误 文件错误：写文件「目录」失败：Is a directory (os error 21)"},
      {"appending to a directory", "文件.追加文本('目录', 1)\n",
       "错误 文件错误：打开「目录」准备追加失败：Is a directory (os error 21)"},
  };
  expect_file_outputs(cases);
}

TEST(FileScripts, WritingReplacesTheFileWhole) {
  const WorkDir wd;
  write_file(wd.path() + "/目标.txt", "旧内容");
  ::chmod("目标.txt", 0640);
  ::symlink("目标.txt", "链接");
  EXPECT_EQ(run_file("文件.写文本('链接', '新')\n"), "");
  EXPECT_EQ(read_file(wd.path() + "/目标.txt"), "新");
  struct stat st {};
  ASSERT_EQ(::lstat("链接", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(mode_of("目标.txt"), 0640u);
  EXPECT_EQ(run_file("打印(文件.列出目录())\n"), "['目标.txt', '链接']\n") << "no temporary file is left";

  // A write that fails part way (here: beyond the largest file the process
  // may write) leaves the old content as it was, and no temporary file.
  const std::string big(1 << 16, 'x');
  std::optional<test::FileSizeLimit> limit(std::in_place, 4096);
  const std::string failed = run_file("文件.写文本('目标.txt', '" + big + "')\n");
  limit.reset();
  EXPECT_EQ(failed, "错误 文件错误：写文件「目标.txt」失败：File too large (os error 27)");
  EXPECT_EQ(read_file(wd.path() + "/目标.txt"), "新");
  EXPECT_EQ(run_file("打印(文件.列出目录())\n"), "['目标.txt', '链接']\n");
}

// Every module that writes whole files goes through one helper: a file with
// a second hard link is written in place, so both names see the new
// content; a write that fails part way leaves the old content and no
// temporary file.
TEST(FileScripts, EveryWriterKeepsHardLinksAndFailsWhole) {
  struct Writer {
    const char* name;
    const char* imports;
    std::string call;  // writes to 'f'; 〈X〉 stands for a large value
  };
  const Writer writers[] = {
      {"文件.写文本", "导入 文件\n", "文件.写文本('f', 〈X〉)\n"},
      {"json.写文件", "导入 json\n", "json.写文件('f', 〈X〉)\n"},
      {"配置.写JSON", "导入 配置\n", "配置.写JSON('f', 〈X〉)\n"},
      {"配置.写键值", "导入 配置\n", "配置.写键值('f', {'k': 〈X〉})\n"},
      {"表格.写表格", "导入 表格\n", "表格.写表格('f', [[〈X〉]])\n"},
  };
  auto call_with = [](const Writer& w, const std::string& value) {
    std::string source = w.call;
    source.replace(source.find("〈X〉"), std::string("〈X〉").size(), "'" + value + "'");
    return output_of(std::string(w.imports) + source);
  };
  for (const Writer& w : writers) {
    const WorkDir wd;
    write_file(wd.path() + "/f", "旧");
    ASSERT_EQ(::link("f", "g"), 0);
    EXPECT_EQ(call_with(w, "新"), "") << w.name;
    const std::string written = read_file(wd.path() + "/f");
    EXPECT_NE(written.find("新"), std::string::npos) << w.name << ": " << written;
    EXPECT_EQ(read_file(wd.path() + "/g"), written) << w.name << ": the second name sees the new content";

    ASSERT_EQ(::unlink("g"), 0);
    std::optional<test::FileSizeLimit> limit(std::in_place, 4096);
    const std::string failed = call_with(w, std::string(1 << 16, 'x'));
    limit.reset();
    EXPECT_TRUE(failed.starts_with("错误 文件错误：") || failed.starts_with("错误 值错误：")) << w.name << ": " << failed;
    EXPECT_EQ(read_file(wd.path() + "/f"), written) << w.name << ": the old content stays";
    EXPECT_EQ(output_of("导入 文件\n打印(文件.列出目录())\n"), "['f']\n") << w.name << ": no temporary file is left";
  }
}

// A file another descriptor holds open for writing is written in place by
// every writer, as a shell's `>` or Python's open(…, 'w') writes it: a
// logger appending to it and the script's own handle from 打开 go on
// writing into the file that has the name, after the new content.
TEST(FileScripts, EveryWriterWritesAFileHeldOpenInPlace) {
  struct Writer {
    const char* name;
    const char* source;  // writes 'f'
    const char* content;
  };
  const Writer writers[] = {
      {"文件.写文本", "导入 文件\n文件.写文本('f', '新')\n", "新"},
      {"文件.写行", "导入 文件\n文件.写行('f', ['新'])\n", "新\n"},
      {"文件.复制", "导入 文件\n文件.复制('源', 'f')\n", "新"},
      {"json.写文件", "导入 json\njson.写文件('f', '新')\n", "\"新\""},
      {"配置.写键值", "导入 配置\n配置.写键值('f', {'k': '新'})\n", "k = 新\n"},
      {"表格.写表格", "导入 表格\n表格.写表格('f', [['新']])\n", "\xEF\xBB\xBF新\r\n"},
  };
  for (const Writer& w : writers) {
    const WorkDir wd;
    write_file(wd.path() + "/源", "新");
    write_file(wd.path() + "/f", "旧\n");
    struct stat before {};
    ASSERT_EQ(::stat("f", &before), 0);
    const int logger = ::open("f", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(logger, 0);
    EXPECT_EQ(output_of(w.source), "") << w.name;
    ASSERT_EQ(::write(logger, "后", 3), 3);
    ::close(logger);
    EXPECT_EQ(read_file(wd.path() + "/f"), std::string(w.content) + "后") << w.name;
    struct stat after {};
    ASSERT_EQ(::stat("f", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << w.name << ": the same file";
  }

  const WorkDir wd;
  EXPECT_EQ(run_file("f = 打开('own.log', '追加')\nf.写('第一行\\n')\n文件.写文本('own.log', '')\n"
                     "f.写('之后\\n')\nf.关闭()\n打印(文件.读文本('own.log'))\n打印(文件.列出目录())\n"),
            "之后\n\n['own.log']\n");
}

TEST(FileScripts, QuestionsAboutEntries) {
  const WorkDir wd;
  ::mkdir("d", 0777);
  write_file(wd.path() + "/f", "12345");
  ::symlink("f", "to-f");
  ::symlink("d", "to-d");
  ::symlink("none", "dangling");
  ::mkfifo("pipe", 0666);
  const FileCase cases[] = {
      {"存在", "打印(文件.文件存在('f'), 文件.文件存在('d'), 文件.文件存在('to-d'), 文件.文件存在('dangling'), 文件.文件存在('pipe'))\n",
       "真 真 真 假 真\n"},
      {"是文件", "打印(文件.是文件('f'), 文件.是文件('to-f'), 文件.是文件('d'), 文件.是文件('pipe'), 文件.是文件('无'))\n",
       "真 真 假 假 假\n"},
      {"是目录", "打印(文件.是目录('d'), 文件.是目录('to-d'), 文件.是目录('f'), 文件.是目录(''))\n", "真 真 假 假\n"},
      {"文件大小", "打印(文件.文件大小('f'), 文件.文件大小('to-f'))\n", "5 5\n"},
      {"the size of a directory", "文件.文件大小('d')\n", "错误 文件错误：找不到文件「d」，没法获取大小"},
      {"the size of nothing", "文件.文件大小('无')\n", "错误 文件错误：找不到文件「无」，没法获取大小"},
  };
  expect_file_outputs(cases);
}

TEST(FileScripts, ListsCreatesAndDeletes) {
  const WorkDir wd;
  ::mkdir("列", 0777);
  for (const char* name : {"b", "A", "a", ".隐藏", "中"}) write_file(wd.path() + "/列/" + name, "");
  write_file(wd.path() + "/f", "x");
  ::mkdir("空", 0777);
  ::symlink("f", "to-f");
  const FileCase cases[] = {
      {"sorted by bytes, hidden names too", "打印(文件.列出目录('列'))\n", "['.隐藏', 'A', 'a', 'b', '中']\n"},
      {"the working directory by default", "打印(文件.列出目录())\n", "['f', 'to-f', '列', '空']\n"},
      {"arguments after the first are ignored", "打印(文件.列出目录('空', 1, 2))\n", "[]\n"},
      {"a file is no directory", "文件.列出目录('f')\n", "错误 文件错误：目录「f」不存在，没法列出内容"},
      {"creating parents", "打印(文件.创建目录('新/子/孙'), 文件.是目录('新/子/孙'))\n", "空 真\n"},
      {"creating what exists", "文件.创建目录('空')\n文件.创建目录('')\n打印('ok')\n", "ok\n"},
      {"creating over a file", "文件.创建目录('f')\n", "错误 文件错误：创建目录「f」失败：File exists (os error 17)"},
      {"creating below a file", "文件.创建目录('f/x')\n", "错误 文件错误：创建目录「f/x」失败：Not a directory (os error 20)"},
      {"deleting a directory is refused", "文件.删除文件('空')\n",
       "错误 文件错误：「空」是目录，请先清空再删里面的文件；删目录的功能暂未提供"},
      {"deleting nothing", "文件.删除文件('无')\n", "错误 文件错误：找不到文件「无」，没法删除"},
      {"deleting a link removes the link", "文件.删除文件('to-f')\n打印(文件.文件存在('to-f'), 文件.文件存在('f'))\n",
       "假 真\n"},
      {"deleting a file", "打印(文件.删除文件('f'), 文件.文件存在('f'))\n", "空 假\n"},
  };
  expect_file_outputs(cases);
  EXPECT_TRUE(path_exists(wd.path() + "/空"));
}

TEST(FileScripts, Copies) {
  const WorkDir wd;
  write_file(wd.path() + "/源", "内容");
  ::chmod("源", 06750);  // the copy takes the permission bits, not the set-id ones (as with cp)
  ::mkdir("d", 0777);
  ::symlink("源", "to-源");
  ::link("源", "硬链接");
  const FileCase cases[] = {
      {"a copy", "文件.复制('源', '副本')\n打印(文件.读文本('副本'))\n", "内容\n"},
      {"over an existing file", "文件.写文本('旧', '很长的旧内容')\n文件.复制('源', '旧')\n打印(文件.读文本('旧'))\n", "内容\n"},
      {"onto itself", "文件.复制('源', '源')\n",
       "错误 文件错误：无法把「源」复制到「源」：两个路径是同一个文件，复制会把它清空"},
      {"onto a link to itself", "文件.复制('源', 'to-源')\n",
       "错误 文件错误：无法把「源」复制到「to-源」：两个路径是同一个文件，复制会把它清空"},
      {"onto another hard link", "文件.复制('硬链接', './源')\n",
       "错误 文件错误：无法把「硬链接」复制到「./源」：两个路径是同一个文件，复制会把它清空"},
      {"a missing source", "文件.复制('无', '副本2')\n", "错误 文件错误：无法把「无」复制到「副本2」"},
      {"a directory source", "文件.复制('d', '副本2')\n", "错误 文件错误：无法把「d」复制到「副本2」"},
      {"a directory destination", "文件.复制('源', 'd')\n", "错误 文件错误：无法把「源」复制到「d」"},
  };
  expect_file_outputs(cases);
  EXPECT_EQ(read_file(wd.path() + "/源"), "内容");
  EXPECT_EQ(mode_of("副本"), 0750u);
  EXPECT_FALSE(path_exists(wd.path() + "/副本2"));
}

// A copy goes through the one whole-file writer: one that fails part-way
// (past the file-size limit) leaves the destination as it was and nothing
// beside it; another user's group-writable destination is written in place
// and keeps its owner and mode (it cannot take the source's bits), and the
// copy succeeds instead of failing after it has written.
TEST(FileScripts, CopiesFailWholeAndWriteOtherUsersFilesInPlace) {
  const WorkDir wd;
  write_file(wd.path() + "/大", std::string(1 << 16, 'x'));
  write_file(wd.path() + "/目标", "旧");
  std::optional<test::FileSizeLimit> limit(std::in_place, 4096);
  const std::string failed = run_file("文件.复制('大', '目标')\n");
  // A destination with a second name is written in place: the copy that
  // cannot fit is refused before it is truncated.
  ASSERT_EQ(::link("目标", "另一个名字"), 0);
  const std::string failed_in_place = run_file("文件.复制('大', '目标')\n");
  limit.reset();
  EXPECT_EQ(failed, "错误 文件错误：无法把「大」复制到「目标」");
  EXPECT_EQ(failed_in_place, failed);
  EXPECT_EQ(read_file(wd.path() + "/目标"), "旧");
  EXPECT_EQ(run_file("打印(文件.列出目录())\n"), "['另一个名字', '大', '目标']\n");
  ASSERT_EQ(::unlink("另一个名字"), 0);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  ASSERT_EQ(::chmod(wd.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod("大", 0600), 0);
  ASSERT_EQ(::chown("大", 4242, 4242), 0);
  ASSERT_EQ(::chown("目标", 1, 4343), 0);
  ASSERT_EQ(::chmod("目标", 0664), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {4343};
    if (::setgroups(1, groups) != 0 || ::setresgid(4242, 4242, 4242) != 0 || ::setresuid(4242, 4242, 4242) != 0)
      ::_exit(2);
    ::_exit(run_file("文件.复制('大', '目标')\n").empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(wd.path() + "/目标"), std::string(1 << 16, 'x'));
  struct stat st {};
  ASSERT_EQ(::stat("目标", &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A FIFO at either end of a copy would wait for a peer that never comes.
// Should a copy still wait, the watchdog opens the FIFO from here after half
// a minute, which lets the open go on, so the test fails instead of hanging.
TEST(FileScripts, CopiesRefuseAFifoAtEitherEndWithoutWaiting) {
  const WorkDir wd;
  write_file(wd.path() + "/源", "内容");
  ASSERT_EQ(::mkfifo("管道", 0666), 0);
  ::symlink("管道", "to-管道");
  const FileCase cases[] = {
      {"a FIFO source", "文件.复制('管道', '副本')\n", "错误 文件错误：无法把「管道」复制到「副本」"},
      {"a link to a FIFO as source", "文件.复制('to-管道', '副本')\n", "错误 文件错误：无法把「to-管道」复制到「副本」"},
      {"a FIFO destination", "文件.复制('源', '管道')\n", "错误 文件错误：无法把「源」复制到「管道」"},
      {"a device destination", "文件.复制('源', '/dev/null')\n", "错误 文件错误：无法把「源」复制到「/dev/null」"},
  };
  for (const FileCase& c : cases) {
    auto copy = std::async(std::launch::async, [&c] { return run_file(c.source); });
    if (copy.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": the copy still waits";
      const int peer = ::open("管道", O_RDWR | O_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::close(peer);
      copy.wait();
      continue;
    }
    EXPECT_EQ(copy.get(), c.output) << c.name;
  }
  EXPECT_FALSE(path_exists(wd.path() + "/副本"));
}

TEST(FileScripts, PathTexts) {
  const FileCase cases[] = {
      {"路径拼接", "打印(文件.路径拼接('a', 'b/', 'c'), 文件.路径拼接('a', '/b'), 文件.路径拼接(), 文件.路径拼接('a', 1))\n",
       "a/b/c /b . a/1\n"},
      {"文件名 and 扩展名", "打印(文件.文件名('C:\\\\x\\\\y.txt'), 文件.扩展名('C:\\\\x\\\\y.txt'), 文件.扩展名('.bashrc'))\n",
       "y.txt .txt \n"},
      {"no file system is asked", "打印(文件.文件名('无/无.txt'))\n", "无.txt\n"},
  };
  expect_file_outputs(cases);
}

}  // namespace
}  // namespace tovik::test
