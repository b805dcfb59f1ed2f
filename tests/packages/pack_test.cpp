#include "packages/pack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>

#include "package_env.h"
#include "support/archive/zip.h"

namespace tovik {
namespace {

class Pack : public test::PackageEnv {
 protected:
  // The entry names of the archive, in stored order.
  static std::string entry_names(const std::string& archive_path) {
    const std::string archive = test::read_file(archive_path);
    Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
    EXPECT_TRUE(dir.ok()) << dir.error();
    std::string names;
    for (const ZipEntry& e : dir.value()) names += e.name + "\n";
    return names;
  }
};

TEST_F(Pack, TakesTheManifestAndModulesUnderTheNameInByteOrder) {
  test::write_tree(work() + "/demo", {{"包.json", R"({"名字": "demo", "版本": "1.0"})"},
                                      {"main.tvk", "打印(1)\n"},
                                      {"README.md", "readme"},
                                      {"data.json", "{}"},
                                      {"util.TVK", "upper case is not a module"},
                                      {"lib/b.tvk", ""},
                                      {"lib/a.tvk", ""},
                                      {"lib/empty/", ""},
                                      {".tovik/packages/x/x.tvk", ""},
                                      {"__pycache__/c.tvk", ""},
                                      {".git/d.tvk", ""},
                                      {"sub/.git/e.tvk", ""}});
  ASSERT_EQ(::symlink("..", (work() + "/demo/lib/up").c_str()), 0);  // a cycle back to the package
  Outcome<PackedPackage> packed = pack_package_zip(work() + "/demo", "out/deep");
  ASSERT_TRUE(packed.ok()) << packed.error();
  EXPECT_EQ(packed.value().archive_path, "out/deep/demo-1.0.zip");
  EXPECT_EQ(packed.value().name, "demo");
  EXPECT_EQ(entry_names(packed.value().archive_path), "demo/lib/a.tvk\ndemo/lib/b.tvk\ndemo/main.tvk\ndemo/包.json\n");
}

// Archives are read back by an independent tool, and the same tree packs
// into the same bytes.
TEST_F(Pack, ArchivesPassUnzipAndRepackIdentically) {
  if (!test::have_program("unzip")) GTEST_SKIP() << "unzip is not installed";
  test::write_tree(work() + "/pkg", {{"包.json", R"({"名字": "演示", "版本": "2.1.0"})"},
                                     {"主.tvk", "打印(\"你好\")\n"},
                                     {"库/工具.tvk", std::string(100000, 'x')}});
  Outcome<PackedPackage> first = pack_package_zip("pkg", "out");
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string bytes = test::read_file(first.value().archive_path);
  test::CommandRun t = test::run_command("unzip -t " + test::shell_quote(first.value().archive_path));
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
  test::CommandRun listed = test::run_command("unzip -Z1 " + test::shell_quote(first.value().archive_path));
  EXPECT_EQ(listed.out, "演示/主.tvk\n演示/包.json\n演示/库/工具.tvk\n");

  Outcome<PackedPackage> again = pack_package_zip("pkg", "out");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(test::read_file(again.value().archive_path), bytes);
}

TEST_F(Pack, RefusesPackagesWithoutModulesOrWithHostileNames) {
  test::write_tree(work() + "/nomod", {{"包.json", R"({"名字": "nomod", "版本": "1"})"}, {"util.TVK", ""}});
  Outcome<PackedPackage> r = pack_package_zip("nomod", "out");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "包「nomod」里没有可发布的模块（需要至少一个 .tvk 文件）");
  EXPECT_TRUE(test::tree_listing(work() + "/out").empty());  // the output directory is made, nothing in it

