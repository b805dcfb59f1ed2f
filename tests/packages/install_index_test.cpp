/*
 * Installs packages by name through index documents and compares the exact messages, console
 * progress and resulting directory trees. The base fixture builds one small zip and keeps its
 * bytes; a test then writes an index whose address points at an archive, and install() returns the
 * status together with the printed text. Teardown requires an empty temporary directory, so
 * cleanup is checked after failed installations as well as good ones. The HTTP fixture adds a
 * local server on top of this, because archives fetched over the network follow stricter checksum
 * rules than file addresses.
 */
#include "packages/install_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "escaped_surrogates.h"
#include "http_test_server.h"
#include "package_env.h"
#include "support/digest/digest.h"
#include "zip_many_entries.h"

namespace tovik {
namespace {

using Listing = std::vector<std::string>;

// The argument is pasted in unescaped, so it must itself be the text of a JSON object.
std::string index_text(const std::string& packages_object) {
  return R"({"格式": "tovik-package-index", "版本": 1, "包": )" + packages_object + "}";
}

class IndexInstall : public test::PackageEnv {
 protected:
  void SetUp() override {
    PackageEnv::SetUp();
    // The bytes stay in archive_ as well as on disk, so that tests can hash or alter exactly what
    // is being installed.
    archive_ = test::make_zip({{"demo/包.json", R"({"名字": "demo", "版本": "1.0.0"})"}, {"demo/main.tvk", "打印(1)\n"}});
    test::write_file(work() + "/demo-1.0.0.zip", archive_);
  }
  void TearDown() override {
    // This has to look before the base class tears the environment down. It also runs when the
    // test body failed or was skipped.
    EXPECT_EQ(test::tree_listing(tmp()), Listing{}) << "temporary files left behind";
    PackageEnv::TearDown();
  }

  struct Result {
    OutcomeStatus status;
    std::string out;
  };
  Result install(const std::string& name, const std::vector<std::string>& sources, bool force = false) {
    test::StringConsole console;
    // The installation runs while r is being initialised, so the console text can only be copied
    // on the next line. A fresh console for each call keeps the output of earlier calls out.
    Result r{install_package_from_index(name, sources, force, console), {}};
    r.out = console.out_;
    // Failures travel in the returned status, so the error stream must stay empty even for a
    // refused installation.
    EXPECT_EQ(console.err_, "");
    return r;
  }

  std::string file_address(const std::string& name) const { return "file://" + work() + "/" + name; }
  bool installed(const std::string& name) const { return test::path_exists(local_packages() + "/" + name); }

  std::string archive_;
};

TEST_F(IndexInstall, FileIndexesAndFileArchivesAreTrustedWithoutAChecksum) {
  test::write_file(work() + "/索引.json", index_text(R"({"demo": {"版本": "1.0.0", "下载地址": ")" +
                                                      file_address("demo-1.0.0.zip") + "\"}}"));
  // The same index is read once by relative path and once by a file address with percent escapes.
  // The second pass finds demo already installed, hence the force flag.
  for (const std::string& source : {std::string("索引.json"), file_address("%E7%B4%A2%E5%BC%95.json")}) {
    Result r = install(std::string("demo"), {source}, true);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    // With a single source no "（1/1）" progress line is printed; the tests with two sources expect
    // such lines.
    EXPECT_EQ(r.out, "已安装包「demo」（版本 1.0.0）\n");
    EXPECT_EQ(test::tree_listing(local_packages() + "/demo"), (Listing{"main.tvk", "包.json"}));
  }
}

// An index whose texts write a character beyond U+FFFF as its surrogate
// pair is read with that character, and a half without its partner as
// U+FFFD: the archive's address names the file so written.
TEST_F(IndexInstall, AddressesWithEscapedSurrogatesNameTheirFiles) {
  for (const test::EscapedSurrogate& c : test::kEscapedSurrogates) {
    SCOPED_TRACE(c.escaped);
    test::write_file(work() + "/demo-" + c.read + ".zip", archive_);
    // The escape goes into the JSON text itself, while the file on disk carries the decoded
    // character, so the two meet only if the index is decoded as expected.
    test::write_file(work() + "/索引.json", index_text(R"({"demo": {"版本": "1.0.0", "下载地址": ")" +
                                                        file_address("demo-" + std::string(c.escaped) + ".zip") +
                                                        "\"}}"));
    Result r = install("demo", {"索引.json"}, true);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    EXPECT_EQ(r.out, "已安装包「demo」（版本 1.0.0）\n");
    // Removed so that a later row cannot succeed by finding the archive of an earlier one.
    std::filesystem::remove(work() + "/demo-" + c.read + ".zip");
  }
}

