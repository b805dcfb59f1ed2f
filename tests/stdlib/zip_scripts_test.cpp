// The 压缩 module as scripts meet it: packing files, directories and lists
// of them, listing and extracting, archives checked by unzip and archives
// made by zip, crafted archives refused with nothing written outside the
// target, every message, and the sandbox's import gate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sandbox.h"
#include "script_run.h"
#include "support/archive/zip.h"
#include "test_files.h"
#include "zip_many_entries.h"

namespace tovik::test {
namespace {

struct Case {
  std::string name;
  std::string source;  // 导入 压缩 is put in front; 〈D〉 stands for the directory
  std::string output;  // what the script prints, then "错误 kind：message" when it fails
};

class ZipScripts : public ::testing::Test {
 protected:
  std::string with_dir(std::string s) const {
    static const std::string mark = "〈D〉";
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), dir_.path());
    return s;
  }
  std::string run(const std::string& source) const { return output_of("导入 压缩\n" + with_dir(source)); }
  void expect_outputs(std::span<const Case> cases) const {
    for (const Case& c : cases) EXPECT_EQ(run(c.source), with_dir(c.output)) << c.name << "\n" << c.source;
  }
  void make_dir(const std::string& name) const { ASSERT_EQ(::mkdir((dir_ / name).c_str(), 0777), 0) << name; }
  // A small tree: data/ with b.txt, B.txt, a/c.txt and an empty directory.
  void make_tree() const {
    make_dir("data");
    make_dir("data/a");
    make_dir("data/空");
    write_file(dir_ / "data/b.txt", "b");
    write_file(dir_ / "data/B.txt", "B");
    write_file(dir_ / "data/a/c.txt", "青简\n");
    write_file(dir_ / "one.txt", "one");
  }
  std::string unzip_list(const std::string& zip) const {
    return run_command("unzip -Z1 " + shell_quote(dir_ / zip) + " 2>/dev/null").out;
  }
  bool have_zip_tools() const { return have_program("zip") && have_program("unzip"); }

  TempDir dir_;
};

TEST_F(ZipScripts, PackNamesEntriesAfterTheirSources) {
  make_tree();
  const Case cases[] = {
      {"a single file goes in under its base name",
       "打印(压缩.打包('〈D〉/1.zip', '〈D〉/one.txt'))\n打印(压缩.列出内容('〈D〉/1.zip'))\n",
       "〈D〉/1.zip\n['one.txt']\n"},
      {"a directory under its own name, files in byte order at each level, empty directories left out",
       "压缩.打包('〈D〉/2.zip', '〈D〉/data')\n打印(压缩.列出内容('〈D〉/2.zip'))\n",
       "['data/B.txt', 'data/a/c.txt', 'data/b.txt']\n"},
      {"trailing separators do not change the name",
       "压缩.打包('〈D〉/3.zip', '〈D〉/data//', '〈D〉/one.txt')\n打印(压缩.列出内容(zip路径='〈D〉/3.zip'))\n",
       "['data/B.txt', 'data/a/c.txt', 'data/b.txt', 'one.txt']\n"},
      {"sources as one list", "压缩.打包('〈D〉/4.zip', ['〈D〉/one.txt', '〈D〉/data/a'])\n打印(压缩.列出内容('〈D〉/4.zip'))\n",
       "['one.txt', 'a/c.txt']\n"},
      {"the same name twice is kept twice",
       "压缩.打包('〈D〉/5.zip', '〈D〉/one.txt', '〈D〉/one.txt')\n打印(压缩.列出内容('〈D〉/5.zip'))\n",
       "['one.txt', 'one.txt']\n"},
  };
  expect_outputs(cases);
}

TEST_F(ZipScripts, PackingDotNamesEntriesBelowDot) {
  make_tree();
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir((dir_ / "data/a").c_str()), 0);
  const std::string out = run("压缩.打包('../../dot.zip', '.')\n打印(压缩.列出内容('../../dot.zip'))\n");
  ASSERT_EQ(::chdir(old), 0);
  std::free(old);
  EXPECT_EQ(out, "['./c.txt']\n");
}

TEST_F(ZipScripts, PackFailuresLeaveNoArchive) {
  make_tree();
  const Case cases[] = {
      {"an empty list", "压缩.打包('〈D〉/x.zip', [])\n", "错误 值错误：打包至少需要提供一个文件或目录"},
      {"a missing source, after good ones", "压缩.打包('〈D〉/x.zip', '〈D〉/one.txt', '〈D〉/无')\n",
       "错误 值错误：「〈D〉/无」不存在，无法打包"},
      {"a set is one path, its display text", "压缩.打包('〈D〉/x.zip', 集合(['a']))\n",
       "错误 值错误：「{'a'}」不存在，无法打包"},
      {"an archive that cannot be written", "压缩.打包('〈D〉/无/x.zip', '〈D〉/one.txt')\n",
       "错误 运行期错误：打包到「〈D〉/无/x.zip」失败：No such file or directory (os error 2)"},
      {"one argument", "压缩.打包('〈D〉/x.zip')\n",
       "错误 类型错误：函数「打包」需要 2 到 18446744073709551615 个参数，但传了 1 个"},
      {"the zip path given twice", "压缩.打包('〈D〉/x.zip', '〈D〉/one.txt', zip路径='〈D〉/y.zip')\n",
       "错误 类型错误：函数「压缩.打包」的参数「zip路径」被给了两次"},
      {"more entries than the format holds, refused before a file is read",
       "压缩.打包('〈D〉/x.zip', ['〈D〉/one.txt'] * 65536)\n",
       "错误 运行期错误：压缩包的条目超过了 65535 个，zip 格式（不带 zip64 扩展）写不下"},
  };
  expect_outputs(cases);
  EXPECT_FALSE(path_exists(dir_ / "x.zip"));
  EXPECT_FALSE(path_exists(dir_ / "y.zip"));
  // A file that cannot be read is named; nothing is written then either.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir_ / "data/b.txt").c_str(), 0), 0);
    EXPECT_EQ(run("压缩.打包('〈D〉/x.zip', '〈D〉/data')\n"),
              with_dir("错误 运行期错误：读「〈D〉/data/b.txt」失败：Permission denied (os error 13)"));
    EXPECT_FALSE(path_exists(dir_ / "x.zip"));
  }
}

// An archive packed into the directory it packs: the temporary files a
// killed writer left there are passed over; an old archive at the path is
// packed as it was before the pack, even when it is written in place (here
// because a logger holds it open for appending), never as the new archive
// it becomes.
TEST_F(ZipScripts, PackingPassesOverLeftoversAndPacksTheOldArchiveAsItWas) {
  make_tree();
  write_file(dir_ / "data/.备份.zip.tovik-partial-4055-0", "a killed write's leftover");
  EXPECT_EQ(run("打印(压缩.列出内容(压缩.打包('〈D〉/data/备份.zip', '〈D〉/data')))\n"),
            "['data/B.txt', 'data/a/c.txt', 'data/b.txt']\n");
  const std::string first = read_file(dir_ / "data/备份.zip");
  const int logger = ::open((dir_ / "data/备份.zip").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(logger, 0);
  EXPECT_EQ(run("打印(压缩.列出内容(压缩.打包('〈D〉/data/备份.zip', '〈D〉/data')))\n"),
            "['data/B.txt', 'data/a/c.txt', 'data/b.txt', 'data/备份.zip']\n");
  ::close(logger);
  EXPECT_EQ(run("压缩.解压('〈D〉/data/备份.zip', '〈D〉/out')\n"), "");
  EXPECT_EQ(read_file(dir_ / "out/data/备份.zip"), first);
}

// A pack that fails past the file-size limit leaves an old archive at the
// path whole, and nothing beside it: with nobody else holding it, while
// another program reads it (it reads the old archive, and the name keeps
// it), and while one holds it open for writing (the new archive would go
// in place, but it is complete before the old one is touched).
TEST_F(ZipScripts, APackPastTheFileSizeLimitKeepsTheOldArchive) {
  make_tree();
  write_file(dir_ / "data/大.bin", std::string(1 << 16, '\x01'));
  ASSERT_EQ(run("压缩.打包('〈D〉/t.zip', '〈D〉/one.txt')\n"), "");
  const std::string old_archive = read_file(dir_ / "t.zip");
  for (const int holding : {-1, O_RDONLY, O_WRONLY | O_APPEND}) {
    SCOPED_TRACE(holding);
    const int held = holding == -1 ? -1 : ::open((dir_ / "t.zip").c_str(), holding | O_CLOEXEC);
    std::optional<test::FileSizeLimit> limit(std::in_place, 4096);
    const std::string failed = run("压缩.打包('〈D〉/t.zip', '〈D〉/data')\n");
    limit.reset();
    EXPECT_EQ(failed, with_dir("错误 运行期错误：打包到「〈D〉/t.zip」失败：File too large (os error 27)"));
    if (holding == O_RDONLY) {
      std::string seen(old_archive.size() + 1, '\0');
      EXPECT_EQ(::pread(held, seen.data(), seen.size(), 0), static_cast<ssize_t>(old_archive.size()));
      seen.resize(old_archive.size());
      EXPECT_EQ(seen, old_archive) << "what the reader sees";
    }
    if (held >= 0) ::close(held);
    EXPECT_EQ(read_file(dir_ / "t.zip"), old_archive);
    EXPECT_EQ(run("打印(压缩.列出内容('〈D〉/t.zip'))\n"), "['one.txt']\n");
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      EXPECT_EQ(e.path().filename().string().find(".tovik-"), std::string::npos) << e.path();
  }
}

TEST_F(ZipScripts, PackedArchivesPassUnzipAndExtractBack) {
  if (!have_zip_tools()) GTEST_SKIP() << "zip/unzip are not installed";
  make_tree();
  write_file(dir_ / "data/大.bin", std::string(300000, '\x01') + "end");
  ASSERT_EQ(run("压缩.打包('〈D〉/t.zip', '〈D〉/data', '〈D〉/one.txt')\n打印(压缩.列出内容('〈D〉/t.zip'))\n"),
            "['data/B.txt', 'data/a/c.txt', 'data/b.txt', 'data/大.bin', 'one.txt']\n");
  EXPECT_EQ(run_command("unzip -tq " + shell_quote(dir_ / "t.zip") + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(unzip_list("t.zip"), "data/B.txt\ndata/a/c.txt\ndata/b.txt\ndata/大.bin\none.txt\n");
  EXPECT_EQ(run("打印(压缩.解压('〈D〉/t.zip', '〈D〉/新/目标'))\n"), with_dir("〈D〉/新/目标\n"));
  for (const char* name : {"data/B.txt", "data/a/c.txt", "data/b.txt", "data/大.bin", "one.txt"})
    EXPECT_EQ(read_file(dir_ / (std::string("新/目标/") + name)), read_file(dir_ / name)) << name;
}

TEST_F(ZipScripts, ExtractTargets) {
  make_tree();
  ASSERT_EQ(run("压缩.打包('〈D〉/t.zip', '〈D〉/one.txt')\n"), "");
  make_dir("out");
  write_file(dir_ / "out/one.txt", "old content, longer");
  EXPECT_EQ(run("打印(压缩.解压(目标目录='〈D〉/out', zip路径='〈D〉/t.zip'))\n"), with_dir("〈D〉/out\n"));
  EXPECT_EQ(read_file(dir_ / "out/one.txt"), "one");
  // Without a target, or with 空, into the current directory.
  char* old = ::getcwd(nullptr, 0);
  make_dir("here");
  ASSERT_EQ(::chdir((dir_ / "here").c_str()), 0);
  const std::string out = run("打印(压缩.解压('〈D〉/t.zip'))\n打印(压缩.解压('〈D〉/t.zip', 空))\n");
  ASSERT_EQ(::chdir(old), 0);
  std::free(old);
  EXPECT_EQ(out, ".\n.\n");
  EXPECT_EQ(read_file(dir_ / "here/one.txt"), "one");
}

TEST_F(ZipScripts, ReadFailures) {
  make_tree();
  write_file(dir_ / "not.zip", "this is not an archive at all");
  const Case cases[] = {
      {"列出内容 of a directory", "压缩.列出内容('〈D〉/data')\n", "错误 值错误：「〈D〉/data」不是文件"},
      {"列出内容 of nothing", "压缩.列出内容('〈D〉/无.zip')\n", "错误 值错误：「〈D〉/无.zip」不是文件"},
      {"解压 of a directory", "压缩.解压('〈D〉/data', '〈D〉/out')\n", "错误 值错误：「〈D〉/data」不是文件"},
      {"a file that is no archive", "压缩.列出内容('〈D〉/not.zip')\n", "错误 运行期错误：不是有效的 zip：找不到中央目录"},
      {"解压 of a file that is no archive", "压缩.解压('〈D〉/not.zip', '〈D〉/out')\n",
       "错误 运行期错误：不是有效的 zip：找不到中央目录"},
      {"a target that cannot be created", "压缩.打包('〈D〉/t.zip', '〈D〉/one.txt')\n压缩.解压('〈D〉/t.zip', '〈D〉/one.txt/x')\n",
       "错误 运行期错误：创建目录「〈D〉/one.txt/x」失败：Not a directory (os error 20)"},
      {"列出内容 argument count", "压缩.列出内容()\n", "错误 类型错误：函数「列出内容」需要 1 个参数，但传了 0 个"},
      {"解压 argument count", "压缩.解压(1, 2, 3)\n", "错误 类型错误：函数「解压」需要 1 到 2 个参数，但传了 3 个"},
  };
  expect_outputs(cases);
  EXPECT_FALSE(path_exists(dir_ / "out"));
}

TEST_F(ZipScripts, ArchivesMadeByZipExtract) {
  if (!have_zip_tools()) GTEST_SKIP() << "zip/unzip are not installed";
  make_dir("src");
  make_dir("src/子目录");
  make_dir("src/空目录");
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "第" + std::to_string(i) + "行，可以压缩的文字\n";
  write_file(dir_ / "src/文本.txt", text);
  write_file(dir_ / "src/子目录/原样.bin", "kept stored");
  write_file(dir_ / "src/子目录/零.txt", "");
  // -n .bin keeps that entry stored; the others are deflated; directories get entries.
  ASSERT_EQ(run_command("cd " + shell_quote(dir_.path()) + " && zip -q -r -n .bin made.zip src").status, 0);
  const std::string listed = run("遍历 名 在 压缩.列出内容('〈D〉/made.zip'):\n    打印(名)\n");
  EXPECT_EQ(listed, unzip_list("made.zip"));
  EXPECT_NE(listed.find("src/空目录/\n"), std::string::npos);
  ASSERT_EQ(run("压缩.解压('〈D〉/made.zip', '〈D〉/out')\n"), "");
  EXPECT_EQ(read_file(dir_ / "out/src/文本.txt"), text);
  EXPECT_EQ(read_file(dir_ / "out/src/子目录/原样.bin"), "kept stored");
  EXPECT_EQ(read_file(dir_ / "out/src/子目录/零.txt"), "");
  struct stat st;
  EXPECT_TRUE(::stat((dir_ / "out/src/空目录").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Archives crafted to reach outside the target or to be damaged: refused,
// with nothing written outside the target.
// Below a directory only regular files and links to them are packed: a FIFO
// would wait for a writer forever, and /dev/zero would be read to the size
// bound first. Both are refused by their path before anything is read.
// Should packing still wait, the watchdog opens the FIFO from here after
// half a minute, so the test fails instead of hanging.
TEST_F(ZipScripts, PackRefusesSpecialFilesBelowADirectory) {
  make_dir("fifo");
  write_file(dir_ / "fifo/a.txt", "a");
  ASSERT_EQ(::mkfifo((dir_ / "fifo/管道").c_str(), 0600), 0);
  make_dir("zero");
  ASSERT_EQ(::symlink("/dev/zero", (dir_ / "zero/z").c_str()), 0);
  make_dir("links");
  write_file(dir_ / "links/real.txt", "真");
  ASSERT_EQ(::symlink("real.txt", (dir_ / "links/to-real").c_str()), 0);
  const Case cases[] = {
      {"a FIFO", "压缩.打包('〈D〉/x.zip', '〈D〉/fifo')\n",
       "错误 值错误：「〈D〉/fifo/管道」不是普通文件（管道、设备或套接字），无法打包"},
      {"a link to a device", "压缩.打包('〈D〉/x.zip', ['〈D〉/links', '〈D〉/zero'])\n",
       "错误 值错误：「〈D〉/zero/z」不是普通文件（管道、设备或套接字），无法打包"},
      {"a FIFO given itself", "压缩.打包('〈D〉/x.zip', ['〈D〉/links', '〈D〉/fifo/管道'])\n",
       "错误 值错误：「〈D〉/fifo/管道」不是普通文件（管道、设备或套接字），无法打包"},
      {"a device given itself", "压缩.打包('〈D〉/x.zip', '/dev/null')\n",
       "错误 值错误：「/dev/null」不是普通文件（管道、设备或套接字），无法打包"},
      {"a link to a regular file is packed as the file",
       "压缩.打包('〈D〉/y.zip', '〈D〉/links')\n压缩.解压('〈D〉/y.zip', '〈D〉/out')\n打印(压缩.列出内容('〈D〉/y.zip'))\n",
       "['links/real.txt', 'links/to-real']\n"},
  };
  for (const Case& c : cases) {
    auto pack = std::async(std::launch::async, [&] { return run(c.source); });
    if (pack.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": packing still waits";
      const int peer = ::open((dir_ / "fifo/管道").c_str(), O_RDWR | O_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::close(peer);
      pack.wait();
      continue;
    }
    EXPECT_EQ(pack.get(), with_dir(c.output)) << c.name;
  }
  EXPECT_FALSE(path_exists(dir_ / "x.zip"));
  EXPECT_EQ(read_file(dir_ / "out/links/to-real"), "真");
}

TEST_F(ZipScripts, CraftedArchivesAreRefused) {
  const auto archive = [](const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter w;
    for (const auto& [name, content] : entries) EXPECT_TRUE(add_zip_entry(w, name, content).ok());
    return finish_zip_archive(std::move(w));
  };
  write_file(dir_ / "up.zip", archive({{"ok.txt", "fine"}, {"../x", "escaped"}}));
  write_file(dir_ / "abs.zip", archive({{"/abs.txt", "escaped"}}));
  write_file(dir_ / "link.zip", archive({{"link/x", "escaped"}}));
  std::string crc = archive({{"a.txt", "some content"}});
  crc[14] ^= 1;                             // the local header's CRC
  crc[crc.size() - 22 - 46 - 5 + 16] ^= 1;  // and the central record's
  write_file(dir_ / "crc.zip", crc);
  const std::string whole = archive({{"a.txt", "some content"}});
  write_file(dir_ / "cut.zip", whole.substr(0, whole.size() - 30));
  // Every central record points at the first local entry.
  std::string shared = archive({{"a", std::string(1000, 'a')}, {"b", "b"}, {"c", "c"}});
  for (size_t at = shared.find("PK\x01\x02"); at != std::string::npos; at = shared.find("PK\x01\x02", at + 4))
    shared.replace(at + 42, 4, std::string(4, '\0'));
  write_file(dir_ / "shared.zip", shared);
  make_dir("outside");
  make_dir("t");
  ASSERT_EQ(::symlink((dir_ / "outside").c_str(), (dir_ / "t/link").c_str()), 0);

  const Case cases[] = {
      {"a .. component", "压缩.解压('〈D〉/up.zip', '〈D〉/t')\n",
       "错误 运行期错误：条目「../x」会写到目标目录之外，拒绝解压"},
      {"an absolute name", "压缩.解压('〈D〉/abs.zip', '〈D〉/t')\n",
       "错误 运行期错误：条目「/abs.txt」会写到目标目录之外，拒绝解压"},
      {"a symbolic link inside the target", "压缩.解压('〈D〉/link.zip', '〈D〉/t')\n",
       "错误 运行期错误：条目「link/x」要经过目标目录里的符号链接「〈D〉/t/link」，拒绝解压"},
      {"a flipped CRC byte", "压缩.解压('〈D〉/crc.zip', '〈D〉/t')\n",
       "错误 运行期错误：条目「a.txt」的内容校验不过（CRC 不一致），压缩包可能坏了"},
      {"a truncated archive", "压缩.解压('〈D〉/cut.zip', '〈D〉/t')\n", "错误 运行期错误：不是有效的 zip：找不到中央目录"},
      {"listing a truncated archive", "压缩.列出内容('〈D〉/cut.zip')\n",
       "错误 运行期错误：不是有效的 zip：找不到中央目录"},
      {"records sharing one entry's data", "压缩.解压('〈D〉/shared.zip', '〈D〉/s')\n",
       "错误 运行期错误：不是有效的 zip：条目「a」和条目「b」的数据重叠"},
  };
  expect_outputs(cases);
  // What came before the refusal stays; nothing reached outside.
  EXPECT_EQ(read_file(dir_ / "t/ok.txt"), "fine");
  EXPECT_FALSE(path_exists(dir_ / "x"));
  EXPECT_FALSE(path_exists("/abs.txt") && read_file("/abs.txt") == "escaped");
  EXPECT_FALSE(path_exists(dir_ / "outside/x"));
  EXPECT_FALSE(path_exists(dir_ / "t/a.txt"));
  EXPECT_FALSE(path_exists(dir_ / "s"));
}

// 70,000 entries: the end record's count says 0xFFFF and a zip64 record the
// true count, so the archive lists and extracts whole; with the count cut to
// 16 bits instead, it is refused before anything is written. (The entries
// are mostly one directory again and again: rewriting one file 70,000 times
// waits for the disk on ext4.)
TEST_F(ZipScripts, ArchivesOfMoreThan65535Entries) {
  std::vector<std::pair<std::string, std::string>> entries(69999, {"同/", ""});
  entries.emplace_back("末.txt", "末");
  write_file(dir_ / "many.zip", test::archive_of_many_entries(entries, test::LongCount::Zip64));
  write_file(dir_ / "cut.zip", test::archive_of_many_entries(entries, test::LongCount::CutTo16Bits));
  const std::string refused =
      "错误 运行期错误：不是有效的 zip：中央目录里的条目比结束记录所记的 4464 个多，无法确定压缩包的全部内容，拒绝读取";
  const Case cases[] = {
      {"listed whole", "名单 = 压缩.列出内容('〈D〉/many.zip')\n打印(长度(名单), 名单[65535], 名单[69999])\n",
       "70000 同/ 末.txt\n"},
      {"extracted whole", "打印(压缩.解压('〈D〉/many.zip', '〈D〉/out'))\n", "〈D〉/out\n"},
      {"a cut count refused by the listing", "压缩.列出内容('〈D〉/cut.zip')\n", refused},
      {"and by the extraction", "压缩.解压('〈D〉/cut.zip', '〈D〉/cut')\n", refused},
  };
  expect_outputs(cases);
  EXPECT_EQ(read_file(dir_ / "out/末.txt"), "末");
  EXPECT_FALSE(path_exists(dir_ / "cut"));
}

TEST_F(ZipScripts, SandboxNeedsWritePermissionToImport) {
  SandboxPolicy policy;
  set_thread_sandbox_policy(policy);
  const std::string out = output_of("导入 压缩\n");
  set_thread_sandbox_policy(std::nullopt);
  EXPECT_EQ(out, "错误 运行期错误：沙箱禁止导入「压缩」（涉及文件系统访问）");
}

}  // namespace
}  // namespace tovik::test