  // A 名字 that is not a plain directory name would put entries and the
  // archive itself outside where they belong.
  for (const char* name : {"../../escape", "/abs", "a\\\\b", "..", "  "}) {
    test::write_tree(work() + "/bad", {{"包.json", std::string(R"({"版本": "1", "名字": ")") + name + "\"}"},
                                       {"m.tvk", ""}});
    r = pack_package_zip("bad", "out2");
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(r.error().starts_with("包名「") || r.error().find("缺少必填字段「名字」") != std::string::npos) << r.error();
  }
  test::write_tree(work() + "/num", {{"包.json", R"({"名字": 7, "版本": "1"})"}, {"m.tvk", ""}});
  r = pack_package_zip("num", "out2");  // 名字 that is no text gives an empty name, which is refused
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("包名「」不能用")) << r.error();
  // Refused before the output directory was made, and nothing landed elsewhere.
  EXPECT_FALSE(test::path_exists(work() + "/out2"));
  EXPECT_FALSE(test::path_exists(root_.path() + "/escape-1.zip"));
  EXPECT_FALSE(test::path_exists("/abs-1.zip"));
}

TEST_F(Pack, ReportsUnreadableManifestsAndOutputDirectories) {
  Outcome<PackedPackage> r = pack_package_zip("missing", "out");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "「missing」里没有 包.json，不是一个青简包");
  test::write_package(work() + "/demo", "demo");
  test::write_file(work() + "/blocked", "a file where the output directory should be");
  r = pack_package_zip("demo", "blocked/out");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "建不了目录「blocked/out」：Not a directory (os error 20)");
}

// Packing over an archive of the same name past the file-size limit (发布
// and 索引 pack this way) fails with the system's reason and leaves the old
// archive valid, with nothing beside it.
TEST_F(Pack, APackPastTheFileSizeLimitKeepsTheOldArchive) {
  test::write_package(work() + "/demo", "demo");
  ASSERT_TRUE(pack_package_zip("demo", "out").ok());
  const std::string old_archive = test::read_file(work() + "/out/demo-1.0.0.zip");
  test::write_file(work() + "/demo/big.tvk", std::string(1 << 16, '#'));
  std::optional<test::FileSizeLimit> limit(std::in_place, 4096);
  Outcome<PackedPackage> r = pack_package_zip("demo", "out");
  limit.reset();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "写不了「out/demo-1.0.0.zip」：File too large (os error 27)");
  EXPECT_EQ(test::read_file(work() + "/out/demo-1.0.0.zip"), old_archive);
  EXPECT_EQ(test::tree_listing(work() + "/out"), std::vector<std::string>{"demo-1.0.0.zip"});
}

// Only regular files are packed: a pipe under a module's name would make
// packing wait for a writer, a link to a device read without end. Each
// fails the packing at once; should the pipe be waited on after all, it is
// opened from here after a while, so the test fails instead of hanging.
TEST_F(Pack, AModuleThatIsNoRegularFileFailsAtOnce) {
  struct Case {
    const char* module;
    bool fifo;  // else a link to /dev/zero
  };
  for (const Case& c : {Case{"pipe.tvk", true}, Case{"zero.tvk", false}}) {
    const std::string dir = work() + "/" + c.module + ".d";
    test::write_package(dir, "demo");
    const std::string module = dir + "/" + c.module;
    ASSERT_EQ(c.fifo ? ::mkfifo(module.c_str(), 0600) : ::symlink("/dev/zero", module.c_str()), 0);
    auto packing = std::async(std::launch::async, [&] { return pack_package_zip(dir, "out"); });
    while (packing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << c.module << ": packing waits";
      if (const int peer = ::open(module.c_str(), O_RDWR | O_NONBLOCK); peer >= 0) ::close(peer);
    }
    Outcome<PackedPackage> packed = packing.get();
    ASSERT_FALSE(packed.ok()) << c.module;
    EXPECT_EQ(packed.error(), "读不了「" + module + "」：不是普通文件（管道、设备或套接字）");
  }
  EXPECT_FALSE(test::path_exists(work() + "/out/demo-1.0.0.zip"));
}

}  // namespace
}  // namespace tovik
