// The json module and the module registry as scripts meet them: 导入,
// module values, the four functions with positional and keyword arguments,
// and files in a temporary directory. Source compiled, loaded and run on the
// machine; output and errors captured.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "script_run.h"

namespace tovik::test {
namespace {

// Scripts that fail on purpose end in the error text without a newline, after whatever they
// printed before it.
struct ScriptCase {
  std::string name;
  std::string source;  // 导入 json is put in front
  std::string output;  // what the script prints, then "错误 kind：message" when it fails
};

void expect_outputs(std::span<const ScriptCase> cases) {
  for (const ScriptCase& c : cases)
    EXPECT_EQ(output_of("导入 json\n" + c.source), c.output) << c.name << "\n" << c.source;
}

// ---- 导入 and module values ------------------------------------------------------

TEST(JsonScripts, EveryImportBuildsAFreshModule) {
  // A module is a value that each run of 导入 builds anew. That is why the second round of the loop
  // does not find the 标记 set in the first, and why 甲.转文本 = 0 leaves 乙.转文本 working. Assigning a
  // module copies its members as well: after 乙 = 甲, a member added to 乙 is missing from 甲. An
  // import inside a function binds a local name that is gone after the call.
  const ScriptCase cases[] = {
      {"the module and its functions display by name", "打印(json, json.转文本, 类型(json))\n",
       "<模块 json> <内建 json.转文本> 模块\n"},
      {"a member added to one import is not seen through another",
       "导入 json 为 甲\n导入 json 为 乙\n甲.新 = 1\n甲.转文本 = 0\n打印(乙.转文本([1]))\n打印(乙.新)\n",
       "[1]\n错误 找不到这个函数：模块「json」里没有「新」"},
      {"importing in a loop gives a new module each round",
       "遍历 i 在 范围(2):\n    导入 json\n    尝试:\n        打印(json.标记)\n    捕获 为 e:\n"
       "        打印('新的', i)\n    json.标记 = i\n",
       "新的 0\n新的 1\n"},
      {"a copy of a module value has its own members",
       "甲 = json\n乙 = 甲\n乙.新 = 1\n打印(甲.新)\n", "错误 找不到这个函数：模块「json」里没有「新」"},
      {"a member the module lacks", "json.读\n", "错误 找不到这个函数：模块「json」里没有「读」"},
      {"an import inside a function binds a local name",
       "函数 写出(x):\n    导入 json 为 j\n    返回 j.转文本(x)\n打印(写出([1]))\n打印(j)\n",
       "[1]\n错误 找不到这个名字：找不到名字「j」"},
  };
  expect_outputs(cases);
}

TEST(JsonScripts, UnknownModules) {
  // Names match exactly, including case, so JSON and Html are as unknown as a made-up name.
  for (const char* name : {"不存在的模块", "JSON", "Json", "Html"}) {
    // The print in front shows when the lookup happens: its output is kept, so the error comes
    // while the script runs and not before it starts.
    ScriptRun r = run_source(std::string("打印(1)\n导入 ") + name + "\n");
    // Fatal, because the checks below read the error of a failed run.
    ASSERT_FALSE(r.status.ok()) << name;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.error().kind, "找不到这个函数");
    EXPECT_EQ(r.error().code, "E0302");
    EXPECT_EQ(r.error().message, std::string("没有找到标准库模块「") + name + "」");
    EXPECT_EQ(r.error().line, 2u);
  }
  // The error is an ordinary one: a script can catch it and go on.
  EXPECT_EQ(output_of("尝试:\n    导入 没有这个\n捕获 为 e:\n    打印(e.消息)\n导入 json\n打印(json)\n"),
            "没有找到标准库模块「没有这个」\n<模块 json>\n");
}

TEST(JsonScripts, MissingMemberHasAHint) {
  ScriptRun r = run_source("导入 json\njson.写\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().code, "E0302");
  // value_or turns an absent hint into a plain mismatch instead of a read of an empty optional.
  EXPECT_EQ(r.error().hint.value_or(""), "可以看看模块里有哪些函数，例如：打印(dir(模块名)) 在后续版本可用");
}

// ---- 转文本 --------------------------------------------------------------------

TEST(JsonScripts, ToText) {
  // 缩进 is converted to an integer where that works: 2.9 is 2, ' 1 ' and 真 are 1, nan is 0. What
  // cannot be converted, and negative numbers, mean compact, but a number above 1000 is an error.
  // Zero is not compact: it breaks lines without indenting them. Empty containers stay on one line
  // in either layout. The slicing case measures characters, not bytes, so the JSON text of '中' has
  // length 3 with its quotes.
  const ScriptCase cases[] = {
      {"compact", "打印(json.转文本({'a': 1, 'b': [1, 2]}))\n", "{\"a\": 1, \"b\": [1, 2]}\n"},
      {"indented by two", "打印(json.转文本({'a': 1, 'b': [1, 2]}, 2))\n",
       "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}\n"},
      {"indented by zero", "打印(json.转文本([1, 'a', 空], 0))\n", "[\n1,\n\"a\",\nnull\n]\n"},
      {"a 缩进 that is no count means compact",
       "v = {'a': [1]}\n打印(json.转文本(v, 'x'), json.转文本(v, -1), json.转文本(v, 空), json.转文本(v, [2]))\n",
       "{\"a\": [1]} {\"a\": [1]} {\"a\": [1]} {\"a\": [1]}\n"},
      {"a 缩进 is read as an integer",
       "打印(json.转文本([1], 2.9), json.转文本([1], ' 1 '), json.转文本([1], 真), json.转文本([1], 小数('nan')))\n",
       "[\n  1\n] [\n 1\n] [\n 1\n] [\n1\n]\n"},
      {"empty containers in either layout",
       "打印(json.转文本([]), json.转文本({}), json.转文本([], 2), json.转文本({}, 2))\n打印(json.转文本([[], {}], 2))\n",
       "[] {} [] {}\n[\n  [],\n  {}\n]\n"},
      {"texts keep their characters, with the JSON escapes",
       "打印(json.转文本(['中文', '引\"号', '反\\\\斜', '换\\n行', '\\t', 字符(8) + 字符(12) + 字符(13), "
       "字符(1) + 字符(27), 字符(127), '/']))\n",
       "[\"中文\", \"引\\\"号\", \"反\\\\斜\", \"换\\n行\", \"\\t\", \"\\b\\f\\r\", \"\\u0001\\u001b\", "
       "\"\x7f\", \"/\"]\n"},
      {"floats in the shortest form that reads back",
       "打印(json.转文本([1e16, 1e15, 0.0001, 0.00001, 2.5, -0.0, 1.0, 5e-324, 1.7976931348623157e308, "
       "0.1 + 0.2, 123.456]))\n",
       "[1e+16, 1000000000000000.0, 0.0001, 1e-05, 2.5, -0.0, 1.0, 5e-324, 1.7976931348623157e+308, "
       "0.30000000000000004, 123.456]\n"},
      {"the three non-finite floats", "打印(json.转文本([小数('nan'), 小数('inf'), -小数('inf')]))\n",
       "[NaN, Infinity, -Infinity]\n"},
      {"integers, bools and 空",
       "打印(json.转文本([0, -5, 170141183460469231731687303715884105727, "
       "-170141183460469231731687303715884105727 - 1, 真, 假, 空]))\n",
       "[0, -5, 170141183460469231731687303715884105727, -170141183460469231731687303715884105728, true, false, "
       "null]\n"},
      {"dict keys become strings",
       "打印(json.转文本({空: 1, 假: 2, 1: 3, 2.0: 4, 2.5: 5, 1e20: 6, 'k': 7}))\n",
       "{\"null\": 1, \"false\": 2, \"1\": 3, \"2.0\": 4, \"2.5\": 5, \"1e+20\": 6, \"k\": 7}\n"},
      {"other values as the string of their display text",
       "类 点:\n    函数 初始化(自己):\n        自己.x = 1\n函数 f():\n    返回\n"
       "打印(json.转文本([精确('1.50'), 集合([1, 2]), 集合(), f, 打印, json, 点, 点()]))\n",
       "[\"1.50\", \"{1, 2}\", \"集合()\", \"<函数 f>\", \"<内建 打印>\", \"<模块 json>\", \"<类 点>\", \"<点 实例>\"]\n"},
      {"the text reads by character as written: its length, ends, middle and slices",
       "d = [{'id': 1, '名': '名1', '分': 0.5, '标': ['a', '乙'], '空': 空, '真': 真}, "
       "{'城': {'区': '中文\\n'}, 7: 集合(['集'])}]\n遍历 缩进 在 [空, 2]:\n    s = json.转文本(d, 缩进)\n"
       "    打印(长度(s), [s[-3:], s[11:14], s[长度(s) // 2], s[长度(s) - 20]], 长度(s[20:60]), s.结尾是('}]'), "
       "长度(json.转文本('中')))\n",
       "107 ['\"}]', '\"名\"', ' ', '\\'] 40 真 3\n183 ['}\n]', 'id\"', '\"', ' '] 40 假 3\n"},
      {"a list holding the same list twice is no cycle", "a = [1]\n打印(json.转文本([a, {'k': a}, a]))\n",
       "[[1], {\"k\": [1]}, [1]]\n"},
      // Each script breaks its cycle again before it ends, since counted
      // references alone never free one.
      {"a list that holds itself",
       "xs = [1]\nxs.追加(xs)\n尝试:\n    json.转文本(xs)\n捕获 值错误 为 e:\n    打印(e.消息)\nxs.清空()\n",
       "要转成 JSON 的列表包含了它自己，没法写出来\n"},
      {"a dict that holds itself through a list",
       "d = {}\nd['下'] = [d]\n尝试:\n    json.转文本(d, 2)\n捕获 值错误 为 e:\n    打印(e.消息)\nd.清空()\n",
       "要转成 JSON 的字典包含了它自己，没法写出来\n"},
      {"a cycle caught is an ordinary error",
       "xs = []\nxs.追加(xs)\n尝试:\n    json.转文本(xs)\n捕获 值错误:\n    xs.清空()\n打印(json.转文本(xs))\n", "[]\n"},
      {"an indent too wide to write out", "json.转文本([1], 100000)\n", "错误 值错误：缩进「100000」太大了，最多 1000"},
      {"keyword arguments", "打印(json.转文本([1], 缩进=2), json.转文本(对象={'a': 1}), json.转文本(缩进=空, 对象=[2]))\n",
       "[\n  1\n] {\"a\": 1} [2]\n"},
      {"a missing required keyword", "json.转文本(缩进=2)\n", "错误 类型错误：函数「json.转文本」缺少必填参数「对象」"},
      {"a keyword given twice", "json.转文本([1], 对象=[2])\n", "错误 类型错误：函数「json.转文本」的参数「对象」被给了两次"},
      {"too many arguments", "json.转文本(1, 2, 3)\n", "错误 类型错误：函数「转文本」需要 1 到 2 个参数，但传了 3 个"},
      {"no argument", "json.转文本()\n", "错误 类型错误：函数「转文本」需要 1 到 2 个参数，但传了 0 个"},
  };
  // The cycle check has to follow the containers that are open at the moment, not those seen
  // before: [a, {'k': a}, a] holds the same list three times and is written three times, while a
  // list inside itself is an error. Floats change to exponent form at the ends of a range: 1e15 is
  // written out in full and 1e16 as 1e+16, 0.0001 in full and 0.00001 as 1e-05. Dict keys become
  // strings, so 2.0 turns into "2.0" and 空 into "null".
  expect_outputs(cases);
}

// ---- 解析 ----------------------------------------------------------------------

TEST(JsonScripts, Parse) {
  // The parser accepts more than the JSON standard: .5, 5., 007 and the non-finite names. A number
  // without point or exponent becomes an integer, so -0 is 0, while 1E2 is the float 100.0. An
  // argument that is not a text is parsed from its display text: 123 gives 123 again, but 真 is
  // displayed as that character, which is no JSON value. A repeated key keeps its first place and
  // takes the last value.
  const ScriptCase cases[] = {
      {"objects keep document order", "d = json.解析('{\"b\": 1, \"a\": 2}')\n打印(d.键(), d, 类型(d))\n",
       "['b', 'a'] {'b': 1, 'a': 2} 字典\n"},
      {"a repeated key keeps its first place and its last value",
       "打印(json.解析('{\"a\": 1, \"b\": 2, \"a\": 3}'))\n", "{'a': 3, 'b': 2}\n"},
      {"values of every kind",
       "打印(json.解析(' [NaN, Infinity, -Infinity, .5, 1E2, -0, 007, 5., true, false, null, \"\\\\u4e2d\", [], {}] '))\n",
       "[NaN, inf, -inf, 0.5, 100.0, 0, 7, 5.0, 真, 假, 空, '中', [], {}]\n"},
      {"numbers without point or exponent are integers",
       "打印(类型(json.解析('12')), 类型(json.解析('12.0')), json.解析('170141183460469231731687303715884105727'))\n",
       "整数 小数 170141183460469231731687303715884105727\n"},
      {"the display text of a value that is not a text", "打印(json.解析(123), json.解析(1.5), json.解析([1, 2]))\n",
       "123 1.5 [1, 2]\n"},
      {"string escapes",
       "s = json.解析('\"a\\\\/b\\\\\"c\\\\\\\\d\\\\b\\\\f\\\\n\\\\r\\\\t\"')\n"
       "打印(s == 'a/b\"c\\\\d' + 字符(8) + 字符(12) + '\\n\\r\\t', 长度(s))\n",
       "真 12\n"},
      {"surrogate pairs and lone halves",
       "打印(json.解析('\"\\\\ud83d\\\\ude00\"') == '😀', json.解析('\"\\\\ud83d\"') == '\uFFFD', "
       "json.解析('\"\\\\ude00x\"') == '\uFFFDx', json.解析('\"\\\\ud83d\\\\u0041\"') == '\uFFFDA')\n",
       "真 真 真 真\n"},
      {"a parsed value is new and changeable", "d = json.解析('{\"a\": [1]}')\nd['a'].追加(2)\n打印(json.转文本(d))\n",
       "{\"a\": [1, 2]}\n"},
      {"a bool is read from its display text", "json.解析(真)\n",
       "错误 值错误：不是有效的 JSON 文本：这里应该是一个值（第 1 个字符附近）"},
      {"keyword arguments", "打印(json.解析(文本='[1]'))\n", "[1]\n"},
      {"an unknown keyword", "json.解析(内容='1')\n",
       "错误 类型错误：函数「json.解析」没有名为「内容」的参数（可用：文本）"},
      {"no argument", "json.解析()\n", "错误 类型错误：函数「解析」需要 1 个参数，但传了 0 个"},
  };
  expect_outputs(cases);
}

TEST(JsonScripts, ParseErrors) {
  // Each text, and the message after "不是有效的 JSON 文本：" (or the whole
  // message when it does not start so).
  const std::pair<const char*, const char*> cases[] = {
      {"", "内容不完整（第 1 个字符附近）"},
      {"  ", "内容不完整（第 3 个字符附近）"},
      {"[1 2]", "数组里应该是 , 或 ]（第 4 个字符附近）"},
      {"{\"a\":1,}", "对象的键要用双引号包起来（第 8 个字符附近）"},
      {"{1: 2}", "对象的键要用双引号包起来（第 2 个字符附近）"},
      {"1 2", "末尾有多余内容"},
      {"nullx", "末尾有多余内容"},
      {"1.2.3", "数字「1.2.3」读不出来"},
      {"2e", "数字「2e」读不出来"},
      {"e", "数字「e」读不出来"},
      {"\"\\u12\"", "转义不完整（第 4 个字符附近）"},
      {"\"\\u12zz\"", "\\u 后面要是四位十六进制"},
      {"tru", "认不出这个字面量（第 1 个字符附近）"},
      {"[1, nul]", "认不出这个字面量（第 5 个字符附近）"},
      {"{\"a\" 1}", "键后面要跟一个冒号（第 6 个字符附近）"},
      {"{\"a\": 1", "对象没有收尾的 }（第 8 个字符附近）"},
      {"{\"a\": 1 x", "对象里应该是 , 或 }（第 9 个字符附近）"},
      {"[1", "数组没有收尾的 ]（第 3 个字符附近）"},
      {"\"abc", "字符串没有收尾的引号（第 5 个字符附近）"},
      {"\"ab\\", "字符串没有收尾的引号（第 5 个字符附近）"},
      {"\"\\x\"", "认不出这个转义（第 4 个字符附近）"},
      {"\"\\中\"", "认不出这个转义（第 4 个字符附近）"},
      {"[1,]", "这里应该是一个值（第 4 个字符附近）"},
      {",", "这里应该是一个值（第 1 个字符附近）"},
      {"+1", "这里应该是一个值（第 1 个字符附近）"},
      {"中", "这里应该是一个值（第 1 个字符附近）"},
      {"[\"中\", 中]", "这里应该是一个值（第 7 个字符附近）"},
      {"{\"中文\": 1, 错}", "对象的键要用双引号包起来（第 11 个字符附近）"},
      {"99999999999999999999999999999999999999999",
       "=整数「99999999999999999999999999999999999999999」超出 Telv 宿主能表示的范围（约 1.7e38）"},
  };
  // Positions count characters from 1, not bytes: in ["中", 中] the bare 中 is the seventh character
  // but starts at the ninth byte. A text that ends too early is reported one past its end, so [1
  // gives 3, while a misspelt word is reported at its first letter, so nul in [1, nul] gives 5.
  for (const auto& [text, message] : cases) {
    // A leading = marks an expectation that is the whole message and gets no prefix.
    std::string want = message[0] == '=' ? std::string(message + 1) : "不是有效的 JSON 文本：" + std::string(message);
    // Catches 值错误 alone, so an error of another kind would end the script and show up as a
    // different output. A text that parsed would print nothing and fail the comparison too.
    std::string script = "导入 json\n尝试:\n    json.解析(参数)\n捕获 值错误 为 e:\n    打印(e.消息)\n";
    // Pass the text as a script text: escape backslashes and quotes.
    std::string literal;
    // Going byte by byte is fine for Chinese text, because no byte of a multibyte UTF-8 character
    // equals a backslash or a quote. Double quotes need no escape inside a single-quoted script
    // text.
    for (char c : std::string(text)) {
      if (c == '\\' || c == '\'') literal += '\\';
      literal += c;
    }
    // 参数 is assigned on the first line, before the import, and the script reads it inside the 尝试
    // block.
    EXPECT_EQ(output_of("参数 = '" + literal + "'\n" + script), want + "\n") << text;
  }
}

// ---- 读文件 and 写文件 -------------------------------------------------------------

class JsonFileScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty TMPDIR counts as unset; otherwise the path would start at the root directory.
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovik-json-scripts-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer, and tmpl holds the real path afterwards. A fatal failure here keeps the
    // test body from running.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing, and a directory that
    // cannot be removed then fails the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_FALSE(ec) << ec.message();
  }

