/*
 * Checks how package manifests and package indexes are read, checked and written, from single JSON
 * values up to whole files. Inputs are JSON texts parsed by a small helper or files written below
 * a temporary working directory, and outputs are compared as exact text, so key order, spacing and
 * message wording are all part of what is tested. The manifest tests go from reading and refusing
 * a manifest to the index entry built from it. The index tests cover merging an entry, validating
 * a document and choosing between a file and an address.
 */
#include "packages/manifest.h"

#include <gtest/gtest.h>

#include <limits>

#include "package_env.h"
#include "packages/index_document.h"
#include "packages/index_source.h"

namespace tovik {
namespace {

// A failed parse is only recorded by EXPECT_TRUE and the value is still taken, so the texts passed
// in must be valid JSON.
Json json(std::string_view text) {
  JsonParseResult r = parse_json(text);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.take();
}

std::string compact(const JsonOut& v) { return json_out_to_text(v); }

TEST(ManifestValues, GivenAndDisplayText) {
  // Zeros, false and empty containers count as absent, like null. A string holding one space is
  // given, and so is an object whose only member is null, because it isn't empty.
  for (const char* not_given : {"null", "false", "0", "0.0", "-0.0", "\"\"", "[]", "{}"})
    EXPECT_FALSE(is_given(json(not_given))) << not_given;
  for (const char* given : {"true", "7", "0.5", "\" \"", "[0]", "{\"a\": null}"})
    EXPECT_TRUE(is_given(json(given))) << given;
  // No manifest text spells a NaN any more; the value alone still counts as given.
  EXPECT_TRUE(is_given(Json::number(std::numeric_limits<double>::quiet_NaN())));
  struct Case {
    const char* in;
    const char* shown;
  };
  // Arrays and objects show as empty text. The last case is 2^127 - 1, which must keep all its
  // digits instead of passing through a 64-bit integer or a double.
  for (const Case& c : std::vector<Case>{{"null", "None"}, {"true", "True"}, {"false", "False"}, {"-12", "-12"},
                                         {"1.0", "1.0"}, {"1e-5", "1e-05"}, {"\"文本\"", "文本"}, {"[1]", ""}, {"{}", ""},
                                         {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"}})
    EXPECT_EQ(json_scalar_display_text(json(c.in)), c.shown) << c.in;
  // Keys come out sorted: b is written first here and a is printed first.
  EXPECT_EQ(compact(package_json_to_json_out(json(R"({"b": [1, 2.5, null], "a": true})"))),
            R"({"a": true, "b": [1, 2.5, null]})");
}

class Manifest : public test::PackageEnv {
 protected:
  // The manifest text in a fresh package directory, read back.
  Outcome<Json> read(const std::string& text) {
    // Each call writes to the same p directory, so in a loop the manifest read is the one from the
    // current case.
    test::write_tree(work() + "/p", {{"包.json", text}});
    return read_package_manifest(work() + "/p");
  }
};

TEST_F(Manifest, AcceptsValidManifestsUnchanged) {
  // A null 入口 or 依赖 passes as absent, a numeric 名字 or 版本 is accepted, and the descriptive fields
  // may hold any of the JSON types shown.
  for (const char* ok : {R"({"名字": "demo", "版本": "1"})", R"({"名字": "demo", "版本": "1.0"})",
                         R"({"名字": 7, "版本": 1})", R"({"名字": "d", "版本": "10.20.30", "依赖": {}, "入口": null})",
                         R"({"名字": "d", "版本": "1.0.0", "依赖": null, "描述": [1], "许可": 5, "作者": {}, "主页": 1, "关键字": 2})"}) {
    Outcome<Json> m = read(ok);
    EXPECT_TRUE(m.ok()) << ok << ": " << m.error();
  }
}

TEST_F(Manifest, RefusesEachKindOfMistakeWithItsMessage) {
  const std::string path = work() + "/p/包.json";
  struct Case {
    std::string text;
    std::string error;
  };
  // Messages name the file until a 名字 is known, then the package. A 版本 of 0 counts as missing, not
  // malformed, and a full-width digit is no digit. Unknown fields are listed sorted, so 标签
  // precedes 版权 although the manifest has them the other way round.
  for (const Case& c : std::vector<Case>{
           {"{", "「" + path + "」不是合法 JSON：" + parse_json("{").error()},
           {"[]", "「" + path + "」顶层必须是 JSON 对象"},
           {R"({"名字": "   ", "版本": "1"})", "「" + path + "」缺少必填字段「名字」"},
           {R"({"版本": "1"})", "「" + path + "」缺少必填字段「名字」"},
           {R"({"名字": "d"})", "包「d」的 包.json 缺少必填字段「版本」"},
           {R"({"名字": "d", "版本": 0})", "包「d」的 包.json 缺少必填字段「版本」"},
           {R"({"名字": "d", "版本": "1.0.0.0"})", "包「d」的版本「1.0.0.0」不是语义化版本（应形如 1.0.0）"},
           {R"({"名字": "d", "版本": "1..0"})", "包「d」的版本「1..0」不是语义化版本（应形如 1.0.0）"},
           {R"({"名字": "d", "版本": "1.0-beta"})", "包「d」的版本「1.0-beta」不是语义化版本（应形如 1.0.0）"},
           {R"({"名字": "d", "版本": "v1"})", "包「d」的版本「v1」不是语义化版本（应形如 1.0.0）"},
           {R"({"名字": "d", "版本": "１"})", "包「d」的版本「１」不是语义化版本（应形如 1.0.0）"},
           {R"({"名字": "d", "版本": 1.5e300})", "包「d」的版本「1.5e+300」不是语义化版本（应形如 1.0.0）"},
           {R"({"名字": "d", "版本": "1", "作者": "x", "版权": 1, "标签": 2})",
            "包「d」的 包.json 有无法识别的字段：标签、版权（可用字段：主页、作者、依赖、入口、关键字、名字、描述、版本、许可）"},
           {R"({"名字": "d", "版本": "1", "依赖": []})", "包「d」的「依赖」必须是对象（依赖名 → 版本约束）"},
           {R"({"名字": "d", "版本": "1", "依赖": {"a": "1", "b": 2}})", "包「d」依赖「b」的约束必须是字符串"},
           {R"({"名字": "d", "版本": "1", "入口": 5})", "包「d」的「入口」必须是字符串（模块名）"},
       }) {
    Outcome<Json> m = read(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
  Outcome<Json> missing = read_package_manifest(work() + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "「" + work() + "/none」里没有 包.json，不是一个青简包");
}

TEST_F(Manifest, IndexEntriesCopyGivenFieldsAndBuildTheAddress) {
  test::write_tree(work() + "/p", {{"包.json", R"({"名字": " 演示 ", "版本": "1.0", "描述": "说明", "入口": null,
                                                 "依赖": {"b": "^1", "a": ">=2"}, "许可": "MIT"})"}});
  // With an empty base address the entry has no 下载地址. The null 入口 is left out, and 许可 isn't copied
  // even though it is given.
  Outcome<JsonOut> e = build_index_entry(work() + "/p", "", std::nullopt);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(compact(e.value()), R"({"版本": "1.0", "依赖": {"a": ">=2", "b": "^1"}, "描述": "说明"})");
  // Trailing slashes of the base collapse to one, the name loses its surrounding spaces, and text
  // beyond ASCII is percent-encoded.
  e = build_index_entry(work() + "/p", "http://h/下载//", std::nullopt);
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(compact(e.value()),
            R"({"版本": "1.0", "下载地址": "http://h/%E4%B8%8B%E8%BD%BD/%E6%BC%94%E7%A4%BA-1.0.zip", )"
            R"("依赖": {"a": ">=2", "b": "^1"}, "描述": "说明"})");
  // A given archive name replaces the default of name, hyphen, version and .zip.
  e = build_index_entry(work() + "/p", "http://h", std::string("x.zip"));
  EXPECT_EQ(compact(e.value()),
            R"({"版本": "1.0", "下载地址": "http://h/x.zip", "依赖": {"a": ">=2", "b": "^1"}, "描述": "说明"})");

  // A 名字 that isn't text passes the manifest check but counts as empty here, so the archive name
  // starts with the hyphen.
  test::write_tree(work() + "/n", {{"包.json", R"({"名字": 7, "版本": "2"})"}});
  e = build_index_entry(work() + "/n", "http://h", std::nullopt);
  EXPECT_EQ(compact(e.value()), R"({"版本": "2", "下载地址": "http://h/-2.zip"})");
}

TEST(IndexDocument, MergeReplacesOneEntryAndKeepsTheRestSorted) {
  // The entry for b is replaced whole, a keeps its large integer exactly, 其他 is dropped, and 格式
  // and 版本 are written anew whatever they held.
  Json existing = json(R"({"格式": "x", "版本": 9, "其他": 1,
                           "包": {"b": {"版本": "1"}, "a": {"版本": "1", "大": 170141183460469231731687303715884105727}}})");
  JsonOut merged = merge_index_entry(&existing, "b", json_out_object_from_pairs({{"版本", JsonOut::string("2")}}));
  EXPECT_EQ(compact(merged), R"({"格式": "tovik-package-index", "版本": 1, "包": {"a": {"大": )"
                             R"(170141183460469231731687303715884105727, "版本": "1"}, "b": {"版本": "2"}}})");
  // A null existing index starts an empty one.
  merged = merge_index_entry(nullptr, "中", JsonOut::object());
  EXPECT_EQ(format_pretty_json_line(merged),
            "{\n  \"格式\": \"tovik-package-index\",\n  \"版本\": 1,\n  \"包\": {\n    \"中\": {}\n  }\n}\n");
}

TEST(IndexDocument, ValidationNamesTheFirstProblem) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The byte position counts from zero: the comma in the first case is the second byte. The
  // version must be the integer 1, so 1.0 and the string "1" are refused, the latter with a
  // message showing 1 on both sides.
  for (const Case& c : std::vector<Case>{
           {"{,", "远端索引不是合法 JSON：第 1 字节处有非法字符 ,"},
           {"[1]", "远端索引顶层必须是 JSON 对象"},
           {R"({"版本": 1, "包": {}})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「None」）"},
           {R"({"格式": true, "版本": 1, "包": {}})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「True」）"},
           {R"({"格式": "tovik-package-index", "版本": 2, "包": {}})", "索引格式版本 2 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "版本": 1.0, "包": {}})", "索引格式版本 1.0 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "版本": "1", "包": {}})", "索引格式版本 1 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "包": {}})", "索引格式版本 None 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "版本": 1, "包": []})", "索引里缺少「包」对象（包名 → 元信息）"},
       }) {
    Outcome<Json> r = parse_package_index(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
  // Entries inside 包 aren't checked at this stage, so a bare number passes.
  EXPECT_TRUE(parse_package_index(R"({"格式": "tovik-package-index", "版本": 1, "包": {"a": 5}})").ok());
}

class IndexLoad : public test::PackageEnv {};

TEST_F(IndexLoad, ReadsFilesAndTriesEverythingElseAsAnAddress) {
  test::write_tree(work(), {{"索引.json", "{\"x\": 1}"}, {"bad.json", "\xff"}, {"d/", ""}});
  Outcome<std::string> r = load_package_index("索引.json");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "{\"x\": 1}");
  r = load_package_index("bad.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
  // A directory isn't read as a file, so its name falls through to the address branch.
  r = load_package_index("d");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "「d」不是能识别的网址（要写 http:// 或 https://）");
  r = load_package_index("缺.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "「%E7%BC%BA.json」不是能识别的网址（要写 http:// 或 https://）");
  test::write_file(work() + "/lossy.json", "a\xff");
  r = load_package_index("file://" + work() + "/lossy.json");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovik
