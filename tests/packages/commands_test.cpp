#include "packages/commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "escaped_surrogates.h"
#include "http_test_server.h"
#include "package_env.h"
#include "packages/locations.h"
#include "support/digest/digest.h"
#include "support/json/json.h"
#include "support/json/json_out.h"
#include "support/options/command_options.h"

namespace tovik {
namespace {

using Listing = std::vector<std::string>;
using test::run_package;

TEST(CommandOptions, Grammar) {
  static constexpr OptionSpec kSpecs[] = {{"--index", true}, {"--force", false}};
  struct Case {
    std::vector<std::string> args;
    std::string parsed;  // "name=value" pairs, flags, then "pos:" and the positional; or the error
  };
  for (const Case& c : std::vector<Case>{
           {{"demo", "--index", "a"}, "--index=a pos:demo"},
           {{"--index=", "demo"}, "--index= pos:demo"},
           {{"--index=a=b"}, "--index=a=b"},
           {{"--index", "-x"}, "--index=-x"},
           {{"--index", "a", "--index", "b"}, "--index=b"},
           {{"--force=1", "demo"}, "--force pos:demo"},
           {{""}, "pos:"},
           {{"demo", "--index"}, "--index 需要一个值\n"},
           {{"-"}, "未知选项：-\n"},
           {{"-=x"}, "未知选项：-=x\n"},
           {{"--Force"}, "未知选项：--Force\n"},
           {{"a", "b"}, "多余的参数：b\n"},
           {{"a", ""}, "多余的参数：\n"},
       }) {
    OptionParse r = parse_command_options(c.args, kSpecs);
    std::string got;
    if (r.error) {
      got = *r.error;
    } else {
      for (const auto& [name, value] : r.options.values) got += std::string(name) + "=" + value + " ";
      for (std::string_view flag : r.options.flags) got += std::string(flag) + " ";
      if (r.options.positional) got += "pos:" + *r.options.positional;
      if (got.ends_with(' ')) got.pop_back();
    }
    EXPECT_EQ(got, c.parsed) << c.args.size();
  }
}

class Commands : public test::PackageEnv {
 protected:
  void expect(const test::CommandResult& r, int status, const std::string& out, const std::string& err) {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
  }
};

TEST_F(Commands, MisuseAnswersWithUsageAndStatusTwo) {
  expect(run_package({"安装"}), 2, "",
         "用法：tovik 安装 包名 [--local-dir 目录 | --local-zip 包.zip | --index 索引.json | --force]\n");
  expect(run_package({"安装", "demo", "--index"}), 2, "", "--index 需要一个值\n");
  expect(run_package({"安装", "-", "demo"}), 2, "", "未知选项：-\n");
  expect(run_package({"安装", "a", "b"}), 2, "", "多余的参数：b\n");
  expect(run_package({"卸载"}), 2, "", "用法：tovik 卸载 包名\n");
  expect(run_package({"卸载", "--force", "-x"}), 2, "", "用法：tovik 卸载 包名\n");
  expect(run_package({"发布"}), 2, "", "用法：tovik 发布 包目录 [--out 目录] [--base-url 前缀] [--index 索引.json]\n");
  expect(run_package({"发布", "--out", "x"}), 2, "",
         "用法：tovik 发布 包目录 [--out 目录] [--base-url 前缀] [--index 索引.json]\n");
  expect(run_package({"索引"}), 2, "",
         "用法：tovik 索引 目录 [--base-url 前缀] [--out-index 索引.json] [--zip-dir 目录] [--checksum]\n");
  expect(run_package({"索引", "--checksum=no", "--zip"}), 2, "", "未知选项：--zip\n");
  expect(run_package({"安装包"}), 2, "", "未知的包管理命令：安装包\n");
}

// Names that would select the packages directory or a place outside it are
// refused before any path is built: nothing is written or deleted.
TEST_F(Commands, HostileNamesAreRefusedWithNothingTouched) {
  test::write_package(local_packages() + "/keep", "keep");
  test::write_package(home_packages() + "/keep", "keep");
  test::write_package(work() + "/src", "x");
  test::write_file(root_.path() + "/precious.txt", "precious");
  const Listing before = test::tree_listing(root_.path());
  for (const std::string bad : {"", ".", "..", "../..", "/", "../../..", "keep/..", "a\\b"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"卸载", bad}, {"卸载", "--force", bad}, {"安装", bad, "--local-dir", "src", "--force"},
             {"安装", bad, "--local-zip", "x.zip", "--force"}, {"安装", bad, "--index", "i.json"}, {"安装", bad},
             {"检查", "keep", bad}}) {
      test::CommandResult r = run_package(args);
      EXPECT_EQ(r.status, 2) << args[0] << " " << bad;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("包名「" + bad + "」不能用：")) << r.err;
    }
  }
  EXPECT_EQ(test::tree_listing(root_.path()), before);
}