  // 〈D〉 in a text stands for the directory.
  std::string with_dir(std::string s) const {
    // The mark may occur several times in a text. Each round replaces one and searches again from
    // the start, so the loop relies on the directory's own path not containing the mark.
    static const std::string mark = "〈D〉";
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), dir_);
    return s;
  }
  // Reads the bytes as they are on disk, with no help from the module under test. A file that is
  // missing reads as an empty string, just like an empty one.
  std::string file(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a script opens it. Binary mode and the string's own length keep bytes that are not
    // text.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  // Replaces the mark in the source only; a test whose expected output names the directory has to
  // pass that through with_dir itself.
  std::string run(const std::string& source) const { return output_of("导入 json\n" + with_dir(source)); }

  // Has no slash at the end, since the helpers add one and some scripts use the directory itself
  // as a path.
  std::string dir_;
};

TEST_F(JsonFileScripts, WriteThenRead) {
  // 写文件 returns 空, which is the first line printed. The script then checks the round trip through
  // 读文件 and that the file holds what 转文本 gives for the same 缩进.
  EXPECT_EQ(run("v = {'名': '青简', '数': [1, 2.5, 空, 真]}\n打印(json.写文件('〈D〉/a.json', v, 2))\n"
                "打印(json.读文件('〈D〉/a.json') == v)\n"
                "打印(打开('〈D〉/a.json').读() == json.转文本(v, 2))\n"),
            "空\n真\n真\n");
  // Exactly the text, with no final line break.
  EXPECT_EQ(file("a.json"), "{\n  \"名\": \"青简\",\n  \"数\": [\n    1,\n    2.5,\n    null,\n    true\n  ]\n}");

  // An empty output also shows that no error was raised, since an error would appear in it.
  EXPECT_EQ(run("json.写文件('〈D〉/b.json', [1, {'a': 空}])\n"), "");
  EXPECT_EQ(file("b.json"), "[1, {\"a\": null}]");
  // A bad 缩进 means compact here too; an existing file is truncated.
  EXPECT_EQ(run("json.写文件('〈D〉/a.json', [1], 'x')\n"), "");
  // The earlier content was longer, so without truncation its tail would follow the ].
  EXPECT_EQ(file("a.json"), "[1]");
  // Keywords are matched by name, in an order different from that of the parameters.
  EXPECT_EQ(run("json.写文件(缩进=1, 对象=[2], 路径='〈D〉/c.json')\n打印(json.读文件(路径='〈D〉/c.json'))\n"),
            "[2]\n");
  EXPECT_EQ(file("c.json"), "[\n 2\n]");
}

