/*
 * Extracts archives into temporary directories and walks directories for packing, then checks the
 * files on disk and the exact error texts. The extraction tests build an archive in memory with
 * make_archive, and extract reads its directory and writes the entries below a target. They cover
 * the refusals that protect the rest of the disk, and which earlier entries remain when a later
 * one fails. The walking tests check collect_directory_files in two forms: one that returns
 * nothing and one that takes a filter and reports failure.
 */
#include "support/archive/zip_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace tovik {
namespace {

// Entries are written in the order given, which matters to tests that expect the earlier ones to
// stay after a later one is refused. Names go in unchecked by this helper, so a test can pack
// "../x".
std::string make_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  ZipWriter w;
  for (const auto& [name, content] : files) EXPECT_TRUE(add_zip_entry(w, name, content).ok());
  return finish_zip_archive(std::move(w));
}

// Reading the directory has to succeed even for the archives with hostile names, since the refusal
// under test belongs to the extraction. Only the extraction's status goes back to the caller.
OutcomeStatus extract(const std::string& archive, const std::string& target) {
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  EXPECT_TRUE(dir.ok()) << dir.error();
  return extract_zip_to_directory(archive, dir.value(), target);
}

// lstat does not follow a link, so a symbolic link to a directory does not pass for a directory
// here.
bool is_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class ZipExtract : public ::testing::Test {
 protected:
  test::TempDir tmp_;
  // Initialised from tmp_, so it must be declared after it. The path is only named, not created:
  // tests that need the target to exist make it themselves.
  std::string target_ = tmp_ / "target";
};

TEST_F(ZipExtract, WritesFilesAndDirectoriesCreatingTheTarget) {
  // A trailing slash marks a directory entry. The last two names check that a "." component and an
  // empty one between slashes are dropped, giving dot/x and a/double.
  const std::string archive = make_archive({{"空目录/", ""},
                                            {"a.txt", "alpha"},
                                            {"深/层/目录/文件.txt", "deep"},
                                            {"./dot/x", "x"},
                                            {"a//double", "d"}});
  // Neither target_ nor the two levels below it exist yet, so the extraction has to create all
  // three.
  ASSERT_TRUE(extract(archive, target_ + "/new/below").ok());
  const std::string t = target_ + "/new/below";
  EXPECT_TRUE(is_dir(t + "/空目录"));
  EXPECT_EQ(test::read_file(t + "/a.txt"), "alpha");
  EXPECT_EQ(test::read_file(t + "/深/层/目录/文件.txt"), "deep");
  EXPECT_EQ(test::read_file(t + "/dot/x"), "x");
  EXPECT_EQ(test::read_file(t + "/a/double"), "d");
}

TEST_F(ZipExtract, ReplacesExistingFiles) {
  // The first content is longer than the second: overwriting without truncating would leave "new
  // old old".
  ASSERT_TRUE(extract(make_archive({{"f.txt", "old old old"}}), target_).ok());
  ASSERT_TRUE(extract(make_archive({{"f.txt", "new"}}), target_).ok());
  EXPECT_EQ(test::read_file(target_ + "/f.txt"), "new");
}

// Names that would land outside the target are refused before anything of
// them is written, and the entries before them stay.
TEST_F(ZipExtract, RefusesNamesLeavingTheTarget) {
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"../x", "条目「../x」会写到目标目录之外，拒绝解压"},
      {"a/../../x", "条目「a/../../x」会写到目标目录之外，拒绝解压"},
      {"..", "条目「..」会写到目标目录之外，拒绝解压"},
      {"../", "条目「../」会写到目标目录之外，拒绝解压"},
      {"/x", "条目「/x」会写到目标目录之外，拒绝解压"},
      {"/tmp/x", "条目「/tmp/x」会写到目标目录之外，拒绝解压"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    // The target sits two levels down so that an escape stays inside this case's own temporary
    // directory: from deep/target both "../x" and "a/../../x" lead to deep/x.
    const std::string target = tmp / "deep/target";
    // The harmless entry comes first, which shows that the refusal comes at the offending entry
    // and does not undo what was written.
    OutcomeStatus r = extract(make_archive({{"first.txt", "1"}, {c.name, "escaped"}}), target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(test::read_file(target + "/first.txt"), "1");
    EXPECT_FALSE(test::path_exists(tmp / "deep/x"));
    EXPECT_FALSE(test::path_exists(tmp / "x"));
    // An absolute name must be refused, not have its slash stripped: "/x" would then turn up here.
    EXPECT_FALSE(test::path_exists(target + "/x"));
  }
  // A name with ".." inside a component is an ordinary name.
  ASSERT_TRUE(extract(make_archive({{"a..b/..c", "ok"}}), target_).ok());
  EXPECT_EQ(test::read_file(target_ + "/a..b/..c"), "ok");
}

// A name can look harmless and still leave the target through a link already lying there. Three
// shapes are tried: a file below a linked directory, a directory below one, and a name that is
// itself a link to a file.
TEST_F(ZipExtract, RefusesNamesThroughSymbolicLinksInTheTarget) {
  const std::string outside = tmp_ / "outside";
  ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
  test::write_file(outside + "/victim.txt", "untouched");
  ASSERT_EQ(::mkdir(target_.c_str(), 0777), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (target_ + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim.txt").c_str(), (target_ + "/file-link").c_str()), 0);

  OutcomeStatus r = extract(make_archive({{"link/new.txt", "escaped"}}), target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "条目「link/new.txt」要经过目标目录里的符号链接「" + target_ + "/link」，拒绝解压");
  EXPECT_FALSE(test::path_exists(outside + "/new.txt"));

  // Directory entries need the same check, since mkdir through the link would create outside/sub.
  r = extract(make_archive({{"link/sub/", ""}}), target_);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(test::path_exists(outside + "/sub"));

  // Here the link is the last component. Opening it for writing would follow it and replace the
  // victim's content.
  r = extract(make_archive({{"file-link", "overwritten"}}), target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "条目「file-link」要经过目标目录里的符号链接「" + target_ + "/file-link」，拒绝解压");
  EXPECT_EQ(test::read_file(outside + "/victim.txt"), "untouched");

  // The target itself may be a link.
  ASSERT_EQ(::symlink(outside.c_str(), (tmp_ / "target-link").c_str()), 0);
  // Links are refused only below the target: the caller chose the target path, so a link there is
  // followed.
  ASSERT_TRUE(extract(make_archive({{"in.txt", "fine"}}), tmp_ / "target-link").ok());
  EXPECT_EQ(test::read_file(outside + "/in.txt"), "fine");
}

TEST_F(ZipExtract, RefusesNamesWithNulBytes) {
  // The length of 10 is needed because a std::string built from the bare literal would stop at the
  // NUL and hold just "a".
  OutcomeStatus r = extract(make_archive({{std::string("a\0/../../x", 10), "x"}}), target_);
  ASSERT_FALSE(r.ok());
  // This name also climbs out of the target, and the message shows that the NUL is looked for
  // first. The message spells it as a backslash and a zero, so the text itself holds no NUL.
  EXPECT_EQ(r.error(), "条目「a\\0/../../x」的名字里有空字符，拒绝解压");
}

TEST_F(ZipExtract, DamagedEntriesWriteNothing) {
  std::string archive = make_archive({{"good.txt", "good"}, {"bad.txt", "will be damaged"}});
  // The writer stores data uncompressed, so the text can be found in the archive. Flipping the
  // lowest bit turns 'w' into 'v' and keeps the length, leaving the CRC as the only thing that
  // disagrees.
  archive[archive.find("will be damaged")] ^= 1;  // the CRC no longer matches
  OutcomeStatus r = extract(archive, target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "条目「bad.txt」的内容校验不过（CRC 不一致），压缩包可能坏了");
  EXPECT_EQ(test::read_file(target_ + "/good.txt"), "good");
  // The content is checked before the file is created, so no damaged file is left behind.
  EXPECT_FALSE(test::path_exists(target_ + "/bad.txt"));

  // Cut inside the second entry's data: the directory is gone with it.
  const std::string whole = make_archive({{"one", "1"}, {"two", std::string(1000, 't')}});
  // The directory is read from the whole archive, because the cut one has none to read.
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(whole);
  ASSERT_TRUE(dir.ok());
  // Behind the second entry's data lie two central records of 49 bytes and the 22-byte end record,
  // 120 in all. Cutting 1100 bytes therefore also takes 980 of the 1000 data bytes and leaves 20.
  const std::string cut = whole.substr(0, whole.size() - 1100);
  r = extract_zip_to_directory(cut, dir.value(), tmp_ / "cut");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "不是有效的 zip：条目「two」的数据不完整");
  EXPECT_FALSE(test::path_exists(tmp_ / "cut/two"));
}

// Central records that all point at one local entry would write its data
// again under every name; an archive of a few kilobytes could fill a disk.
// Such an archive, and one whose files declare more than an extraction may
// write, is refused before anything is written, the target included.
TEST_F(ZipExtract, OverlappingOrOversizedArchivesWriteNothing) {
  // Both contents are equal, so b's record still agrees with a's data in size and CRC after the
  // change below, and those checks could not catch it.
  std::string shared = make_archive({{"a", std::string(1000, 'a')}, {"b", std::string(1000, 'a')}});
  // The inner search finds the first central record; starting 4 bytes later, past its signature,
  // finds the second. The local header offset lies 42 bytes into a record.
  const size_t second = shared.find("PK\x01\x02", shared.find("PK\x01\x02") + 4);
  ASSERT_NE(second, std::string::npos);
  shared.replace(second + 42, 4, std::string(4, '\0'));  // b's record now points at a's local header
  OutcomeStatus r = extract(shared, target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "不是有效的 zip：条目「a」和条目「b」的数据重叠");
  EXPECT_FALSE(test::path_exists(target_));

  const std::string two = make_archive({{"x", std::string(6, 'x')}, {"d/", ""}, {"y", std::string(6, 'y')}});
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(two);
  ASSERT_TRUE(dir.ok());
  // The last argument caps the sum of the declared sizes: 6 + 6 = 12 is over 11, and the directory
  // entry adds nothing. The call after the refusal passes 12 and succeeds, so the cap itself is
  // allowed.
  r = extract_zip_to_directory(two, dir.value(), target_, kZipEntrySizeLimit, 11);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "压缩包里的文件解压后共 12 字节，超过了一次解压 11 字节 的上限，拒绝解压");
  EXPECT_FALSE(test::path_exists(target_));
  EXPECT_TRUE(extract_zip_to_directory(two, dir.value(), target_, kZipEntrySizeLimit, 12).ok());
  EXPECT_EQ(test::read_file(target_ + "/y"), "yyyyyy");
}

// A regular file stands where a directory is needed, in three places: above the target, above a
// file entry, and at the name of a directory entry. The system's error text and number are part of
// the expected messages.
TEST_F(ZipExtract, ReportsWhatCannotBeCreated) {
  test::write_file(tmp_ / "plain", "a file");
  OutcomeStatus r = extract(make_archive({{"x", "x"}}), tmp_ / "plain/sub");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "创建目录「" + tmp_ / "plain/sub" + "」失败：Not a directory (os error 20)");

  ASSERT_EQ(::mkdir(target_.c_str(), 0777), 0);
  test::write_file(target_ + "/file", "");
  r = extract(make_archive({{"file/inner.txt", "x"}}), target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "写「" + target_ + "/file/inner.txt」失败：Not a directory (os error 20)");
  r = extract(make_archive({{"file/", ""}}), target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "创建目录失败：Not a directory (os error 20)");
}

TEST_F(ZipExtract, ArchivesMadeByZipExtractLikeUnzip) {
  if (!test::have_program("zip") || !test::have_program("unzip")) GTEST_SKIP() << "zip/unzip are not installed";
  const std::string src = tmp_ / "src";
  ASSERT_EQ(::mkdir(src.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((src + "/中文目录").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((src + "/empty").c_str(), 0777), 0);
  std::string text;
  // Repeating lines compress well, so zip deflates this file, while "-n .bin" below has raw.bin
  // stored. One archive thus exercises both methods.
  for (int i = 0; i < 20000; ++i) text += "行" + std::to_string(i % 97) + " lorem ipsum\n";
  test::write_file(src + "/中文目录/文本.txt", text);
  test::write_file(src + "/raw.bin", std::string(5000, '\x01'));
  test::write_file(src + "/zero", "");
  const std::string zip = test::shell_quote(tmp_ / "z.zip");
  // Running zip from inside the temporary directory makes the entry names start with src/ and not
  // with an absolute path.
  ASSERT_EQ(test::run_command("cd " + test::shell_quote(tmp_.path()) + " && zip -q -r -n .bin z.zip src").status, 0);
  ASSERT_TRUE(extract(test::read_file(tmp_ / "z.zip"), tmp_ / "ours").ok());
  ASSERT_EQ(test::run_command("unzip -q " + zip + " -d " + test::shell_quote(tmp_ / "theirs")).status, 0);
  // The echo runs only if diff finds no difference, so the output must be exactly this word.
  // Otherwise the failed comparison shows what diff printed.
  EXPECT_EQ(test::run_command("diff -r " + test::shell_quote(tmp_ / "ours") + " " + test::shell_quote(tmp_ / "theirs") +
                              " && echo same")
                .out,
            "same\n");
  // diff would also be content if both trees lacked the empty directory.
  EXPECT_TRUE(is_dir(tmp_ / "ours/src/empty"));
}

TEST(CollectDirectoryFiles, SortsByBytesAtEachLevel) {
  test::TempDir tmp;
  const std::string d = tmp / "d";
  ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((d + "/a").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((d + "/empty").c_str(), 0777), 0);
  test::write_file(d + "/b.txt", "");
  test::write_file(d + "/a/c.txt", "");
  test::write_file(d + "/B.txt", "");
  test::write_file(d + "/中.txt", "");
  std::vector<PackFile> files;
  collect_directory_files(d, "d", files);
  std::string listed;
  for (const PackFile& f : files) listed += f.name + " <- " + f.path.substr(tmp.path().size()) + "\n";
  // Order within a level goes by the bytes of the names, with directories among the files: 'B' is
  // 0x42, 'a' 0x61, 'b' 0x62, and "中" begins with 0xE4. The empty directory leaves no trace.
  EXPECT_EQ(listed,
            "d/B.txt <- /d/B.txt\n"
            "d/a/c.txt <- /d/a/c.txt\n"
            "d/b.txt <- /d/b.txt\n"
            "d/中.txt <- /d/中.txt\n");

  files.clear();
  // This form has no status to return, so a missing directory simply adds nothing.
  collect_directory_files(tmp / "missing", "m", files);
  EXPECT_TRUE(files.empty());
}

// Link targets are relative to the directory that holds the link: "../other" in d is the sibling
// of d. The two links leading back to d contribute no names, or the walk would list f.txt again
// under d/self and d/sub/up.
TEST(CollectDirectoryFiles, FollowsLinksButNotAroundACycle) {
  test::TempDir tmp;
  const std::string d = tmp / "d";
  ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((tmp / "other").c_str(), 0777), 0);
  test::write_file(d + "/sub/f.txt", "");
  test::write_file(tmp / "other/o.txt", "");
  ASSERT_EQ(::symlink("..", (d + "/sub/up").c_str()), 0);           // back to d: a cycle
  ASSERT_EQ(::symlink(".", (d + "/self").c_str()), 0);              // a cycle of one
  ASSERT_EQ(::symlink("../other", (d + "/linked").c_str()), 0);     // an ordinary link, followed
  ASSERT_EQ(::symlink("nowhere", (d + "/dangling").c_str()), 0);    // recorded as a file
  std::vector<PackFile> files;
  collect_directory_files(d, "d", files);
  std::string listed;
  for (const PackFile& f : files) listed += f.name + "\n";
  EXPECT_EQ(listed, "d/dangling\nd/linked/o.txt\nd/sub/f.txt\n");
}

TEST(CollectDirectoryFiles, FilterLeavesOutDirectoriesAndFiles) {
  test::TempDir tmp;
  const std::string d = tmp / "d";
  // Parents come before children because mkdir creates one level; the empty string creates d
  // itself.
  for (const char* sub : {"", "/.git", "/lib", "/lib/.git"}) ASSERT_EQ(::mkdir((d + sub).c_str(), 0777), 0);
  for (const char* f : {"/a.keep", "/b.drop", "/.git/c.keep", "/lib/d.keep", "/lib/.git/e.keep"})
    test::write_file(d + f, "");
  DirectoryFilter filter;
  // The callback is given the bare name, not a path, so this one comparison leaves out .git at
  // both levels.
  filter.enter_directory = [](std::string_view name) { return name != ".git"; };
  filter.keep_file = [](std::string_view name) { return name.ends_with(".keep"); };
  std::vector<PackFile> files;
  // The trailing slash must not show up doubled in the paths, which are expected as /d/a.keep.
  ASSERT_TRUE(collect_directory_files(d + "/", "p", filter, files).ok());
  std::string listed;
  for (const PackFile& f : files) listed += f.name + " <- " + f.path.substr(tmp.path().size()) + "\n";
  EXPECT_EQ(listed, "p/a.keep <- /d/a.keep\np/lib/d.keep <- /d/lib/d.keep\n");
}

TEST(CollectDirectoryFiles, CheckedWalkReportsAMissingDirectory) {
  test::TempDir tmp;
  std::vector<PackFile> files;
  // Unlike the form without a filter, this one tells a missing directory from an empty one.
  OutcomeStatus r = collect_directory_files(tmp / "missing", "m", DirectoryFilter{}, files);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "读不了目录「" + (tmp / "missing") + "」：No such file or directory (os error 2)");
}

TEST(CollectDirectoryFiles, CheckedWalkReportsADirectoryBelowItCannotList) {
  // Permission bits do not stop root, so the mode of 0 below would have no effect.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every directory";
  test::TempDir tmp;
  std::vector<PackFile> files;
  const std::string d = tmp / "d";
  ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((d + "/shut").c_str(), 0), 0);
  test::write_file(d + "/a", "");
  OutcomeStatus r = collect_directory_files(d, "d", DirectoryFilter{}, files);
  ::chmod((d + "/shut").c_str(), 0700);  // so that the directory can be removed
  // Asserted only after the mode is restored, since a failed ASSERT leaves the test at once.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "读不了目录「" + d + "/shut」：Permission denied (os error 13)");
}

}  // namespace
}  // namespace tovik