TEST_F(IndexInstall, ChecksumsAreComparedWithoutCaseAndAMismatchLeavesNothing) {
  const std::string digest = sha256_hex(archive_);
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The checksum has upper-case digits, a prefix and surrounding spaces, and must still match. The
  // index gives no version, so the message says 未知 although the manifest in the archive says
  // 1.0.0.
  test::write_file(work() + "/good.json", index_text(R"({"demo": {"下载地址": ")" + file_address("demo-1.0.0.zip") +
                                                     R"(", "校验和": " sha256:)" + upper + " \"}}"));
  Result r = install("demo", {"good.json"});
  ASSERT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(r.out, "已安装包「demo」（版本 未知）\n");

  // Only the first 16 digits are replaced, so the length stays right and the difference falls
  // within the 16 digits that the message quotes from each side.
  const std::string wrong = "0123456789abcdef" + digest.substr(16);
  test::write_file(work() + "/bad.json", index_text(R"({"other": {"下载地址": ")" + file_address("demo-1.0.0.zip") +
                                                    R"(", "校验和": ")" + wrong + "\"}}"));
  // The archive's manifest names demo, not other. Getting the checksum message shows that the
  // digest is compared before the declared name.
  r = install("other", {"bad.json"});
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error(), "包「other」的校验和对不上（索引写 0123456789abcdef…，实际 " + digest.substr(0, 16) +
                                  "…），文件可能被改动过，已放弃安装");
  EXPECT_FALSE(installed("other"));

  // The prefix alone asks for a check that nothing can pass.
  test::write_file(work() + "/empty.json", index_text(R"({"other": {"下载地址": ")" + file_address("demo-1.0.0.zip") +
                                                      R"(", "校验和": "sha256:"}})"));
  r = install("other", {"empty.json"});
  ASSERT_FALSE(r.status.ok());
  // The declared digest is empty once the prefix is gone, so nothing stands before its ellipsis. A
  // file address with no checksum field at all would have been accepted.
  EXPECT_EQ(r.status.error(), "包「other」的校验和对不上（索引写 …，实际 " + digest.substr(0, 16) +
                                  "…），文件可能被改动过，已放弃安装");
  EXPECT_FALSE(installed("other"));
}

TEST_F(IndexInstall, ReportsWhatEachSourceLacks) {
  // The names are chosen for the suggestion list: js, json5 and tojson are offered for json, in an
  // order that differs from the index, while yaml is not.
  test::write_file(work() + "/a.json", index_text(R"({"json5": {}, "tojson": {}, "yaml": {}, "js": {}, "bad": 5,
                                                     "noaddr": {"下载地址": ""}})"));
  test::write_file(work() + "/b.json", R"({"格式": "tovik-package-index", "版本": 2, "包": {}})");
  Result r = install("json", {"a.json", "b.json"});
  ASSERT_FALSE(r.status.ok());
  // A source that was read but has an unsupported version still counts among the two searched and
  // is listed with its own reason.
  EXPECT_EQ(r.status.error(),
            "索引里没有包「json」（已查 2 个源）：\n"
            "  a.json（索引里没有包「json」，你是不是想装 js、json5、tojson？）\n"
            "  b.json（索引格式版本 2 与当前支持的 1 不兼容）");
  EXPECT_EQ(r.out, "（1/2）索引源：a.json\n（2/2）索引源：b.json\n");

  r = install("bad", {"a.json"});
  // An entry that is present but is not an object does not end the search; it is reported as that
  // source's reason.
  EXPECT_EQ(r.status.error(), "索引里没有包「bad」（已查 1 个源）：\n  a.json（包「bad」的元信息格式错误）");
  r = install("zzz", {"a.json"});
  EXPECT_EQ(r.status.error(), "索引里没有包「zzz」（已查 1 个源）：\n  a.json（索引里没有包「zzz」）");
  // A missing address is final: the next source is not tried.
  r = install("noaddr", {"a.json", "b.json"});
  // An empty address is treated as a missing one. The output below stops at source 1 of 2, which
  // proves that b.json was not tried.
  EXPECT_EQ(r.status.error(), "索引里包「noaddr」没有「下载地址」字段");
  EXPECT_EQ(r.out, "（1/2）索引源：a.json\n");
}

TEST_F(IndexInstall, UnreachableSourcesAreListedWithAdvice) {
  test::write_file(work() + "/a.json", index_text("{}"));
  Result r = install("demo", {"missing.json", "a.json"});
  EXPECT_EQ(r.out, "（1/2）索引源：missing.json\n      读不到，换下一个源…\n（2/2）索引源：a.json\n");
  // Only a.json could be read, so the count is 1 and missing.json appears in the progress output
  // but not in the error.
  EXPECT_EQ(r.status.error(), "索引里没有包「demo」（已查 1 个源）：\n  a.json（索引里没有包「demo」）");

  r = install("demo", {"missing.json", "https://example.invalid/i.json"});
  // The line about moving to the next source follows the first failure only, since nothing comes
  // after the last one.
  EXPECT_EQ(r.out, "（1/2）索引源：missing.json\n      读不到，换下一个源…\n（2/2）索引源：https://example.invalid/i.json\n");
  // When no source can be read the message changes form: it lists the reason for each one and then
  // the advice. The https address is turned down for want of TLS, so the outcome does not depend
  // on a network.
  EXPECT_EQ(r.status.error(),
            "所有索引源都读不到（试了 2 个）：\n"
            "  ✗ missing.json\n"
            "      「missing.json」不是能识别的网址（要写 http:// 或 https://）\n"
            "  ✗ https://example.invalid/i.json\n"
            "      这个平台上本宿主没有 TLS，`https://` 用不了（请用 `http://`，或换 Python / Node 侧跑）\n"
            "可能的原因与办法：\n"
            "  · 网络不通或被代理拦了 → 检查网络 / 代理设置后重试\n"
            "  · 想换别的索引 → tovik 安装 demo --index <索引地址>\n"
            "  · 手上已有包文件 → tovik 安装 demo --local-zip 包.zip\n"
            "  · 手上已有包目录 → tovik 安装 demo --local-dir 目录");
}

TEST_F(IndexInstall, ABadArchiveGivesTheDownloadMessage) {
  test::write_file(work() + "/junk.zip", "not a zip");
  test::write_file(work() + "/i.json", index_text(R"({"demo": {"下载地址": ")" + file_address("junk.zip") + "\"}}"));
  Result r = install("demo", {"i.json"});
  EXPECT_EQ(r.status.error(),
            "下载或安装包「demo」失败：不是有效的 zip：找不到中央目录\n"
            "  下载地址来自索引源：i.json\n"
            "  可换一个源再试：tovik 安装 demo --index <索引地址>\n"
            "  或用手上的包文件：tovik 安装 demo --local-zip 包.zip");
  EXPECT_FALSE(installed("demo"));
}

// An archive of 70,000 entries whose count was cut to 16 bits would install
// from its first 4,464 records: it is refused, and nothing is installed.
TEST_F(IndexInstall, AnArchiveWhoseCountWasCutIsRefused) {
  std::vector<std::pair<std::string, std::string>> entries(69999, {"demo/m.tvk", "打印(1)\n"});
  // The manifest goes in front, among the first 4,464 records (70,000 - 65,536). A reader that
  // trusted the cut count would therefore see a complete package, and only noticing the surplus
  // records can refuse it.
  entries.insert(entries.begin(), {"demo/包.json", R"({"名字": "demo", "版本": "7"})"});
  test::write_file(work() + "/cut.zip", test::archive_of_many_entries(entries, test::LongCount::CutTo16Bits));
  test::write_file(work() + "/i.json", index_text(R"({"demo": {"下载地址": ")" + file_address("cut.zip") + "\"}}"));
  Result r = install("demo", {"i.json"});
  EXPECT_EQ(r.status.error(),
            "下载或安装包「demo」失败：不是有效的 zip：中央目录里的条目比结束记录所记的 4464 个多，"
            "无法确定压缩包的全部内容，拒绝读取\n"
            "  下载地址来自索引源：i.json\n"
            "  可换一个源再试：tovik 安装 demo --index <索引地址>\n"
            "  或用手上的包文件：tovik 安装 demo --local-zip 包.zip");
  EXPECT_FALSE(installed("demo"));
}

