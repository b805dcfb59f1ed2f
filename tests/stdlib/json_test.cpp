// The codec between values and JSON text, and the json module.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "runtime/fake_host.h"
#include "runtime/test_values.h"
#include "stdlib/json_codec.h"
#include "stdlib/mod.h"
#include "support/json/json.h"
#include "small_stack.h"

namespace tovik::testing {
namespace {

std::string compact(const Value& v) {
  RunResult r = value_to_json_text(v, false, 0);
  return r.ok() ? std::string(r.value().as_text()) : "值错误? " + r.error().kind + ": " + r.error().message;
}

std::string pretty(const Value& v, size_t indent) {
  RunResult r = value_to_json_text(v, true, indent);
  return r.ok() ? std::string(r.value().as_text()) : r.error().kind + ": " + r.error().message;
}

// The repr of what the text reads as, or "kind: message".
std::string read(std::string_view text) {
  RunResult r = json_text_to_value(text);
  if (!r.ok()) return r.error().kind + ": " + r.error().message;
  return value_to_repr_string(r.value());
}

TEST(JsonFloats, ShortestFormWithFixedExponentRange) {
  const std::pair<double, std::string_view> cases[] = {
      {1e16, "1e+16"},        {1e15, "1000000000000000.0"}, {0.0001, "0.0001"},     {0.00001, "1e-05"},
      {2.5, "2.5"},           {-0.0, "-0.0"},               {0.0, "0.0"},           {100.0, "100.0"},
      {1.5e-7, "1.5e-07"},    {5e-324, "5e-324"},           {1.7976931348623157e308, "1.7976931348623157e+308"},
      {kNaN, "NaN"},          {kInf, "Infinity"},           {-kInf, "-Infinity"},   {0.1, "0.1"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(float_to_json_text(x), text) << x;
}

TEST(JsonWriter, ValuesOfEveryKind) {
  EXPECT_EQ(compact(L({I(1), T("a"), N()})), "[1, \"a\", null]");
  EXPECT_EQ(compact(L({B(true), B(false), F(2.0), Big(kI128Min)})),
            "[true, false, 2.0, -170141183460469231731687303715884105728]");
  EXPECT_EQ(compact(T("中文\"\\\n")), "\"中文\\\"\\\\\\n\"");
  EXPECT_EQ(compact(Dec("1.50")), "\"1.50\"");
  EXPECT_EQ(compact(S({I(1), T("a")})), "\"{1, 'a'}\"");
  EXPECT_EQ(compact(make_datetime({24, 3, 5, 7, 8, 9, 0})), "\"0024-03-05 07:08:09\"");
  EXPECT_EQ(compact(make_function("f")), "\"<函数 f>\"");
  EXPECT_EQ(compact(L({})), "[]");
  EXPECT_EQ(compact(D({})), "{}");
  EXPECT_EQ(pretty(L({}), 2), "[]");
  EXPECT_EQ(pretty(D({}), 2), "{}");
}

TEST(JsonWriter, DictKeysBecomeStrings) {
  EXPECT_EQ(compact(D({{I(1), T("a")}, {F(2.5), T("b")}, {N(), I(0)}})), "{\"1\": \"a\", \"2.5\": \"b\", \"null\": 0}");
  EXPECT_EQ(compact(D({{B(false), I(0)}, {B(true), I(1)}})), "{\"false\": 0, \"true\": 1}");
  EXPECT_EQ(compact(D({{I(1), I(0)}, {F(2.0), I(0)}})), "{\"1\": 0, \"2.0\": 0}");
  Value d = make_dict();
  insert_dict_entry(d.as_dict(), F(0.5), I(1));
  insert_dict_entry(d.as_dict(), make_datetime({2024, 1, 2, 3, 4, 5, 0}), I(2));
  EXPECT_EQ(compact(d), "{\"0.5\": 1, \"2024-01-02 03:04:05\": 2}");
}

TEST(JsonWriter, PrettyLayout) {
  const Value doc = D({{T("a"), I(1)}, {T("b"), L({I(1), I(2)})}});
  EXPECT_EQ(compact(doc), "{\"a\": 1, \"b\": [1, 2]}");
  EXPECT_EQ(pretty(doc, 2), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(pretty(L({I(1), T("a"), N()}), 0), "[\n1,\n\"a\",\nnull\n]");
  RunResult nested = value_to_json_text(L({I(1)}), true, 2, 1);
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested.value().as_text(), "[\n    1\n  ]");
}

// The text written knows its characters from the writing: its count, its
// all-ASCII mark and every character read by index are those of the same
// bytes walked afresh, whatever brought characters of more than one byte
// (texts, keys, escapes beside them, a set's display).
TEST(JsonWriter, TextKnowsItsCharactersAsWritten) {
  const Value docs[] = {
      L({I(1), F(0.5), Big(kI128Min), N(), B(true)}),
      L({T("名字"), T("a\n中\"文\x01")}),
      D({{T("城"), L({T("乙"), D({})})}, {I(7), T("x")}, {F(2.5), S({T("集")})}}),
      L({L({T("")}), T("𝄞e\u0301")}),
      T("中"),
  };
  for (const Value& doc : docs)
    for (bool layout : {false, true}) {
      RunResult written = value_to_json_text(doc, layout, 2);
      ASSERT_TRUE(written.ok());
      const TextObject& made = written.value().text_object();
      const Value fresh = make_text(made.view());
      const TextObject& walked = fresh.text_object();
      ASSERT_EQ(text_char_count(made), text_char_count(walked)) << made.view();
      EXPECT_EQ(text_is_ascii(made), text_is_ascii(walked)) << made.view();
      for (size_t i = 0; i < text_char_count(walked); ++i)
        ASSERT_EQ(text_char_at(made, i), text_char_at(walked, i)) << made.view() << " @" << i;
    }
}

TEST(JsonWriter, SelfContainingAndTooDeepValuesAreRefused) {
  Value list = L({I(1)});
  list.as_list().items.push_back(list);
  EXPECT_EQ(pretty(list, 2), "值错误: 要转成 JSON 的列表包含了它自己，没法写出来");
  list.as_list().items.clear();

  Value d = make_dict();
  Value inner = L({d});
  insert_dict_entry(d.as_dict(), T("k"), inner);
  EXPECT_EQ(pretty(d, 0), "值错误: 要转成 JSON 的字典包含了它自己，没法写出来");
  clear_dict(d.as_dict());

  // The same list twice, side by side, is no cycle.
  Value shared = L({I(1)});
  EXPECT_EQ(compact(L({shared, shared})), "[[1], [1]]");

  // nested_lists(n) holds n lists that are not empty and an empty one: n + 1
  // levels, as the reader counts them.
  EXPECT_EQ(compact(nested_lists(999)).size(), 2000u);
  EXPECT_EQ(compact(nested_lists(1000)), "值错误? 值错误: 要转成 JSON 的值嵌套超过 1000 层，没法写出来");
}

TEST(JsonReader, Values) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\"a\": 1, \"b\": 2, \"a\": 3}", "{'a': 3, 'b': 2}"},
      {"{\"b\": 1, \"a\": 2}", "{'b': 1, 'a': 2}"},
      {"[NaN, Infinity, -Infinity]", "[NaN, inf, -inf]"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"5.", "5.0"},
      {"007", "7"},
      {"-0", "0"},
      {"1e400", "inf"},
      {" [ true , false , null ] ", "[真, 假, 空]"},
      {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
      {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105728"},
      {"\"\\ud83d\\ude00\"", "'😀'"},
      {"\"\\ud83d\"", "'\uFFFD'"},
      {"\"\\ude00x\"", "'\uFFFDx'"},
      {"\"\\ud83d\\u0041\"", "'\uFFFDA'"},
      {"\"\\ud83d\\ud83d\\ude00\"", "'\uFFFD😀'"},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\\u4e2D\"", "'\"/\\\b\f\n\r\t中'"},
      {"\"tab\there\"", "'tab\there'"},
      {"nullx", "值错误: 不是有效的 JSON 文本：末尾有多余内容"},
      {"{}", "{}"},
      {"[]", "[]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

// The json module and the reader of the tool's own documents and messages
// (support/json) read every \u escape alike: a surrogate pair as its
// character, a half without its partner as U+FFFD.
TEST(JsonReader, EscapesReadAsTheToolsOwnReaderReadsThem) {
  for (std::string_view text : {R"("\ud83d\ude00")", R"("\uD842\uDF9F")", R"("\ud800\udc00\udbff\udfff")", R"("\ud83d")",
                                R"("\ude00x")", R"("\ud83d\u0041")", R"("\ud83d\ud83d\ude00")", R"("\ude00\ud83d")",
                                R"("\ud83d\n\ud83d\\ude00")", R"("\u00e9\u4e2D\uffff")"}) {
    JsonParseResult tools = parse_json(text);
    ASSERT_TRUE(tools.ok()) << text;
    RunResult module = json_text_to_value(text);
    ASSERT_TRUE(module.ok()) << text;
    EXPECT_EQ(module.value().as_text(), tools.value().as_str()) << text;
  }
}

TEST(JsonReader, Errors) {
  const std::string p = "值错误: 不是有效的 JSON 文本：";
  const std::pair<std::string_view, std::string> cases[] = {
      {"", p + "内容不完整（第 1 个字符附近）"},
      {"  ", p + "内容不完整（第 3 个字符附近）"},
      {"[1 2]", p + "数组里应该是 , 或 ]（第 4 个字符附近）"},
      {"[1,", p + "内容不完整（第 4 个字符附近）"},
      {"[1", p + "数组没有收尾的 ]（第 3 个字符附近）"},
      {"{\"a\":1,}", p + "对象的键要用双引号包起来（第 8 个字符附近）"},
      {"{\"a\" 1}", p + "键后面要跟一个冒号（第 6 个字符附近）"},
      {"{\"a\":1 \"b\"}", p + "对象里应该是 , 或 }（第 8 个字符附近）"},
      {"{\"a\":1", p + "对象没有收尾的 }（第 7 个字符附近）"},
      {"{\"a\"", p + "键后面要跟一个冒号（第 5 个字符附近）"},
      {"1 2", p + "末尾有多余内容"},
      {"1.2.3", p + "数字「1.2.3」读不出来"},
      {"2e", p + "数字「2e」读不出来"},
      {"e", p + "数字「e」读不出来"},
      {"-", p + "数字「-」读不出来"},
      {"-x", p + "数字「-」读不出来"},
      {",", p + "这里应该是一个值（第 1 个字符附近）"},
      {"+1", p + "这里应该是一个值（第 1 个字符附近）"},
      {"tru", p + "认不出这个字面量（第 1 个字符附近）"},
      {"[Inf]", p + "认不出这个字面量（第 2 个字符附近）"},
      {"\"\\u12\"", p + "转义不完整（第 4 个字符附近）"},
      {"\"\\u12G4\"", p + "\\u 后面要是四位十六进制"},
      {"\"\\x\"", p + "认不出这个转义（第 4 个字符附近）"},
      {"\"中\\中\"", p + "认不出这个转义（第 5 个字符附近）"},
      {"\"abc", p + "字符串没有收尾的引号（第 5 个字符附近）"},
      {"\"abc\\", p + "字符串没有收尾的引号（第 6 个字符附近）"},
      {"中文[1 2]", p + "这里应该是一个值（第 1 个字符附近）"},
      {"[\"中文\" 1]", p + "数组里应该是 , 或 ]（第 7 个字符附近）"},
      {"170141183460469231731687303715884105728", "值错误: 整数「170141183460469231731687303715884105728」超出 Telv 宿主能表示的范围（约 1.7e38）"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowed) {
  EXPECT_TRUE(read(std::string(1000, '[') + std::string(1000, ']')).starts_with("[[["));
  EXPECT_EQ(read(std::string(100000, '[')), "值错误: 不是有效的 JSON 文本：嵌套超过 1000 层（第 1001 个字符附近）");
  std::string objects;
  for (int i = 0; i < 5000; ++i) objects += "{\"a\":";
  EXPECT_EQ(read(objects), "值错误: 不是有效的 JSON 文本：嵌套超过 1000 层（第 5001 个字符附近）");
}

// A \u escape is cut short when fewer than four characters follow the u,
// counted in characters as the place in the message is, whatever bytes a
// character takes: four characters that are not hexadecimal digits are
// the other error. Each escape and each end of the text with Chinese text
// before and after it, as with ASCII.
TEST(JsonReader, CutShortEscapesCountCharacters) {
  const std::string p = "值错误: 不是有效的 JSON 文本：";
  const std::pair<std::string_view, std::string> cases[] = {
      {R"("\u12")", p + "转义不完整（第 4 个字符附近）"},
      {R"("中文\u1中")", p + "转义不完整（第 6 个字符附近）"},
      {R"("\u1中")", p + "转义不完整（第 4 个字符附近）"},
      {R"("\u中中")", p + "转义不完整（第 4 个字符附近）"},
      {R"("中\u12)", p + "转义不完整（第 5 个字符附近）"},
      {R"("中\u)", p + "转义不完整（第 5 个字符附近）"},
      // The second half of a surrogate pair, cut short.
      {R"("\ud83d\u1中")", p + "转义不完整（第 10 个字符附近）"},
      {R"("中\ud83d\u00")", p + "转义不完整（第 11 个字符附近）"},
      // Four characters or more: not hexadecimal digits.
      {R"("\u中中中")", p + "\\u 后面要是四位十六进制"},
      {R"("\u1中2")", p + "\\u 后面要是四位十六进制"},
      {R"("中\u12中3")", p + "\\u 后面要是四位十六进制"},
      // Whole escapes among Chinese text.
      {R"("中\u6587字")", "'中文字'"},
      {R"("中\ud83d\ude00文")", "'中\U0001F600文'"},
      // The other escape and end-of-text errors, after Chinese text.
      {R"("中文\中")", p + "认不出这个转义（第 6 个字符附近）"},
      {R"("中文\)", p + "字符串没有收尾的引号（第 5 个字符附近）"},
      {R"("中文)", p + "字符串没有收尾的引号（第 4 个字符附近）"},
      {R"(["中文")", p + "数组没有收尾的 ]（第 6 个字符附近）"},
      {R"({"中文": tr)", p + "认不出这个字面量（第 8 个字符附近）"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(JsonReader, RoundTrip) {
  const Value doc = D({{T("名字"), T("青简")},
                       {T("n"), L({I(-3), F(0.1), F(1e300), F(kInf), N(), B(false)})},
                       {T("d"), D({{T("x"), L({})}})}});
  for (bool layout : {false, true}) {
    RunResult written = value_to_json_text(doc, layout, 3);
    ASSERT_TRUE(written.ok());
    const std::string_view text = written.value().as_text();
    RunResult back = json_text_to_value(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(value_to_repr_string(back.value()), value_to_repr_string(doc));
  }
}

// The objects of one document share one text for each distinct key, an
// escaped spelling of it too; its strings are read alike with escapes and
// without. Past the keys the document's table holds, keys are texts of their
// own and read the same.
TEST(JsonReader, KeysOfOneDocumentShareTheirTexts) {
  RunResult read = json_text_to_value(
      R"([{"name": "a\"b", "城": "", "x": "中"}, {"x": "\u4e2d", "name": "ab\n", "\u57ce": "\/"}, {"name": 1}])");
  ASSERT_TRUE(read.ok());
  const auto& records = read.value().as_list().items;
  EXPECT_EQ(value_to_repr_string(read.value()),
            "[{'name': 'a\"b', '城': '', 'x': '中'}, {'x': '中', 'name': 'ab\n', '城': '/'}, {'name': 1}]");
  const auto key = [&records](size_t record, size_t entry) {
    return records[record].as_dict().at(entry).key.payload_id();
  };
  EXPECT_EQ(key(0, 0), key(1, 1));  // name
  EXPECT_EQ(key(0, 0), key(2, 0));
  EXPECT_EQ(key(0, 1), key(1, 2));  // 城, escaped in the second
  EXPECT_EQ(key(0, 2), key(1, 0));  // x

  // Many distinct keys: every one read, and the records after them still right.
  std::string many = "[{";
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    many += i ? ", \"k" : "\"k";
    many += n + "\": " + n;
  }
  many += "}, {\"k4999\": \"last\", \"k0\": \"first\", \"new\": null}]";
  RunResult wide = json_text_to_value(many);
  ASSERT_TRUE(wide.ok());
  const auto& both = wide.value().as_list().items;
  const std::vector<DictEntry> entries = both[0].as_dict().copy_entries();
  ASSERT_EQ(entries.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(entries[i].key.as_text().substr(0, 1), "k");
    ASSERT_EQ(entries[i].key.as_text().substr(1), std::to_string(i));
    ASSERT_EQ(entries[i].value.as_int(), i);
  }
  EXPECT_EQ(value_to_repr_string(both[1]), "{'k4999': 'last', 'k0': 'first', 'new': 空}");
  EXPECT_EQ(both[1].as_dict().at(1).key.payload_id(), entries[0].key.payload_id());
}

// ---- the module --------------------------------------------------------------------

class JsonModule : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : std::string("/tmp")) + "/tovik-json-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    RunResult m = load_stdlib_module("json");
    ASSERT_TRUE(m.ok());
    module_ = m.take();
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string call(std::string_view name, std::vector<Value> args) {
    const Value* fn = module_.as_module().members.find(name);
    if (!fn) return "no member " + std::string(name);
    RunResult r = host_.call_value(*fn, std::move(args));
    if (!r.ok()) return r.error().kind + ": " + r.error().message;
    return value_to_repr_string(r.value());
  }
  Value call_value(std::string_view name, std::vector<Value> args) {
    RunResult r = host_.call_value(*module_.as_module().members.find(name), std::move(args));
    return r.ok() ? r.take() : T(r.error().message);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string contents(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
  Value module_;
  FakeHost host_;
};

TEST_F(JsonModule, ToTextAndIndentRule) {
  const Value doc = D({{T("a"), I(1)}, {T("b"), L({I(1), I(2)})}});
  EXPECT_EQ(call("转文本", {doc}), "'{\"a\": 1, \"b\": [1, 2]}'");
  EXPECT_EQ(call("转文本", {doc, I(2)}), "'{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}'");
  for (const Value& compact_indent : {T("x"), I(-1), N(), make_function("f")})
    EXPECT_EQ(call("转文本", {doc, compact_indent}), "'{\"a\": 1, \"b\": [1, 2]}'");
  EXPECT_EQ(call("转文本", {L({I(1)}), I(0)}), "'[\n1\n]'");
  EXPECT_EQ(call("转文本", {L({I(1)}), T(" 1 ")}), "'[\n 1\n]'");
  EXPECT_EQ(call("转文本", {L({I(1)}), F(1.9)}), "'[\n 1\n]'");
  EXPECT_EQ(call("转文本", {L({I(1)}), B(true)}), "'[\n 1\n]'");
  EXPECT_EQ(call("转文本", {T("中文")}), "'\"中文\"'");
  EXPECT_EQ(call("转文本", {}), "类型错误: 函数「转文本」需要 1 到 2 个参数，但传了 0 个");
  // An indent too wide to write out is refused instead of exhausting memory.
  EXPECT_EQ(call("转文本", {L({I(1)}), Big(pow2(100))}),
            "值错误: 缩进「1267650600228229401496703205376」太大了，最多 1000");
}

TEST_F(JsonModule, Parse) {
  EXPECT_EQ(call("解析", {T("{\"b\": 1, \"a\": 2}")}), "{'b': 1, 'a': 2}");
  EXPECT_EQ(call("解析", {I(123)}), "123");
  EXPECT_EQ(call("解析", {T("1 2")}), "值错误: 不是有效的 JSON 文本：末尾有多余内容");
  EXPECT_EQ(call("解析", {T("a"), T("b")}), "类型错误: 函数「解析」需要 1 个参数，但传了 2 个");
}

TEST_F(JsonModule, Files) {
  const Value doc = D({{T("名"), L({I(1), F(2.5)})}});
  EXPECT_EQ(call("写文件", {T(file("a.json")), doc, I(2)}), "空");
  EXPECT_EQ(contents("a.json"), "{\n  \"名\": [\n    1,\n    2.5\n  ]\n}");
  EXPECT_EQ(call("读文件", {T(file("a.json"))}), "{'名': [1, 2.5]}");
  EXPECT_EQ(call("写文件", {T(file("a.json")), I(7)}), "空");
  EXPECT_EQ(contents("a.json"), "7");

  EXPECT_EQ(call("读文件", {T(file("missing.json"))}),
            "值错误: 读文件「" + file("missing.json") + "」失败：No such file or directory (os error 2)");
  EXPECT_EQ(call("读文件", {T(dir_)}), "值错误: 读文件「" + dir_ + "」失败：Is a directory (os error 21)");
  std::ofstream(file("bad.json"), std::ios::binary) << "\"\xFF\"";
  EXPECT_EQ(call("读文件", {T(file("bad.json"))}),
            "值错误: 读文件「" + file("bad.json") + "」失败：stream did not contain valid UTF-8");
  std::ofstream(file("broken.json"), std::ios::binary) << "[1,";
  EXPECT_EQ(call("读文件", {T(file("broken.json"))}), "值错误: 不是有效的 JSON 文本：内容不完整（第 4 个字符附近）");
  EXPECT_EQ(call("写文件", {T(file("no/such/dir.json")), I(1)}),
            "值错误: 写文件「" + file("no/such/dir.json") + "」失败：No such file or directory (os error 2)");
  EXPECT_EQ(call("读文件", {T(std::string("a\0b", 3))}),
            "值错误: 读文件「" + std::string("a\0b", 3) + "」失败：file name contained an unexpected NUL byte");
  EXPECT_EQ(call("写文件", {T("x")}), "类型错误: 函数「写文件」需要 2 到 3 个参数，但传了 1 个");
  Value cyclic = L({});
  cyclic.as_list().items.push_back(cyclic);
  EXPECT_EQ(call("写文件", {T(file("c.json")), cyclic}), "值错误: 要转成 JSON 的列表包含了它自己，没法写出来");
  cyclic.as_list().items.clear();
}

// Nesting waits on lists, not on the machine stack: on a stack as small as
// `ulimit -s 128` gives, every depth up to the limit reads and writes as on
// a large one, and only past 1000 levels does the limit's message come.
TEST_F(JsonModule, DepthDoesNotHangOnTheMachineStack) {
  std::ofstream(file("deep.json"), std::ios::binary) << std::string(1000, '[') + std::string(1000, ']');
  std::ofstream(file("deeper.json"), std::ios::binary) << std::string(1001, '[') + std::string(1001, ']');
  std::string objects;
  for (int i = 0; i < 1000; ++i) objects += "{\"a\": ";
  objects += "1";
  objects.append(1000, '}');
  const Value lists = nested_lists(999);  // and an empty one inside: 1000 levels
  auto calls = [&] {
    return std::vector<std::string>{
        call("解析", {T(std::string(1000, '[') + std::string(1000, ']'))}),
        call("转文本", {lists, I(1)}),
        call("读文件", {T(file("deep.json"))}),
        call("转文本", {call_value("解析", {T(objects)})}),
        call("解析", {T(std::string(1001, '[') + std::string(1001, ']'))}),
        call("转文本", {L({lists})}),
        call("读文件", {T(file("deeper.json"))}),
    };
  };
  const std::vector<std::string> on_a_large_stack = calls();
  std::vector<std::string> on_a_small_stack;
  test::run_on_small_stack(size_t{128} << 10, [&] { on_a_small_stack = calls(); });
  EXPECT_EQ(on_a_small_stack, on_a_large_stack);
  EXPECT_EQ(on_a_large_stack[0].size(), 2000u);
  EXPECT_TRUE(on_a_large_stack[3].starts_with("'{\"a\": {\"a\": ")) << on_a_large_stack[3].substr(0, 100);
  const std::string too_deep_text = "值错误: 不是有效的 JSON 文本：嵌套超过 1000 层（第 1001 个字符附近）";
  EXPECT_EQ(on_a_large_stack[4], too_deep_text);
  EXPECT_EQ(on_a_large_stack[5], "值错误: 要转成 JSON 的值嵌套超过 1000 层，没法写出来");
  EXPECT_EQ(on_a_large_stack[6], too_deep_text);
}

// What a writer writes, the readers read: every list and dict is a level,
// an empty one too, in both directions, so a value as deep as the bound
// goes through every road and back, and one level more is refused by the
// writer with the bound's message. An empty list or dict innermost used to
// be written one level past what the reader takes.
TEST_F(JsonModule, EveryWriterStopsWhereTheReaderDoes) {
  RunResult config_module = load_stdlib_module("配置");
  ASSERT_TRUE(config_module.ok());
  const Value config = config_module.take();
  const auto config_call = [&](std::string_view name, std::vector<Value> args) {
    RunResult r = host_.call_value(*config.as_module().members.find(name), std::move(args));
    return r.ok() ? value_to_repr_string(r.value()) : r.error().kind + ": " + r.error().message;
  };
  // Values `levels` deep.
  const struct {
    const char* shape;
    Value (*make)(int levels);
  } shapes[] = {
      {"lists, an empty one innermost", [](int levels) { return nested_lists(levels - 1); }},
      {"dicts, an empty one innermost",
       [](int levels) {
         Value v = make_dict();
         for (int i = 1; i < levels; ++i) v = D({{T("键"), v}});
         return v;
       }},
      {"lists and dicts around a number",
       [](int levels) {
         Value v = I(1);
         for (int i = 0; i < levels; ++i) v = i % 2 ? D({{T("中"), v}}) : L({v});
         return v;
       }},
  };
  const std::string too_deep = "值错误: 要转成 JSON 的值嵌套超过 1000 层，没法写出来";
  for (const auto& shape : shapes) {
    for (const int levels : {1000, 1001}) {
      SCOPED_TRACE(std::string(shape.shape) + ", " + std::to_string(levels) + " levels");
      const Value value = shape.make(levels);
      const std::string repr = value_to_repr_string(value);
      // Each road: what the writer gave (a text, or the error), and what
      // reading it back gave.
      std::vector<std::pair<std::string, std::string>> roads;
      for (const Value& indent : {N(), I(2)}) {
        const std::string written = call("转文本", {value, indent});
        const Value text = call_value("转文本", {value, indent});
        roads.push_back({written, written == too_deep ? written : call("解析", {text})});
      }
      const std::string written = call("写文件", {T(file("深.json")), value});
      roads.push_back({written, call("读文件", {T(file("深.json"))})});
      const std::string configured = config_call("写JSON", {T(file("配置.json")), value});
      roads.push_back({configured, config_call("读JSON", {T(file("配置.json"))})});
      // Compared whole, shown by their starts: a failure's texts are
      // megabytes long.
      for (const auto& [writer, reader] : roads) {
        if (levels == 1000)
          EXPECT_TRUE(reader == repr) << writer.substr(0, 80) << "\n" << reader.substr(0, 200);
        else
          EXPECT_TRUE(writer == too_deep) << writer.substr(0, 80);
      }
    }
  }
  // Past the bound the reader refuses the text the writer would have made.
  EXPECT_EQ(call("解析", {T(std::string(1001, '[') + std::string(1001, ']'))}),
            "值错误: 不是有效的 JSON 文本：嵌套超过 1000 层（第 1001 个字符附近）");
}

// ---- the registry --------------------------------------------------------------------

TEST(StdlibRegistry, TableOrderAndFreshModules) {
  const char* names[] = {"数学", "文本", "随机", "路径", "文件", "日期", "时间", "系统", "加密",
                         "压缩", "表格", "json", "正则", "网络", "容器", "迭代", "参数", "日志",
                         "统计", "标识", "编码", "html", "对比", "配置", "测试"};
  auto table = stdlib_module_table();
  ASSERT_EQ(table.size(), std::size(names));
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, names[i]);

  RunResult a = load_stdlib_module("json");
  RunResult b = load_stdlib_module("json");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value().payload_id(), b.value().payload_id());
  EXPECT_EQ(a.value().as_module().name, "json");
  EXPECT_EQ(value_to_display_string(a.value()), "<模块 json>");
  // A change to one import is not seen by the other.
  a.value().module_for_write().members.set("转文本", I(0));
  EXPECT_TRUE(b.value().as_module().members.find("转文本")->is(Tag::NativeFunction));
}

TEST(StdlibRegistry, UnknownNamesAndModulesNotBuilt) {
  for (std::string_view name : {"JSON", "Html", "json ", "", "不存在"}) {
    RunResult r = load_stdlib_module(name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, "找不到这个函数");
    EXPECT_EQ(r.error().code, "E0302");
    EXPECT_EQ(r.error().message, "没有找到标准库模块「" + std::string(name) + "」");
  }
  // Every listed module either builds or reports itself missing.
  for (const StdlibModuleRow& row : stdlib_module_table()) {
    RunResult r = load_stdlib_module(row.name);
    EXPECT_EQ(r.ok(), row.module != nullptr) << row.name;
  }
}

}  // namespace
}  // namespace tovik::testing