TEST_F(Commands, InstallChoosesItsSource) {
  test::write_package(work() + "/a", "demo");
  test::write_file(work() + "/b.zip", "not a zip");
  expect(run_package({"安装", "demo", "--local-dir", "a", "--local-zip", "b.zip"}), 0, "已安装包「demo」（来自目录 a）\n", "");
  // Already installed and no explicit source: nothing is reinstalled, --force or not.
  expect(run_package({"安装", "demo", "--force"}), 0, "包「demo」已在本地缓存：" + local_packages() + "/demo\n", "");
  expect(run_package({"安装", "demo", "--local-dir", "a"}), 1, "",
         "安装失败：包「demo」已安装（版本 1.0.0），用「tovik 安装 demo --force」覆盖\n");
  expect(run_package({"安装", "demo", "--local-zip", "b.zip", "--force"}), 1, "", "安装失败：不是有效的 zip：找不到中央目录\n");
  EXPECT_TRUE(test::path_exists(local_packages() + "/demo/main.tvk"));

  expect(run_package({"安装", "other", "--no-index"}), 1, "",
         "找不到包「other」\n用法：tovik 安装 包名 [--local-dir 目录 | --local-zip 包.zip | --index 索引.json]\n");
  expect(run_package({"安装", "other", "--index="}), 1, "",
         "安装失败：所有索引源都读不到（试了 1 个）：\n  ✗ \n      「」不是能识别的网址（要写 http:// 或 https://）\n"
         "可能的原因与办法：\n  · 网络不通或被代理拦了 → 检查网络 / 代理设置后重试\n"
         "  · 想换别的索引 → tovik 安装 other --index <索引地址>\n"
         "  · 手上已有包文件 → tovik 安装 other --local-zip 包.zip\n"
         "  · 手上已有包目录 → tovik 安装 other --local-dir 目录\n");
  test::CommandResult r = run_package({"安装", "other"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "本地没有包「other」，按优先级尝试 2 个索引源：\n（1/2）索引源：" + std::string(kDefaultIndexSources[0]) +
                       "\n      读不到，换下一个源…\n（2/2）索引源：" + std::string(kDefaultIndexSources[1]) + "\n");
  EXPECT_TRUE(r.err.starts_with("安装失败：所有索引源都读不到（试了 2 个）：\n")) << r.err;

  test::write_file(work() + "/i.json", R"({"格式": "tovik-package-index", "版本": 1, "包": {}})");
  tovik::testing::ScopedEnv index("TOVIK_INDEX", " i.json ");
  expect(run_package({"安装", "other", "--from-index", "i.json", "--index", "nowhere"}), 1, "",
         "安装失败：索引里没有包「other」（已查 1 个源）：\n  i.json（索引里没有包「other」）\n");
  expect(run_package({"安装", "other"}), 1, "本地没有包「other」，按优先级尝试 1 个索引源：\n",
         "安装失败：索引里没有包「other」（已查 1 个源）：\n  i.json（索引里没有包「other」）\n");
}

TEST_F(Commands, UninstallRemovesOnlyFromThePrimaryDirectory) {
  test::write_package(home_packages() + "/home_only", "home_only");
  expect(run_package({"卸载", "home_only", "extra"}), 0, "已卸载包「home_only」\n", "");  // no local directory yet
  EXPECT_FALSE(test::path_exists(home_packages() + "/home_only"));

  test::write_package(home_packages() + "/home_only", "home_only");
  test::write_package(local_packages() + "/demo", "demo");
  test::write_tree(root_.path() + "/outside", {{"keep.txt", "keep"}});
  ASSERT_EQ(::symlink((root_.path() + "/outside").c_str(), (local_packages() + "/demo/link").c_str()), 0);
  ASSERT_EQ(::symlink((root_.path() + "/outside").c_str(), (local_packages() + "/linked").c_str()), 0);
  expect(run_package({"卸载", "home_only"}), 1, "", "包「home_only」未安装\n");
  expect(run_package({"卸载", "--force", "demo"}), 0, "已卸载包「demo」\n", "");
  expect(run_package({"卸载", "linked"}), 0, "已卸载包「linked」\n", "");  // the link goes, not what it points at
  EXPECT_EQ(test::tree_listing(root_.path() + "/outside"), Listing{"keep.txt"});
  EXPECT_EQ(test::tree_listing(local_packages()), Listing{});
  expect(run_package({"卸载", "demo"}), 1, "", "包「demo」未安装\n");
}

// A removal killed at any point leaves the package whole or gone, never a
// part of it under its name: 列表 shows it complete or not at all, and the
// next install clears what the killed removal left.
TEST_F(Commands, AnUninstallKilledPartWayNeverLeavesAPartialPackage) {
  std::map<std::string, std::string> files{{"包.json", R"({"名字": "big", "版本": "1.0.0"})"}};
  for (int i = 0; i < 1500; ++i) files[std::to_string(i) + ".tvk"] = "x = 1\n";
  const std::string big = local_packages() + "/big";
  for (const int delay_us : {0, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000}) {
    SCOPED_TRACE(delay_us);
    if (!test::path_exists(big)) test::write_tree(big, files);
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<std::string> args{"卸载", "big"};
      test::StringConsole console;
      ::_exit(run_package_command(args, console));
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const test::CommandResult listed = run_package({"列表"});
    if (test::path_exists(big)) {
      EXPECT_EQ(listed.out, "big 1.0.0\n");
      EXPECT_EQ(test::tree_listing(big).size(), files.size());
    } else {
      EXPECT_EQ(listed.out, "（尚未安装任何本地包）\n");
    }
  }
  test::write_package(work() + "/src", "other");
  expect(run_package({"安装", "other", "--local-dir", "src"}), 0, "已安装包「other」（来自目录 src）\n", "");
  for (const std::string& entry : test::tree_listing(local_packages()))
    EXPECT_FALSE(entry.starts_with(".tovik-staging-")) << entry;
}

TEST_F(Commands, ListShowsEachPackage) {
  expect(run_package({"列表", "ignored"}), 0, "（尚未安装任何本地包）\n", "");
  test::write_package(local_packages() + "/b", "b", "2.0", R"(, "描述": "第二个")");
  test::write_package(local_packages() + "/a", "a", "1");
  expect(run_package({"列表"}), 0, "a 1\nb 2.0 — 第二个\n", "");
}

// A manifest as Python's json.dump writes it by default, every character
// beyond ASCII escaped and the emoji as its surrogate pair, installs, and
// 列表 shows its texts as they were before they were escaped.
TEST_F(Commands, AManifestWithEveryCharacterEscapedInstallsAndLists) {
  // json.dump({"名字": "庆祝", "版本": "1.0.0", "描述": "派对 🎉 用的包"}, f)
  test::write_tree(work() + "/src",
                   {{"包.json",
                     R"({"\u540d\u5b57": "\u5e86\u795d", "\u7248\u672c": "1.0.0", )"
                     R"("\u63cf\u8ff0": "\u6d3e\u5bf9 \ud83c\udf89 \u7528\u7684\u5305"})"},
                    {"main.tvk", "打印(1)\n"}});
  expect(run_package({"安装", "庆祝", "--local-dir", "src"}), 0, "已安装包「庆祝」（来自目录 src）\n", "");
  expect(run_package({"列表"}), 0, "庆祝 1.0.0 — 派对 🎉 用的包\n", "");
}

// Every reading of a manifest takes a surrogate pair as its character and a
// half without its partner as U+FFFD: an install from a directory, 列表,
// and 发布, which reads the manifest and the index it adds the entry to.
TEST_F(Commands, ManifestsAndIndexesReadEscapedSurrogates) {
  for (const test::EscapedSurrogate& c : test::kEscapedSurrogates) {
    SCOPED_TRACE(c.escaped);
    for (const char* left : {"/src", "/o", "/.tovik"}) std::filesystem::remove_all(work() + left);
    const std::string escaped = c.escaped, read = c.read;
    test::write_package(work() + "/src", "demo", "1.0.0", R"(, "描述": "前)" + escaped + R"(后")");
    test::write_file(work() + "/索引.json", R"({"格式": "tovik-package-index", "版本": 1, "包": {"other": )"
                                                R"({"版本": "1.0.0", "描述": ")" + escaped + R"("}}})");
    expect(run_package({"安装", "demo", "--local-dir", "src"}), 0, "已安装包「demo」（来自目录 src）\n", "");
    expect(run_package({"列表"}), 0, "demo 1.0.0 — 前" + read + "后\n", "");
    const test::CommandResult published = run_package({"发布", "src", "--out", "o", "--index", "索引.json"});
    ASSERT_EQ(published.status, 0) << published.err;
    EXPECT_NE(published.out.find("\"描述\": \"前" + read + "后\""), std::string::npos) << published.out;
    const std::string index = test::read_file(work() + "/索引.json");
    EXPECT_NE(index.find("\"描述\": \"前" + read + "后\""), std::string::npos) << index;
    EXPECT_NE(index.find("\"描述\": \"" + read + "\""), std::string::npos) << index;
  }
}

// What a manifest says reaches the terminal through 列表 as written, except
// the characters that act on the terminal or reorder what is shown: a name,
// a version or a description holding an escape sequence, a bell, a line
// break or a bidirectional control can neither act on the terminal nor forge
// or turn around a line of the listing, while the joiners, variation
// selectors and tag characters of ordinary text (emoji sequences, Persian,
// Indic scripts) print byte for byte.
TEST_F(Commands, ListShowsManifestTextsAsWrittenWithTerminalControlsEscaped) {
  const struct {
    const char* raw;
    const char* shown;  // nullptr: as written
  } cases[] = {
      {"开发者 👩\u200D💻 家庭 👨\u200D👩\u200D👧 旗 🏳️\u200D🌈", nullptr},  // ZWJ emoji sequences
      {"می\u200Cخواهم کتاب\u200Cها", nullptr},                            // Persian with ZWNJ
      {"क्\u200Dष", nullptr},                                               // Devanagari with ZWJ
      {"☺\uFE0E ☺\uFE0F 葛\U000E0100", nullptr},                          // variation selectors
      {"🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", nullptr},  // a flag of tag characters
      {"soft\u00ADhyphen, word\u2060joiner, \uFEFF, line\u2028end", nullptr},
      {"\x1b]0;标题\x07", "\\x1B]0;标题\\x07"},            // sets the window's title
      {"\x1b[2J\x1b[H", "\\x1B[2J\\x1B[H"},                // clears the screen
      {"\r\nb 9.9.9 — 伪造", "\\x0D\\x0Ab 9.9.9 — 伪造"},  // forges a line of the list
      {"\x7f", "\\x7F"},
      {"\xc2\x9b" "2J", "\\x9B2J"},  // a C1 control sequence introducer
      {"\xc2\x85", "\\x85"},         // a C1 next line
      // Bidirectional embeddings, overrides and isolates turn the rest of
      // the line around; the marks move the digits and punctuation beside
      // them (U+200F before "1, 2" shows "2 ,1").
      {"\u202A\u202B\u202C\u202D\u202E", "\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200F1, 2\u200E\u061C", "\\u200F1, 2\\u200E\\u061C"},
      {"👩\u200D💻\u202E", "👩\u200D💻\\u202E"},
  };
  for (const auto& c : cases) {
    const std::string raw = c.raw, shown = c.shown ? c.shown : c.raw;
    SCOPED_TRACE(shown);
    std::filesystem::remove_all(local_packages());
    test::write_tree(local_packages() + "/a",
                     {{"包.json", "{\"名字\": " + quote_json_string("a" + raw) + ", \"版本\": " +
                                     quote_json_string("1.0" + raw) + ", \"描述\": " +
                                     quote_json_string("前" + raw + "后") + "}"}});
    expect(run_package({"列表"}), 0, "a" + shown + " 1.0" + shown + " — 前" + shown + "后\n", "");
  }
}

// The other commands that print what a manifest, an index or an archive
// holds show it the same way: 检查's names and constraints, an install's
// declared name and version, a refused manifest's fields, an index's tag,
// its suggested names and its address, an archive's entry names.
TEST_F(Commands, EveryPrintedManifestOrIndexTextIsShownSafely) {
  // Controls and bidirectional characters escaped, a joiner as written.
  const std::string raw = "\x1b]0;x\x07\r\n\u202E\u2067\u200F👩\u200D💻",
                    shown = "\\x1B]0;x\\x07\\x0D\\x0A\\u202E\\u2067\\u200F👩\u200D💻";
  const std::string q = quote_json_string(raw);
  // An address that is all ASCII is used as written, controls included.
  const std::string ascii = "\x1b[2J\x07\r\n", ascii_shown = "\\x1B[2J\\x07\\x0D\\x0A";
  const auto manifest = [](const std::string& fields) {
    return "{\"名字\": \"p\", \"版本\": \"1.0.0\"" + fields + "}";
  };
  // Two packages whose constraints on a dependency disagree.
  test::write_tree(local_packages(),
                   {{"a/包.json", R"({"名字": "a", "版本": "1.0.0", "依赖": {"d)" + raw + R"(": "^1)" + raw + R"("}})"},
                    {"b/包.json", R"({"名字": "b", "版本": "1.0.0", "依赖": {"d)" + raw + R"(": "^2"}})"}});
  test::write_tree(work() + "/declared", {{"包.json", "{\"名字\": " + quote_json_string("p" + raw) + "}"}});
  test::write_tree(work() + "/unknown", {{"包.json", manifest(", " + quote_json_string("键" + raw) + ": 1")},
                                         {"m.tvk", "打印(1)\n"}});
  test::write_tree(work() + "/version",
                   {{"包.json", "{\"名字\": \"p\", \"版本\": " + quote_json_string("1" + raw) + "}"}, {"m.tvk", "打印(1)\n"}});
  test::write_file(work() + "/p.zip", test::make_zip({{"p/包.json", manifest("")}, {"p/../../逃" + raw, "x"}}));
  test::write_file(work() + "/ok.zip", test::make_zip({{"p/包.json", manifest("")}, {"p/m.tvk", "打印(1)\n"}}));
  test::write_file(work() + "/tag.json", R"({"格式": )" + q + R"(, "版本": 1, "包": {}})");
  test::write_file(work() + "/index.json", R"({"格式": "tovik-package-index", "版本": 1, "包": {"px)" + raw +
                                               R"(": {}, "p": {"版本": "1.0.0)" + raw + R"(", "下载地址": "file://)" +
                                               work() + R"(/ok.zip"}, "q": {"下载地址": "http://h/)" + ascii + R"("}}})");
  const struct {
    std::vector<std::string> args;
    std::string said;  // on standard output or standard error
  } cases[] = {
      {{"检查"}, "包「d" + shown + "」的版本要求互相打架（当前装的是 0.0.0）：\n  · a → d" + shown + " 要求 ^1" + shown},
      {{"安装", "p", "--local-dir", "declared"}, "声明名字为「p" + shown + "」，不一致"},
      {{"发布", "unknown", "--out", "out"}, "有无法识别的字段：键" + shown + "（"},
      {{"发布", "version", "--out", "out"}, "的版本「1" + shown + "」不是语义化版本"},
      {{"安装", "p", "--local-zip", "p.zip"}, "条目「p/../../逃" + shown + "」会写到目标目录之外"},
      {{"安装", "p", "--index", "tag.json"}, "看到「" + shown + "」"},
      {{"安装", "px", "--index", "index.json"}, "你是不是想装 p、px" + shown + "？"},
      {{"安装", "q", "--index", "index.json"}, "（下载地址 http://h/" + ascii_shown + "）"},
      {{"安装", "p", "--index", "index.json"}, "已安装包「p」（版本 1.0.0" + shown + "）\n"},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const std::string& word : c.args) words += word + " ";
    SCOPED_TRACE(words);
    const test::CommandResult r = run_package(c.args);
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    for (const std::string_view hidden : {"\x1b", "\x07", "\r", "\u202E", "\u2067", "\u200F"})
      EXPECT_EQ(said.find(hidden), std::string::npos) << said;
  }
}