// Exchanges with a real HTTP server on 127.0.0.1 serving a directory.
class HttpIndexInstall : public IndexInstall {
 protected:
  void SetUp() override {
    IndexInstall::SetUp();
    // A skip here leaves SetUp at once, but TearDown still runs; server_ is then null, and
    // resetting it does nothing.
    if (!test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    served_ = root_ / "served";
    test::make_dirs(served_ + "/包");
    // The directory is created first because the server is started on it. Archives and indexes may
    // be written later, since they are fetched by request.
    server_ = std::make_unique<test::HttpTestServer>(test::http_server_script(),
                                                     served_);
    ASSERT_TRUE(server_->ready()) << "the test server did not start";
    test::write_file(served_ + "/包/demo-1.0.0.zip", archive_);
  }
  void TearDown() override {
    // The server is stopped before the base class checks the temporary directory and tears down
    // the tree being served.
    server_.reset();
    IndexInstall::TearDown();
  }

  // Paths below /files/ correspond to files in served_, so 索引.json written there is fetched as
  // /files/索引.json.
  std::string url(const std::string& path) const { return server_->url("/files/" + path); }
  void serve_index(const std::string& entries) { test::write_file(served_ + "/索引.json", index_text(entries)); }

  std::string served_;
  std::unique_ptr<test::HttpTestServer> server_;
};

TEST_F(HttpIndexInstall, InstallsAChecksummedArchiveOverHttp) {
  serve_index(R"({"demo": {"版本": "1.0.0", "下载地址": ")" + url("包/demo-1.0.0.zip") + R"(", "校验和": "sha256:)" +
              sha256_hex(archive_) + "\"}}");
  Result r = install("demo", {url("索引.json")});
  ASSERT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(r.out, "已安装包「demo」（版本 1.0.0）\n");
  EXPECT_EQ(test::tree_listing(local_packages() + "/demo"), (Listing{"main.tvk", "包.json"}));
}

TEST_F(HttpIndexInstall, RefusesAnArchiveOverHttpWithoutAChecksum) {
  // An absent, an empty and a blank checksum all count as none. This differs from a bare
  // "sha256:", which is compared and fails.
  for (const char* checksum : {"", R"(, "校验和": "")", R"(, "校验和": "   ")"}) {
    serve_index(R"({"demo": {"下载地址": ")" + url("包/demo-1.0.0.zip") + "\"" + checksum + "}}");
    Result r = install("demo", {url("索引.json")});
    ASSERT_FALSE(r.status.ok());
    // The index writes the address with Chinese characters, but the message shows it
    // percent-encoded.
    EXPECT_EQ(r.status.error(), "索引里包「demo」没有「校验和」：从网络下载的包必须有 sha256 校验和才能安装（下载地址 " +
                                    server_->url("/files/%E5%8C%85/demo-1.0.0.zip") + "）");
    EXPECT_FALSE(installed("demo"));
  }
}

TEST_F(HttpIndexInstall, AMismatchOverHttpLeavesNothingBehind) {
  std::string tampered = archive_;
  // One byte changes and the length does not. The search relies on make_zip leaving the script's
  // text readable in the archive; the same holds for the index's digest, which is still that of
  // the untouched bytes.
  tampered[tampered.find("打印")] = 'X';
  test::write_file(served_ + "/包/demo-1.0.0.zip", tampered);  // the server now hands out other bytes
  serve_index(R"({"demo": {"下载地址": ")" + url("包/demo-1.0.0.zip") + R"(", "校验和": "sha256:)" +
              sha256_hex(archive_) + "\"}}");
  // Taken after the served files are written, so a difference can come only from the installation.
  // It covers the whole test root, not just the packages directory.
  const Listing before = test::tree_listing(root_.path());
  Result r = install("demo", {url("索引.json")});
  ASSERT_FALSE(r.status.ok());
  EXPECT_TRUE(r.status.error().starts_with("包「demo」的校验和对不上（索引写 " + sha256_hex(archive_).substr(0, 16)))
      << r.status.error();
  EXPECT_EQ(test::tree_listing(root_.path()), before);
}

TEST_F(HttpIndexInstall, AMissingArchiveGivesTheServersAnswer) {
  // The digest is a filler that gets past the demand for a checksum; the download fails before
  // there are bytes to compare with it.
  serve_index(R"({"demo": {"下载地址": ")" + url("none.zip") + R"(", "校验和": "sha256:00"}})");
  Result r = install("demo", {url("索引.json")});
  ASSERT_FALSE(r.status.ok());
  EXPECT_TRUE(r.status.error().starts_with("下载或安装包「demo」失败：服务器返回了 404（HTTP 错误）\n  下载地址来自索引源：" +
                                           url("索引.json") + "\n"))
      << r.status.error();
}

}  // namespace
}  // namespace tovik
