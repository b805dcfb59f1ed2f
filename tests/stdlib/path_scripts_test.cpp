// The 路径 module as scripts meet it, each test in a fresh working
// directory: path texts, questions, creating, deleting, renaming, sizes and
// times, and listings compared with `LC_ALL=C ls -A` and
// `find -L … ! -type d | sort` on a tree with awkward names and links.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "host_env.h"
#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

// Runs scripts on real files and directories and compares their output with literal text or with
// what ls and find report. Each test that touches files first creates a WorkDir, and the relative
// names in scripts, mkdir and symlink calls resolve inside it, so it must stay alive until the
// last case has run. The cases of a table run in order in that one directory, and a later case may
// depend on what an earlier one left behind.
std::string run_path(const std::string& source) { return output_of("导入 路径\n" + source); }

struct PathCase {
  std::string name, source, output;
};

void expect_path_outputs(std::span<const PathCase> cases) {
  for (const PathCase& c : cases) EXPECT_EQ(run_path(c.source), c.output) << c.name << "\n" << c.source;
}

TEST(PathScripts, Texts) {
  const WorkDir wd;
  const PathCase cases[] = {
      {"连接", "打印(路径.连接('a', 'b', 'c'), 路径.连接('a', '/b', 'c'), 路径.连接('a', '\\\\b'), 路径.连接())\n",
       "a/b/c /b/c /b .\n"},
      {"绝对路径", "打印(路径.绝对路径('a/./b/../c/'), 路径.绝对路径('//x'), 路径.绝对路径('.'))\n",
       wd.path() + "/a/b/../c/ //x " + wd.path() + "\n"},
      {"绝对路径 of nothing", "路径.绝对路径('')\n", "错误 值错误：「」转不成绝对路径：cannot make an empty path absolute"},
      {"父目录", "打印(路径.父目录('a/b/c'), 路径.父目录('/a'), 路径.父目录(''), 路径.父目录('a'))\n", "a/b / . .\n"},
      {"文件名, 后缀, 无后缀名", "打印(路径.文件名('d/a.tar.gz'), 路径.后缀('d/a.tar.gz'), 路径.无后缀名('d/a.tar.gz'), 路径.无后缀名('dir/'))\n",
       "a.tar.gz .gz a.tar dir\n"},
      {"当前目录", "打印(路径.当前目录())\n", wd.path() + "\n"},
      {"a count with an optional parameter", "路径.递归列出()\n", "错误 类型错误：函数「递归列出」需要 1 到 2 个参数，但传了 0 个"},
      {"a fixed count", "路径.当前目录(1)\n", "错误 类型错误：函数「当前目录」需要 0 个参数，但传了 1 个"},
  };
  expect_path_outputs(cases);
}

TEST(PathScripts, HomeDirectory) {
  using testing::ScopedEnv;
  {
    // USERPROFILE wins over HOME when both are set. Each block ends the lifetime of its overrides
    // before the next block sets its own.
    const ScopedEnv profile("USERPROFILE", "C:\\Users\\甲");
    const ScopedEnv home("HOME", "/home/乙");
    EXPECT_EQ(run_path("打印(路径.主目录())\n"), "C:\\Users\\甲\n");
  }
  {
    // An empty USERPROFILE counts as absent, so HOME is used.
    const ScopedEnv profile("USERPROFILE", "");
    const ScopedEnv home("HOME", "/home/乙");
    EXPECT_EQ(run_path("打印(路径.主目录())\n"), "/home/乙\n");
  }
  {
    const ScopedEnv profile("USERPROFILE", std::nullopt);
    // The byte 0xFF cannot occur in UTF-8, so this HOME cannot become a text; the script gets the
    // empty text rather than an error.
    const ScopedEnv home("HOME", "\xff");
    EXPECT_EQ(run_path("打印(路径.主目录() == '')\n"), "真\n");
  }
}