// An install killed before it finished leaves its staging directory; one
// killed between the swap and the clean-up leaves the old installation
// there under the staging name. Neither is a package: 列表 and 检查 pass over
// them, and the next install removes them.
TEST_F(Commands, StagingLeftByAKilledInstallIsNeverAPackage) {
  test::write_package(local_packages() + "/demo", "demo", "2.0.0");
  test::write_package(local_packages() + "/.tovik-staging-1579-0-wiWcPG", "demo", "1.0.0");  // the old one
  test::make_dirs(local_packages() + "/.tovik-staging-1580-0-aaaaaa/half");
  test::make_dirs(local_packages() + "/.tovik-staging-1581-0-bbbbbb.old");
  expect(run_package({"列表"}), 0, "demo 2.0.0\n", "");
  test::CommandResult check = run_package({"检查"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out.find("staging"), std::string::npos) << check.out;
  test::CommandResult named = run_package({"检查", ".tovik-staging-1579-0-wiWcPG"});
  EXPECT_EQ(named.out.find("1.0.0"), std::string::npos) << named.out;

  test::write_package(work() + "/src", "other");
  expect(run_package({"安装", "other", "--local-dir", "src"}), 0, "已安装包「other」（来自目录 src）\n", "");
  EXPECT_EQ(test::tree_listing(local_packages()),
            (Listing{"demo/", "demo/main.tvk", "demo/包.json", "other/", "other/main.tvk", "other/包.json"}));
}

// Names holding control characters are refused by every command that takes
// one, with nothing written.
TEST_F(Commands, NamesWithControlCharactersAreRefused) {
  test::write_package(work() + "/src", "x");
  const Listing before = test::tree_listing(root_.path());
  for (const std::string bad : {"evil\x1b]0;pwned\x07", "a\nb", "c\xc2\x9b"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"卸载", bad}, {"安装", bad, "--local-dir", "src", "--force"}, {"安装", bad}, {"检查", bad}}) {
      test::CommandResult r = run_package(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_TRUE(r.err.starts_with("包名「")) << r.err;
      EXPECT_EQ(r.err.find_first_of("\x1b\x07\n"), r.err.size() - 1) << r.err;  // only the final line feed
    }
  }
  EXPECT_EQ(test::tree_listing(root_.path()), before);
}

TEST_F(Commands, PublishPacksAndPrintsTheChecksummedEntry) {
  test::write_package(work() + "/demo", "demo", "1.0.0", R"(, "描述": "演示")");
  test::CommandResult r = run_package({"发布", "demo"});
  const std::string archive = "dist/packages/demo-1.0.0.zip";
  const std::string bytes = test::read_file(work() + "/" + archive);
  const std::string digest = sha256_hex(bytes);
  char kb[32];
  std::snprintf(kb, sizeof kb, "%.1f", static_cast<double>(bytes.size()) / 1024);
  expect(r, 0,
         "已打包：" + archive + "（" + kb + " KB）\n"
         "校验和：sha256:" + digest + "\n"
         "未指定 --base-url，索引条目里不含下载地址；发布时请用 --base-url https://…/下载 指定托管前缀\n"
         "索引条目：\n"
         "{\n  \"demo\": {\n    \"版本\": \"1.0.0\",\n    \"描述\": \"演示\",\n    \"校验和\": \"sha256:" + digest + "\"\n  }\n}\n",
         "");

  r = run_package({"发布", "demo", "--out", "o", "--base-url", "http://h/下载/", "--index", "o/索引.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("已更新索引：o/索引.json\n")) << r.out;
  EXPECT_EQ(test::read_file(work() + "/o/索引.json"),
            "{\n  \"格式\": \"tovik-package-index\",\n  \"版本\": 1,\n  \"包\": {\n    \"demo\": {\n"
            "      \"版本\": \"1.0.0\",\n      \"下载地址\": \"http://h/%E4%B8%8B%E8%BD%BD/demo-1.0.0.zip\",\n"
            "      \"描述\": \"演示\",\n      \"校验和\": \"sha256:" + digest + "\"\n    }\n  }\n}\n");

  // A second package joins the index; the first stays.
  test::write_package(work() + "/alpha", "alpha", "0.1");
  ASSERT_EQ(run_package({"发布", "alpha", "--out", "o", "--index", "o/索引.json"}).status, 0);
  const std::string index = test::read_file(work() + "/o/索引.json");
  EXPECT_LT(index.find("\"alpha\""), index.find("\"demo\""));

  test::write_file(work() + "/bad.json", "[]");
  r = run_package({"发布", "demo", "--out", "o", "--index", "bad.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "写入索引「bad.json」失败：远端索引顶层必须是 JSON 对象\n");
  EXPECT_EQ(test::read_file(work() + "/bad.json"), "[]");
  expect(run_package({"发布", "nowhere"}), 1, "", "发布失败：「nowhere」里没有 包.json，不是一个青简包\n");
}

// The index entry that 发布 and 索引 print and write holds the manifest's
// texts as written, but inside its JSON strings the characters that act on
// a terminal or reorder what is shown are escaped as C0 controls always
// were: printed, or shown with cat, the entry stays what it says, and read
// back it gives the texts as they were.
TEST_F(Commands, TheIndexEntryEscapesTerminalControlsInItsStrings) {
  const std::string ordinary = "开发者 👩\u200D💻 می\u200Cخواهم क्\u200Dष ☺\uFE0F";
  const std::string hostile = "\x1b]0;x\x07\x7f\xc2\x85\u202E\u2066\u200F\u061C";
  const std::string description = ordinary + " — " + hostile + "abc";
  const std::string escaped = ordinary + " — \\u001b]0;x\\u0007\\u007f\\u0085\\u202e\\u2066\\u200f\\u061cabc";
  test::write_package(work() + "/root/demo", "demo", "1.0.0",
                      ", \"描述\": " + quote_json_string(description) + ", \"依赖\": {" +
                          quote_json_string("dep\u202E") + ": \"^1.0.0\"}");
  const struct {
    std::vector<std::string> args;
    std::string written;  // the file the document went to, or empty when printed
  } cases[] = {
      {{"发布", "root/demo", "--out", "out"}, ""},
      {{"发布", "root/demo", "--out", "out", "--index", "published.json"}, "published.json"},
      {{"索引", "root"}, ""},
      {{"索引", "root", "--out-index", "indexed.json"}, "indexed.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.written);
    const test::CommandResult r = run_package(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = c.written.empty() ? r.out : test::read_file(work() + "/" + c.written);
    EXPECT_NE(text.find("\"描述\": \"" + escaped + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"dep\\u202e\": \"^1.0.0\""), std::string::npos) << text;
    for (const std::string_view hidden : {"\x1b", "\x07", "\x7f", "\u0085", "\u202E", "\u2066", "\u200F", "\u061C"})
      EXPECT_EQ((r.out + text).find(hidden), std::string::npos) << text;
    if (c.written.empty()) continue;
    const JsonParseResult read = parse_json(text);
    ASSERT_TRUE(read.ok()) << read.error();
    const Json* entry = read.value().find("包")->find("demo");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->find("描述")->as_str(), description);
    EXPECT_NE(entry->find("依赖")->find("dep\u202E"), nullptr);
  }
}

// A write of the updated index that fails part-way (here at a file-size
// limit, which makes the write fail with EFBIG) leaves the old index whole.
TEST_F(Commands, AFailedIndexUpdateKeepsTheOldIndex) {
  test::write_package(work() + "/big", "big", "1.0.0", R"(, "描述": ")" + std::string(6000, 'x') + "\"");
  ASSERT_EQ(run_package({"发布", "big", "--out", "o", "--index", "索引.json"}).status, 0);
  const std::string before = test::read_file(work() + "/索引.json");
  test::write_package(work() + "/small", "small");

  std::optional<test::FileSizeLimit> limit(std::in_place, 4096);  // room for the small archive, not for the index
  test::CommandResult r = run_package({"发布", "small", "--out", "o", "--index", "索引.json"});
  limit.reset();

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "写入索引「索引.json」失败：File too large (os error 27)\n");
  EXPECT_EQ(test::read_file(work() + "/索引.json"), before);
  EXPECT_EQ(test::tree_listing(work() + "/o"), (Listing{"big-1.0.0.zip", "small-1.0.0.zip"}));
  for (const std::string& entry : test::tree_listing(work()))
    EXPECT_EQ(entry.find(".tovik-"), std::string::npos) << "a temporary file was left: " << entry;
}

// Publishers into one index, all let go at once: each reads, merges and
// writes the index in its turn, so every entry stays (an entry added after
// another publisher had read the index was written over before).
TEST_F(Commands, PublishersRunAtOnceKeepEveryEntry) {
  constexpr int kPublishers = 8;
  for (int i = 0; i < kPublishers; ++i) test::write_package(work() + "/p" + std::to_string(i), "p" + std::to_string(i));
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kPublishers; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char c;
      while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
      }
      const test::CommandResult r = run_package(
          {"发布", "p" + std::to_string(i), "--out", "out", "--base-url", "http://x/", "--index", "shared.json"});
      ::_exit(r.status == 0 && r.out.ends_with("已更新索引：shared.json\n") ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);  // the end of the pipe lets every publisher go
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string index = test::read_file(work() + "/shared.json");
  for (int i = 0; i < kPublishers; ++i)
    EXPECT_NE(index.find("\"p" + std::to_string(i) + "\": {"), std::string::npos) << "p" << i << " lost:\n" << index;
}

// An index path that is not a regular file (a FIFO here; /dev/stdout piped
// into another program is one too) is written and never read: reading it
// would wait for the publisher's own output.
TEST_F(Commands, AnIndexThatIsNotARegularFileIsWrittenNotRead) {
  test::write_package(work() + "/demo", "demo", "1.0.0");
  const std::string fifo = work() + "/管道.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<std::string> reader = std::async(std::launch::async, [&] { return test::read_file(fifo); });
  std::future<test::CommandResult> publisher = std::async(
      std::launch::async, [] { return run_package({"发布", "demo", "--out", "out", "--index", "管道.json"}); });
  if (publisher.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the publisher waits on the FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets both readers go
  }
  const test::CommandResult r = publisher.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("已更新索引：管道.json\n")) << r.out;
  const std::string written = reader.get();
  EXPECT_TRUE(written.starts_with("{\n  \"格式\": \"tovik-package-index\"")) << written;
  EXPECT_NE(written.find("\"demo\": {"), std::string::npos) << written;
}

TEST_F(Commands, IndexPacksEveryPackageAndSkipsBrokenOnes) {
  test::write_package(work() + "/root/b", "beta", "2.0");
  test::write_package(work() + "/root/a", "alpha", "1.0");
  test::write_tree(work() + "/root", {{"c/包.json", R"({"名字": "c"})"}, {"d/readme", ""}, {"e.txt", ""}});
  test::CommandResult r = run_package({"索引", "root", "--zip-dir", "zips", "--base-url", "http://h/p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "跳过「root/c」：包「c」的 包.json 缺少必填字段「版本」\n");
  const std::string da = sha256_hex(test::read_file(work() + "/zips/alpha-1.0.zip"));
  const std::string db = sha256_hex(test::read_file(work() + "/zips/beta-2.0.zip"));
  EXPECT_EQ(r.out, "{\n  \"格式\": \"tovik-package-index\",\n  \"版本\": 1,\n  \"包\": {\n"
                   "    \"alpha\": {\n      \"版本\": \"1.0\",\n      \"下载地址\": \"http://h/p/alpha-1.0.zip\",\n"
                   "      \"校验和\": \"sha256:" + da + "\"\n    },\n"
                   "    \"beta\": {\n      \"版本\": \"2.0\",\n      \"下载地址\": \"http://h/p/beta-2.0.zip\",\n"
                   "      \"校验和\": \"sha256:" + db + "\"\n    }\n  }\n}\n\n");

  // Without --zip-dir the archives go to --out; the checksum is written all the same.
  r = run_package({"索引", "root/a", "--out", "packed", "--out-index", "i.json"});
  expect(r, 0, "已生成索引：i.json（含 1 个包）\n", "");
  EXPECT_TRUE(test::path_exists(work() + "/packed/alpha-1.0.zip"));
  EXPECT_NE(test::read_file(work() + "/i.json").find("\"校验和\": \"sha256:" + da + "\""), std::string::npos);

  expect(run_package({"索引", "root/c"}), 1, "", "跳过「root/c」：包「c」的 包.json 缺少必填字段「版本」\n没有可打包的包\n");
  expect(run_package({"索引", "root/d"}), 1, "", "「root/d」下没找到任何包（子目录需含 包.json）\n");
  expect(run_package({"索引", "nowhere"}), 1, "", "生成索引失败：找不到目录「nowhere」\n");
  expect(run_package({"索引", "root", "--out-index", "root/e.txt/x"}), 1, "",
         "跳过「root/c」：包「c」的 包.json 缺少必填字段「版本」\n写不了索引「root/e.txt/x」：Not a directory (os error 20)\n");
}

// The whole road: packages published into a directory a real HTTP server
// serves, then installed from its index over HTTP.
TEST_F(Commands, PublishedPackagesInstallOverHttp) {
  if (!test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string served = root_ / "served";
  test::make_dirs(served);
  test::HttpTestServer server(test::http_server_script(), served);
  ASSERT_TRUE(server.ready());

  test::write_package(work() + "/演示", "演示", "1.2.3");
  test::write_tree(work() + "/演示", {{"库/工具.tvk", "打印(2)\n"}});
  test::CommandResult r = run_package({"发布", "演示", "--out", served + "/包", "--base-url", server.url("/files/包"),
                                       "--index", served + "/索引.json"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = run_package({"安装", "演示", "--index", server.url("/files/索引.json")});
  expect(r, 0, "已安装包「演示」（版本 1.2.3）\n", "");
  EXPECT_EQ(test::tree_listing(local_packages()), (Listing{"演示/", "演示/main.tvk", "演示/包.json", "演示/库/",
                                                          "演示/库/工具.tvk"}));
  expect(run_package({"列表"}), 0, "演示 1.2.3\n", "");

  // The archive is changed on the server after publishing: refused, and the
  // installed package stays as it was.
  const std::string archive = served + "/包/演示-1.2.3.zip";
  std::string bytes = test::read_file(archive);
  bytes[bytes.find("打印(2)")] = 'X';
  test::write_file(archive, bytes);
  r = run_package({"安装", "演示", "--index", server.url("/files/索引.json"), "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("安装失败：包「演示」的校验和对不上")) << r.err;
  EXPECT_EQ(test::read_file(local_packages() + "/演示/库/工具.tvk"), "打印(2)\n");
  EXPECT_EQ(test::tree_listing(tmp()), Listing{});
}

// Every name 发布 takes installs back from the index it wrote, over HTTP and
// from file:// addresses: a blank, '#', '?' or '%' in the name is part of
// the archive's file name, not the end of the request line, a fragment, a
// query or an escape.
TEST_F(Commands, EveryPublishedNameInstallsBackFromItsIndex) {
  if (!test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string served = root_ / "served";
  test::make_dirs(served);
  test::HttpTestServer server(test::http_server_script(), served);
  ASSERT_TRUE(server.ready());

  const std::vector<std::string> names = {"a b", "c#", "d%41", "e?x", "汉 字", "plain", "f+g=h&i"};
  for (const std::string& name : names) {
    test::write_package(work() + "/src/" + name, name);
    // An ASCII base over HTTP, a base with a Chinese directory for file://.
    for (const auto& [out, base, index] :
         {std::tuple{served + "/dl", server.url("/files/dl"), served + "/索引.json"},
          std::tuple{served + "/包", "file://" + served + "/包", served + "/文件索引.json"}}) {
      test::CommandResult r = run_package({"发布", "src/" + name, "--out", out, "--base-url", base, "--index", index});
      ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
  }
  const std::string index = test::read_file(served + "/索引.json");
  for (const char* file : {"/plain-1.0.0.zip", "/f+g=h&i-1.0.0.zip", "/d%2541-1.0.0.zip", "/a%20b-1.0.0.zip"})
    EXPECT_NE(index.find(server.url("/files/dl") + file), std::string::npos) << file << " in\n" << index;

  for (const std::string& source : {server.url("/files/%E7%B4%A2%E5%BC%95.json"), served + "/文件索引.json"}) {
    for (const std::string& name : names) {
      test::CommandResult r = run_package({"安装", name, "--index", source, "--force"});
      EXPECT_EQ(r.status, 0) << name << " from " << source << ": " << r.err;
      EXPECT_EQ(r.out, "已安装包「" + name + "」（版本 1.0.0）\n");
      EXPECT_EQ(test::read_file(local_packages() + "/" + name + "/main.tvk"), "打印(\"" + name + "\")\n");
    }
  }
  EXPECT_EQ(test::tree_listing(tmp()), Listing{});
}

}  // namespace
}  // namespace tovik
