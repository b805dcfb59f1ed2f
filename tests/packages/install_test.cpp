/*
 * Installs packages from directories and zip archives and checks what lands in the packages
 * directory, what is refused and what survives a refusal. Sources are built in the work directory,
 * which is also the current directory, so calls and messages use relative names. Many tests list a
 * tree before a call that must fail and compare it afterwards, which catches stray files as well
 * as lost ones. Teardown adds a check for leftover temporary and staging entries to each test, and
 * the zip fixture inherits it.
 */
#include "packages/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package_env.h"
#include "zip_many_entries.h"

namespace tovik {
namespace {

using Listing = std::vector<std::string>;

class Install : public test::PackageEnv {
 protected:
  void TearDown() override {
    // Every installation, good or bad, leaves the temporary directory empty
    // and no staging directory in the packages directory.
    EXPECT_EQ(test::tree_listing(tmp()), Listing{});
    // The marker is searched for anywhere in the relative path, so a staging directory nested
    // inside a package would be caught too.
    for (const std::string& entry : test::tree_listing(local_packages()))
      EXPECT_EQ(entry.find(".tovik-staging-"), std::string::npos) << entry;
    PackageEnv::TearDown();
  }

  // Only builds the path; it does not say whether the package exists.
  std::string installed(const std::string& name) const { return local_packages() + "/" + name; }
};

TEST_F(Install, FromDirectoryCopiesTheTreeWithPermissions) {
  test::write_package(work() + "/src", "demo", "1.2.0");
  // A trailing slash makes an empty directory. It and the hidden file must both be copied.
  test::write_tree(work() + "/src", {{"lib/u.tvk", "u"}, {".hidden", "h"}, {"empty/", ""}});
  // An unusual mode, so that a copy made with default permissions could not match by chance.
  ASSERT_EQ(::chmod((work() + "/src/main.tvk").c_str(), 0751), 0);
  ASSERT_EQ(::symlink("..", (work() + "/src/lib/loop").c_str()), 0);  // a cycle is not followed
  // Unlike the directory link above, a link to a file is followed: the copy must hold the contents
  // of main.tvk.
  ASSERT_EQ(::symlink("main.tvk", (work() + "/src/alias.tvk").c_str()), 0);

  Outcome<std::string> r = install_package_from_dir("src", "demo", std::nullopt, false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), installed("demo"));
  // lib/loop is absent, which shows that the directory link was left out rather than copied or
  // entered.
  EXPECT_EQ(test::tree_listing(installed("demo")),
            (Listing{".hidden", "alias.tvk", "empty/", "lib/", "lib/u.tvk", "main.tvk", "包.json"}));
  EXPECT_EQ(test::read_file(installed("demo") + "/alias.tvk"), test::read_file(work() + "/src/main.tvk"));
  struct stat st;
  ASSERT_EQ(::stat((installed("demo") + "/main.tvk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
  ASSERT_EQ(::stat(installed("demo").c_str(), &st), 0);
  // 0055 picks out read and execute for group and others. A mode of 0755 gives 0055 and 0750 gives
  // 0050, both accepted, while a private 0700 gives 0.
  EXPECT_NE(st.st_mode & 0055, 0u) << "the package directory has ordinary permissions, not the staging ones";
}

TEST_F(Install, FromDirectoryChecksTheDeclaredName) {
  // A manifest with no name, or with 0 in its place as in the next case, declares nothing to
  // compare, so any requested plain name is accepted.
  test::write_tree(work() + "/anon", {{"包.json", R"({"版本": "1"})"}, {"m.tvk", ""}});
  EXPECT_TRUE(install_package_from_dir("anon", "whatever", std::nullopt, false).ok());
  test::write_tree(work() + "/zero", {{"包.json", R"({"名字": 0})"}, {"m.tvk", ""}});
  EXPECT_TRUE(install_package_from_dir("zero", "z", std::nullopt, false).ok());

  test::write_package(work() + "/cn", "演示");
  Outcome<std::string> r = install_package_from_dir("cn", "demo", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "包「demo」的 包.json 声明名字为「演示」，不一致");
  test::write_tree(work() + "/broken", {{"包.json", "{"}});
  r = install_package_from_dir("broken", "b", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  // The rest of the message is the parser's own detail, so only the fixed beginning is compared.
  EXPECT_TRUE(r.error().starts_with("「broken」的 包.json 读不了：")) << r.error();
  r = install_package_from_dir("nowhere", "n", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "「nowhere」里没有 包.json，不是一个青简包");
  EXPECT_FALSE(test::path_exists(installed("demo")));
}

TEST_F(Install, ForceReplacesTheWholeOldPackage) {
  test::write_package(work() + "/v1", "demo", "1.0.0");
  // This file has no counterpart in v2. It would survive if a forced installation merged into the
  // old directory instead of replacing it.
  test::write_tree(work() + "/v1", {{"old_only.tvk", ""}});
  ASSERT_TRUE(install_package_from_dir("v1", "demo", std::nullopt, false).ok());
  test::write_package(work() + "/v2", "demo", "2.0.0");

  // The refused attempt comes first, so the forced one below also shows that a refusal leaves
  // nothing in its way.
  Outcome<std::string> r = install_package_from_dir("v2", "demo", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "包「demo」已安装（版本 2.0.0），用「tovik 安装 demo --force」覆盖");
  ASSERT_TRUE(install_package_from_dir("v2", "demo", std::nullopt, true).ok());
  EXPECT_EQ(test::tree_listing(installed("demo")), (Listing{"main.tvk", "包.json"}));
  EXPECT_NE(test::read_file(installed("demo") + "/包.json").find("2.0.0"), std::string::npos);
}

// A forced installation that fails keeps the working package it was to
// replace, whole.
TEST_F(Install, AFailedForcedInstallKeepsTheOldPackage) {
  // The old package must be in place before the failing attempts; both are forced, so both would
  // be entitled to replace it.
  test::write_package(work() + "/v1", "demo", "1.0.0");
  ASSERT_TRUE(install_package_from_dir("v1", "demo", std::nullopt, false).ok());
  const Listing before = test::tree_listing(installed("demo"));

  test::write_package(work() + "/v2", "demo", "2.0.0");
  ASSERT_EQ(::mkfifo((work() + "/v2/pipe").c_str(), 0600), 0);  // cannot be copied
  Outcome<std::string> r = install_package_from_dir("v2", "demo", std::nullopt, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "复制「v2/pipe」失败：Invalid argument (os error 22)");
  EXPECT_EQ(test::tree_listing(installed("demo")), before);
  // The listing compares names only, and v1 and v2 have the same ones, so the version text is what
  // tells the old manifest from the new.
  EXPECT_NE(test::read_file(installed("demo") + "/包.json").find("1.0.0"), std::string::npos);

  test::write_tree(work() + "/v3", {{"包.json", R"({"名字": "demo", "版本": "3"})"}});
  // File links are followed when copying, so a link without a target fails with the error for a
  // missing file rather than being skipped.
  ASSERT_EQ(::symlink("nowhere", (work() + "/v3/dangling").c_str()), 0);
  r = install_package_from_dir("v3", "demo", std::nullopt, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "复制「v3/dangling」失败：No such file or directory (os error 2)");
  EXPECT_EQ(test::tree_listing(installed("demo")), before);
}

// A packages directory that cannot be made is reported under the package's
// place, as any other failure to make that place is.
TEST_F(Install, APackagesDirectoryThatCannotBeMadeNamesThePackagesPlace) {
  test::write_package(work() + "/src", "demo");
  // A regular file stands where a parent directory is needed, so creating anything below it fails
  // with "Not a directory".
  test::write_file(work() + "/blocked", "a file");
  // The third argument replaces the default packages directory; the other tests pass nullopt and
  // get the local one.
  Outcome<std::string> r = install_package_from_dir("src", "demo", std::string("blocked/pkgs"), false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "建不了目录「blocked/pkgs/demo」：Not a directory (os error 20)");
}

// A project installed into its own packages directory does not copy its
// output, or the installation it replaces, into itself.
TEST_F(Install, APackageHoldingItsDestinationDoesNotCopyItIntoItself) {
  // The work directory is itself the package, and the packages directory lies inside it at
  // .tovik/packages.
  test::write_package(work(), "self");
  ASSERT_TRUE(install_package_from_dir(".", "self", std::nullopt, false).ok());
  // The first run creates the destination, the second has an old installation to leave out, and
  // the third would show nesting left behind by the second.
  ASSERT_TRUE(install_package_from_dir(".", "self", std::nullopt, true).ok());
  ASSERT_TRUE(install_package_from_dir(".", "self", std::nullopt, true).ok());
  // The packages directory is copied as an empty directory: its place in the tree is kept, its
  // contents are not.
  EXPECT_EQ(test::tree_listing(installed("self")), (Listing{".tovik/", ".tovik/packages/", "main.tvk", "包.json"}));
}

TEST_F(Install, NamesThatAreNotPlainNamesNeverReachThePackagesDirectory) {
  test::write_package(work() + "/src", "x");
  // Created before the snapshot, so that its mere existence cannot account for a difference.
  test::make_dirs(local_packages());
  test::write_file(work() + "/keep.txt", "keep");
  const Listing before = test::tree_listing(root_.path());
  for (std::string_view bad : {"", ".", "..", "../..", "/", "a/b", "a\\b"}) {
    // Force matters most here: joined to the packages directory, an empty name or "." would be
    // that directory and ".." its parent, and a forced installation replaces what is at its
    // destination.
    for (bool force : {false, true}) {
      Outcome<std::string> r = install_package_from_dir("src", bad, std::nullopt, force);
      ASSERT_FALSE(r.ok()) << bad;
      EXPECT_TRUE(r.error().starts_with("包名「")) << r.error();
      EXPECT_FALSE(install_package_from_zip("x.zip", bad, force).ok());
      // The bytes form gets a well-formed archive, so neither a missing file nor a damaged zip
      // stands in the way of the name check.
      EXPECT_FALSE(install_package_from_zip_bytes(test::make_zip({{"x/包.json", "{}"}}), "l", bad, force).ok());
    }
  }
  EXPECT_EQ(test::tree_listing(root_.path()), before);
}

class InstallZip : public Install {
 protected:
  void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Callers pass bare names, which land in the work directory because it is the current one.
    test::write_file(path, test::make_zip(entries));
  }
};

// An archive made by Debian's zip: deflated entries and directory entries.
TEST_F(InstallZip, InstallsAnArchiveMadeByZip) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::write_package(work() + "/pkgsrc/demo", "demo", "1.0.0");
  // A long run of one letter compresses well, so zip deflates it, and reading it back below checks
  // the inflated contents.
  test::write_tree(work() + "/pkgsrc/demo", {{"lib/工具.tvk", std::string(20000, 'a')}, {"empty/", ""}});
  // zip runs inside pkgsrc so that the entry names begin with demo/, the top directory the
  // installer looks for.
  ASSERT_EQ(test::run_command("cd pkgsrc && zip -qr ../demo.zip demo").status, 0);
  Outcome<std::string> r = install_package_from_zip("demo.zip", "demo", false);
  ASSERT_TRUE(r.ok()) << r.error();
  // empty/ is missing: a directory entry in an archive creates nothing by itself, whereas
  // installing from a directory keeps empty ones.
  EXPECT_EQ(test::tree_listing(installed("demo")), (Listing{"lib/", "lib/工具.tvk", "main.tvk", "包.json"}));
  EXPECT_EQ(test::read_file(installed("demo") + "/lib/工具.tvk"), std::string(20000, 'a'));

  r = install_package_from_zip("demo.zip", "demo", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "包「demo」已安装，用「--force」覆盖");
}

// A link stored in the archive (zip --symlinks) arrives as a plain file
// holding the link's text: nothing is ever reached through it.
TEST_F(InstallZip, StoredLinksArriveAsPlainFiles) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::write_tree(work() + "/outside", {{"secret.tvk", "secret"}});
  test::write_package(work() + "/pkgsrc/demo", "demo");
  ASSERT_EQ(::symlink((work() + "/outside").c_str(), (work() + "/pkgsrc/demo/evil").c_str()), 0);
  // The y option stores the link itself; without it zip would follow the link and pack the files
  // behind it.
  ASSERT_EQ(test::run_command("cd pkgsrc && zip -qry ../demo.zip demo").status, 0);
  ASSERT_TRUE(install_package_from_zip("demo.zip", "demo", false).ok());
  struct stat st;
  // lstat reports on the entry itself. stat would follow a link and could hide that one had been
  // created.
  ASSERT_EQ(::lstat((installed("demo") + "/evil").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::read_file(installed("demo") + "/evil"), work() + "/outside");
}

// A single top directory with a manifest is accepted under any name; when there are several, the
// one named after the package is needed.
TEST_F(InstallZip, ChoosesTheTopDirectory) {
  write_zip("renamed.zip", {{"demo-1.0.0/包.json", R"({"名字": "demo", "版本": "1"})"}, {"demo-1.0.0/m.tvk", ""},
                            {"demo-1.0.0/empty/", ""}});
  ASSERT_TRUE(install_package_from_zip("renamed.zip", "demo", false).ok());
  EXPECT_EQ(test::tree_listing(installed("demo")), (Listing{"m.tvk", "包.json"}));

  // Two candidates and neither is called demo2, so there is no basis for a choice. In both.zip
  // below, demo3 matches and a/ is ignored.
  write_zip("two.zip", {{"a/包.json", "{}"}, {"b/包.json", "{}"}});
  Outcome<std::string> r = install_package_from_zip("two.zip", "demo2", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "zip「two.zip」里没有与包名「demo2」对应的顶层目录");
  write_zip("both.zip", {{"a/包.json", "{}"}, {"demo3/包.json", "{}"}, {"demo3/m.tvk", ""}});
  EXPECT_TRUE(install_package_from_zip("both.zip", "demo3", false).ok());

  // An archive without entries is still a valid zip, so it fails for lack of a top directory,
  // unlike the absent file and the junk file that follow.
  write_zip("none.zip", {});
  r = install_package_from_zip("none.zip", "demo4", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "zip「none.zip」里没有与包名「demo4」对应的顶层目录");
  r = install_package_from_zip("absent.zip", "demo4", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "找不到包文件「absent.zip」");
  test::write_file(work() + "/junk.zip", "not a zip");
  r = install_package_from_zip("junk.zip", "demo4", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "不是有效的 zip：找不到中央目录");
}

// Hostile archives are refused; nothing lands outside the packages
// directory, nothing is deleted, and an installed package stays.
TEST_F(InstallZip, RefusesHostileArchives) {
  test::write_package(work() + "/v1", "demo", "1.0.0");
  ASSERT_TRUE(install_package_from_dir("v1", "demo", std::nullopt, false).ok());
  test::write_file(work() + "/keep.txt", "keep");
  // Created before the snapshot because the loop rewrites it; the listing holds names, so new
  // contents under the same name do not show as a change.
  test::write_file(work() + "/evil.zip", "");
  const Listing before = test::tree_listing(root_.path());
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;
  };
  const std::string manifest = R"({"名字": "demo", "版本": "2"})";
  // The first three rows escape by "..", by climbing out of demo/ and by an absolute path. The
  // next two put the manifest under ".." or ".", which do not count as top directories. The last
  // needs an explicit length of 8, since a plain literal would end at the null character.
  for (const Case& c : std::vector<Case>{
           {{{"demo/包.json", manifest}, {"../escaped.txt", "x"}}, "解压失败：条目「../escaped.txt」会写到目标目录之外，拒绝解压"},
           {{{"demo/包.json", manifest}, {"demo/../../escaped.txt", "x"}},
            "解压失败：条目「demo/../../escaped.txt」会写到目标目录之外，拒绝解压"},
           {{{"demo/包.json", manifest}, {"/tmp/escaped.txt", "x"}}, "解压失败：条目「/tmp/escaped.txt」会写到目标目录之外，拒绝解压"},
           {{{"../包.json", manifest}}, "zip「evil.zip」里没有与包名「demo」对应的顶层目录"},
           {{{"./包.json", manifest}}, "zip「evil.zip」里没有与包名「demo」对应的顶层目录"},
           {{{"demo/包.json", manifest}, {std::string("demo/a\0b", 8), "x"}}, "解压失败：条目「demo/a\\0b」的名字里有空字符，拒绝解压"},
       }) {
    write_zip("evil.zip", c.entries);
    // Forced, so the installer may replace demo; the refusal must still come before the old
    // package is touched.
    Outcome<std::string> r = install_package_from_zip("evil.zip", "demo", true);
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(test::tree_listing(root_.path()), before) << c.error;
  }
  // This path lies outside the test root, where the snapshots cannot see it.
  EXPECT_FALSE(test::path_exists("/tmp/escaped.txt"));
  EXPECT_NE(test::read_file(installed("demo") + "/包.json").find("1.0.0"), std::string::npos);
}

TEST_F(InstallZip, ACorruptEntryIsReportedBeforeAnythingIsWritten) {
  std::string archive = test::make_zip({{"demo/包.json", R"({"名字": "demo", "版本": "1"})"}, {"demo/m.tvk", "content"}});
  // The replacement keeps the size, so only the checksum can reveal it. It works because make_zip
  // stores the text uncompressed.
  archive[archive.find("content")] = 'C';  // the stored data no longer matches its CRC
  test::write_file(work() + "/bad.zip", archive);
  Outcome<std::string> r = install_package_from_zip("bad.zip", "demo", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "条目「demo/m.tvk」的内容校验不过（CRC 不一致），压缩包可能坏了");
  EXPECT_FALSE(test::path_exists(installed("demo")));
}

// Records that all point at one entry's data are refused before anything is
// inflated: read from the shared data, the second entry fails its CRC, and
// the refusal is still the overlap. (A small archive whose records all
// point at one large deflated entry took minutes this way.)
TEST_F(InstallZip, OverlappingRecordsAreRefusedBeforeAnythingIsInflated) {
  std::string archive = test::make_zip(
      {{"demo/包.json", R"({"名字": "demo", "版本": "1"})"}, {"demo/a.tvk", std::string(4096, 'a')}, {"demo/b.tvk", "b"}});
  // The loop visits each central directory record by its signature. The four bytes at offset 42
  // become 0, which points all three records at the first local header; replacing the same number
  // of bytes leaves the rest of the archive in place.
  for (size_t at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 4))
    archive.replace(at + 42, 4, std::string(4, '\0'));  // the local header offset
  test::write_file(work() + "/shared.zip", archive);
  Outcome<std::string> r = install_package_from_zip("shared.zip", "demo", false);
  ASSERT_FALSE(r.ok());
  // The first two records are named, the earliest pair that shares data.
  EXPECT_EQ(r.error(), "不是有效的 zip：条目「demo/包.json」和条目「demo/a.tvk」的数据重叠");
  EXPECT_FALSE(test::path_exists(installed("demo")));
}

// 70,000 entries, the manifest past the 65,535th: read whole through the
// zip64 record's count, so the package installs; with the count cut to 16
// bits the archive is refused and nothing is installed.
TEST_F(InstallZip, AnArchiveOfMoreThan65535EntriesIsReadWhole) {
  // 69,998 directory entries plus the two files below make 70,000. The manifest is the last
  // record, so a reader that stopped at 4,464 would find no package at all.
  std::vector<std::pair<std::string, std::string>> entries(69998, {"demo/", ""});
  entries.emplace_back("demo/m.tvk", "打印(1)\n");
  entries.emplace_back("demo/包.json", R"({"名字": "demo", "版本": "7"})");
  test::write_file(work() + "/cut.zip", test::archive_of_many_entries(entries, test::LongCount::CutTo16Bits));
  Outcome<std::string> r = install_package_from_zip("cut.zip", "demo", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "不是有效的 zip：中央目录里的条目比结束记录所记的 4464 个多，无法确定压缩包的全部内容，拒绝读取");
  EXPECT_FALSE(test::path_exists(installed("demo")));

  // The same entries with the full count in the zip64 record: only the way the count is stored
  // separates the refused archive from the accepted one.
  test::write_file(work() + "/many.zip", test::archive_of_many_entries(entries, test::LongCount::Zip64));
  r = install_package_from_zip("many.zip", "demo", false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::tree_listing(installed("demo")), (Listing{"m.tvk", "包.json"}));
}

}  // namespace
}  // namespace tovik