TEST(PathScripts, CreatesDeletesAndRenames) {
  const WorkDir wd;
  write_file(wd.path() + "/f", "x");
  ::mkdir("满", 0777);
  write_file(wd.path() + "/满/里", "");
  // The order matters here. The case with parents creates a/b/c, the next one finds it already
  // there, and a later one deletes it; f is renamed to g, and g must exist until the last case
  // deletes it.
  const PathCase cases[] = {
      {"no parents unless asked", "路径.创建目录('a/b/c')\n",
       "错误 文件错误：创建目录「a/b/c」失败：No such file or directory (os error 2)"},
      {"a true that is not 真 asks for none", "路径.创建目录('a/b/c', 1)\n",
       "错误 文件错误：创建目录「a/b/c」失败：No such file or directory (os error 2)"},
      {"parents", "打印(路径.创建目录('a/b/c', 真), 路径.是目录('a/b/c'))\n", "a/b/c 真\n"},
      {"again", "打印(路径.创建目录('a/b/c', 真), 路径.创建目录('a'))\n", "a/b/c a\n"},
      {"over a file", "路径.创建目录('f')\n", "错误 文件错误：创建目录「f」失败：File exists (os error 17)"},
      {"over a file, with parents", "路径.创建目录('f', 真)\n", "错误 文件错误：创建目录「f」失败：File exists (os error 17)"},
      {"deleting nothing", "打印(路径.删除('无'))\n", "假\n"},
      {"deleting an empty directory", "打印(路径.删除('a/b/c'), 路径.存在('a/b/c'))\n", "真 假\n"},
      {"deleting a full one", "路径.删除('满')\n",
       "错误 文件错误：删除目录「满」失败（目录可能不是空的）：Directory not empty (os error 39)"},
      {"renaming", "打印(路径.重命名('f', 'g'), 路径.存在('f'), 路径.是文件('g'))\n", "g 假 真\n"},
      {"renaming nothing", "路径.重命名('无', 'x')\n", "错误 值错误：「无」不存在"},
      {"renaming into a missing directory", "路径.重命名('g', '无/g')\n",
       "错误 文件错误：把「g」重命名成「无/g」失败：No such file or directory (os error 2)"},
      {"deleting a file", "打印(路径.删除('g'), 路径.存在('g'))\n", "真 假\n"},
  };
  expect_path_outputs(cases);
  // The refused deletion must leave the directory's content in place.
  EXPECT_TRUE(path_exists(wd.path() + "/满/里"));
}

TEST(PathScripts, SizesAndTimes) {
  const WorkDir wd;
  write_file(wd.path() + "/f", "12345");
  ::mkdir("d", 0777);
  // The times are built as local time and shown as local time, so the expected texts hold in
  // whatever zone the test runs. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean
  // January 2024.
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 31;
  local.tm_hour = 8;
  local.tm_min = 5;
  local.tm_sec = 9;
  // A negative value lets mktime work out for itself whether daylight saving applies on that date.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // The first entry is the access time and the second the modification time, so the half second
  // sits on the one that 修改时间 reads.
  const struct timespec times[2] = {{when, 0}, {when, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "f", times, 0), 0);
  // Before 1970, and half a second past the whole second: shown as it is,
  // the fraction dropped.
  write_file(wd.path() + "/old", "");
  local.tm_year = 1960 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  // mktime writes its own answer back into the struct, so the flag is set to -1 again before the
  // second date.
  local.tm_isdst = -1;
  const std::time_t long_ago = std::mktime(&local);
  ASSERT_LT(long_ago, 0);
  // Nanoseconds count forward even before 1970, so this file's time is long_ago plus half a
  // second. Rounding that negative number toward zero would show second 31; the expected text ends
  // in 30.
  const struct timespec old_times[2] = {{long_ago, 0}, {long_ago, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "old", old_times, 0), 0);
  const PathCase cases[] = {
      {"大小", "打印(路径.大小('f'))\n", "5\n"},
      {"the size of a directory", "路径.大小('d')\n", "错误 值错误：「d」不是文件"},
      {"the size of nothing", "路径.大小('无')\n", "错误 文件错误：读「无」的信息失败：No such file or directory (os error 2)"},
      {"修改时间", "打印(路径.修改时间('f'))\n", "2024-01-31 08:05:09\n"},
      {"a time before 1970", "打印(路径.修改时间('old'))\n", "1960-06-15 13:45:30\n"},
      {"directories have times too", "打印(类型(路径.修改时间('d')))\n", "文本\n"},
      {"the time of nothing", "路径.修改时间('无')\n",
       "错误 文件错误：读「无」的信息失败：No such file or directory (os error 2)"},
  };
  expect_path_outputs(cases);
}

TEST(PathScripts, ListingsRefuseWhatIsNoDirectory) {
  const WorkDir wd;
  write_file(wd.path() + "/f", "");
  // Listed paths are relative to the directory asked for, and the empty folder t/e does not
  // appear. The extension is compared with its dot, so 'txt' finds nothing where '.txt' finds two
  // files.
  const PathCase cases[] = {
      {"列出 of a file", "路径.列出('f')\n", "错误 值错误：「f」不是目录"},
      {"递归列出 of nothing", "路径.递归列出('无')\n", "错误 值错误：「无」不是目录"},
      {"a tree of files and folders, filtered by extension",
       "路径.创建目录('t/a', 真)\n路径.创建目录('t/e')\n"
       "导入 文件\n文件.写文本('t/b.txt', '')\n文件.写文本('t/a/c.txt', '')\n文件.写文本('t/a/d.md', '')\n"
       "打印(路径.递归列出('t'))\n打印(路径.递归列出('t', '.txt'))\n打印(路径.递归列出('t/', 'txt'))\n",
       "['a/c.txt', 'a/d.md', 'b.txt']\n['a/c.txt', 'b.txt']\n[]\n"},
  };
  expect_path_outputs(cases);
}