// Errors of the file system carry the operation and the path in front of the system's own message.
// When the file can be read but its content is no JSON, the message is the same as that of 解析 and
// does not name the file.
TEST_F(JsonFileScripts, Failures) {
  // The byte FF cannot occur in UTF-8, so reading fails before any parsing, although the text
  // around it has the shape of an array.
  put("bad.json", "[\"\xFF\"]");
  // Reading an empty file succeeds; it is the parser that finds the content incomplete, at
  // character 1.
  put("empty.json", "");
  // The closing brace where a value is expected is the seventh character, the position named in
  // the expected error.
  put("broken.json", "{\"a\": }");
  const ScriptCase cases[] = {
      {"读文件 of a missing file", "json.读文件('〈D〉/无.json')\n",
       "错误 值错误：读文件「〈D〉/无.json」失败：No such file or directory (os error 2)"},
      {"读文件 of a directory", "json.读文件('〈D〉')\n", "错误 值错误：读文件「〈D〉」失败：Is a directory (os error 21)"},
      {"读文件 of bytes that are not UTF-8", "json.读文件('〈D〉/bad.json')\n",
       "错误 值错误：读文件「〈D〉/bad.json」失败：stream did not contain valid UTF-8"},
      {"读文件 of an empty file", "json.读文件('〈D〉/empty.json')\n",
       "错误 值错误：不是有效的 JSON 文本：内容不完整（第 1 个字符附近）"},
      {"读文件 of text that is not JSON", "json.读文件('〈D〉/broken.json')\n",
       "错误 值错误：不是有效的 JSON 文本：这里应该是一个值（第 7 个字符附近）"},
      {"写文件 into a missing directory", "json.写文件('〈D〉/无/x.json', 1)\n",
       "错误 值错误：写文件「〈D〉/无/x.json」失败：No such file or directory (os error 2)"},
      {"写文件 onto a directory", "json.写文件('〈D〉', 1)\n", "错误 值错误：写文件「〈D〉」失败：Is a directory (os error 21)"},
      {"写文件 of a list that holds itself",
       "xs = []\nxs.追加(xs)\n尝试:\n    json.写文件('〈D〉/cycle.json', xs)\n捕获 值错误 为 e:\n    打印(e.消息)\n"
       "xs.清空()\n",
       "要转成 JSON 的列表包含了它自己，没法写出来\n"},
      {"写文件 with one argument", "json.写文件('〈D〉/x.json')\n",
       "错误 类型错误：函数「写文件」需要 2 到 3 个参数，但传了 1 个"},
      {"读文件 with two arguments", "json.读文件('〈D〉/x.json', 1)\n",
       "错误 类型错误：函数「读文件」需要 1 个参数，但传了 2 个"},
  };
  // The expected text goes through with_dir as well, because the messages repeat the path the
  // script passed.
  for (const ScriptCase& c : cases) EXPECT_EQ(run(c.source), with_dir(c.output)) << c.name;
  // A path holding NUL never reaches the system.
  const std::string nul(1, '\0');
  // The script writes the NUL as an escape. The expected text joins it in as a std::string of
  // length one, since a C string would end at that byte. The message still quotes the whole path,
  // with the NUL in its place.
  EXPECT_EQ(run("json.写文件('a\\0b', 1)\n"), "错误 值错误：写文件「a" + nul + "b」失败：file name contained an unexpected NUL byte");
  EXPECT_EQ(run("json.读文件('a\\0b')\n"), "错误 值错误：读文件「a" + nul + "b」失败：file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace tovik::test