TEST(PathScripts, SymbolicLinkCycleEndsWithAnError) {
  // A link's target is resolved from the directory that holds the link: ".." inside t/子 leads back
  // to t, and "../u" inside u leads to u itself. The error names the link where the walk first
  // re-enters a directory above it, not some deeper repetition.
  const WorkDir wd;
  ::mkdir("t", 0777);
  ::mkdir("t/子", 0777);
  write_file(wd.path() + "/t/子/f", "");
  ::symlink("..", "t/子/回");
  EXPECT_EQ(run_path("路径.递归列出('t')\n"),
            "错误 文件错误：目录「t/子/回」经符号链接绕回了它的上层目录，递归列出没有尽头");
  ::mkdir("u", 0777);
  ::symlink("../u", "u/me");
  EXPECT_EQ(run_path("路径.递归列出('u')\n"), "错误 文件错误：目录「u/me」经符号链接绕回了它的上层目录，递归列出没有尽头");
}

// Lines of a command's output as a list display: ['a', 'b'].
std::string as_list_display(const std::string& lines) {
  std::string out = "[";
  size_t start = 0;
  bool first = true;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    // A last line without a newline is still taken. With "a\nb\n" start reaches 4, the size, after
    // b, so no empty item is added and the result is ['a', 'b']. Quotes and backslashes are not
    // escaped, so the names in the tree must not contain them.
    if (end == std::string::npos) end = lines.size();
    if (!first) out += ", ";
    out += '\'';
    out.append(lines, start, end - start);
    out += '\'';
    first = false;
    start = end + 1;
  }
  return out + "]";
}

TEST(PathScripts, ListingsAgreeWithLsAndFind) {
  if (!have_program("ls") || !have_program("find") || !have_program("sort")) GTEST_SKIP() << "no ls, find or sort";
  const WorkDir wd;
  ::mkdir("树", 0777);
  // Parents come before children, because mkdir creates one level only. Names that differ in case,
  // start with a dot, hold a space or lie beyond ASCII would expose a sort order other than by
  // bytes.
  for (const char* dir : {"树/B", "树/a", "树/a/深", "树/.藏", "树/空", "树/with space"}) ::mkdir(dir, 0777);
  for (const char* file : {"树/z.txt", "树/Z.txt", "树/_", "树/a/1.md", "树/a/深/é.txt", "树/.藏/.x", "树/B/b",
                           "树/with space/x y.txt", "树/中文.txt", "树/a.b.c"})
    write_file(wd.path() + "/" + file, "");
  ::symlink("a", "树/到a");
  ::symlink("z.txt", "树/到z");
  ::symlink("无", "树/断");
  const std::string tree = wd.path() + "/树";

  // LC_ALL=C makes ls sort by byte value, and -A includes names with a leading dot but leaves out
  // "." and "..".
  const std::string ls = testing::shell_output("cd " + shell_quote(tree) + " && LC_ALL=C ls -A");
  EXPECT_EQ(run_path("打印(路径.列出('树'))\n"), as_list_display(ls) + "\n");
  EXPECT_EQ(output_of("导入 文件\n打印(文件.列出目录('树'))\n"), as_list_display(ls) + "\n");

  // With -L, find enters the linked directory, so the files of a appear a second time under 到a,
  // while the dangling link 断 stays in the list because it leads to no directory. The "./" is cut
  // off before sorting, so that the order is that of the paths as the script prints them.
  const std::string find = testing::shell_output("cd " + shell_quote(tree) +
                                                 " && find -L . ! -type d 2>/dev/null | sed 's|^\\./||' | LC_ALL=C sort");
  EXPECT_EQ(run_path("打印(路径.递归列出('树'))\n"), as_list_display(find) + "\n");
  // The "?" demands at least one character before .txt, since a name that is nothing but .txt has
  // no extension.
  const std::string find_txt = testing::shell_output("cd " + shell_quote(tree) +
                                                     " && find -L . ! -type d -name '?*.txt' 2>/dev/null | sed 's|^\\./||' | "
                                                     "LC_ALL=C sort");
  EXPECT_EQ(run_path("打印(路径.递归列出('树', '.txt'))\n"), as_list_display(find_txt) + "\n");
}

}  // namespace
}  // namespace tovik::test
