// The html module as scripts meet it: escaping, raw fragments, elements with
// attributes, links and lists, the names it refuses; then escaping against
// Python's html.escape over random texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "python_reference.h"
#include "script_run.h"
#include "stdlib_calls.h"

namespace tovik::test {
namespace {

// Put in front of a case's source. The closing newline makes the import a statement of its own, so
// html is already bound when the source starts.
constexpr std::string_view kPrelude = "导入 html\n";

// 转义 replaces an ampersand without looking at what follows it, so a text that is escaped twice
// changes twice. A raw fragment gets no exemption here: the mark left by 原样 counts where the
// element functions take their content, not in 转义 itself.
TEST(HtmlScripts, EscapingAndRawFragments) {
  const ScriptCase cases[] = {
      {"the five characters", "打印(html.转义(\"<a href='x'>&</a>\"))\n", "&lt;a href=&#x27;x&#x27;&gt;&amp;&lt;/a&gt;\n"},
      {"a double quote", "打印(html.转义('\"'), html.属性文本('\"'))\n", "&quot; &quot;\n"},
      {"entities are escaped again", "打印(html.转义('&amp;'))\n", "&amp;amp;\n"},
      {"other values by their display text", "打印(html.转义([1, 'a']), html.转义(空))\n", "[1, &#x27;a&#x27;] 空\n"},
      {"a raw fragment is escaped too", "打印(html.转义(html.原样('<b>')))\n", "&lt;b&gt;\n"},
      {"a raw fragment", "甲 = html.原样(12)\n打印(甲, 类型(甲), 类型(html.原样(甲)))\n", "12 原样片段 原样片段\n"},
  };
  expect_outputs(cases, kPrelude);
}

TEST(HtmlScripts, Elements) {
  // Content is escaped unless it is a raw fragment, and an element function returns a plain text,
  // so a nested element needs 原样 around it. Attribute values are escaped even when raw, since a
  // bare quote would end the value. An attribute of 空 is written as its name alone, data_id
  // becomes data-id, 类名 becomes class and 对应 becomes for. In 无序列表(5, 5) both arguments are bad and
  // the attributes are reported, which fixes the order of the checks.
  const ScriptCase cases[] = {
      {"with a class", "打印(html.标签('p', '你好', {'类名': '提示'}))\n", "<p class=\"提示\">你好</p>\n"},
      {"name only", "打印(html.标签('br'))\n", "<br></br>\n"},
      {"nested without 原样 is escaped", "打印(html.标签('div', html.标签('p', 'x')))\n",
       "<div>&lt;p&gt;x&lt;/p&gt;</div>\n"},
      {"nested with 原样", "打印(html.标签('div', html.原样(html.标签('p', 'x'))))\n", "<div><p>x</p></div>\n"},
      {"content of other types", "打印(html.标签('p', 空), html.标签('p', 3))\n", "<p>空</p> <p>3</p>\n"},
      {"no attributes", "打印(html.标签('p', 'x', 空))\n", "<p>x</p>\n"},
      {"an empty name", "html.标签('', 'x')\n", "错误 类型错误：「标签」的第一个参数要是标签名（非空文本）"},
      {"a name that is not a text", "html.标签(1, 'x')\n", "错误 类型错误：「标签」的第一个参数要是标签名（非空文本）"},
      {"attributes that are not a dict", "html.标签('p', 'x', [1])\n",
       "错误 类型错误：属性要传字典，例如 标签(\"p\", \"内容\", {\"类名\": \"提示\"})"},
      {"void element", "打印(html.空元素('img', {'src': 'a.png'}))\n", "<img src=\"a.png\" />\n"},
      {"bare, dashed and mapped attributes", "打印(html.空元素('input', {'disabled': 空, 'data_id': 7, '对应': '名'}))\n",
       "<input disabled data-id=\"7\" for=\"名\" />\n"},
      {"attribute values are escaped", "打印(html.空元素('a', {'title': '\"x\" & <y>', 'ok': 真}))\n",
       "<a title=\"&quot;x&quot; &amp; &lt;y&gt;\" ok=\"真\" />\n"},
      {"void element without a name", "html.空元素('')\n", "错误 类型错误：「空元素」的第一个参数要是标签名（非空文本）"},
      {"a link", "打印(html.链接('看<这里>', 'a.html?x=1&y=2'))\n", "<a href=\"a.html?x=1&amp;y=2\">看&lt;这里&gt;</a>\n"},
      {"a link with attributes", "打印(html.链接('去', 'a.html', {'target': '_blank'}))\n",
       "<a href=\"a.html\" target=\"_blank\">去</a>\n"},
      {"a raw address is escaped", "打印(html.链接(html.原样('<b>去</b>'), html.原样('\"')))\n",
       "<a href=\"&quot;\"><b>去</b></a>\n"},
      {"ordered list", "打印(html.有序列表(['a', html.原样('<b>b</b>')]))\n", "<ol><li>a</li><li><b>b</b></li></ol>\n"},
      {"empty list", "打印(html.无序列表([]))\n", "<ul></ul>\n"},
      {"list of characters with attributes", "打印(html.无序列表('ab', {'类名': 'x'}))\n",
       "<ul class=\"x\"><li>a</li><li>b</li></ul>\n"},
      {"not a list", "html.有序列表(5)\n", "错误 类型错误：「有序列表」的内容要传列表"},
      {"attributes checked before items", "html.无序列表(5, 5)\n",
       "错误 类型错误：属性要传字典，例如 标签(\"p\", \"内容\", {\"类名\": \"提示\"})"},
  };
  expect_outputs(cases, kPrelude);
}

// Escaping works for content and values but not for names, because HTML decodes no entities there;
// a blank or a closing bracket in a name would change the structure of the tag. Such names are
// therefore an error. The check looks at the name as written: _a passes and is then printed as -a,
// which would itself break the rule about the first character. Chinese characters count as
// letters.
TEST(HtmlScripts, NamesThatCouldCarryMarkup) {
  // The common tail of the refusals. A case adds the part before it, which quotes the name and,
  // for a tag, the function that was called.
  const char* rule = "要以字母或下划线开头，只含字母、数字、下划线、连字符和冒号";
  const struct {
    const char* name;
    std::string source;
    // Holds its own string because the expected text is joined with the rule while the array is
    // built.
    std::string output;
  } cases[] = {
      {"a tag name with a blank", "html.标签('p onclick=x', 'y')\n",
       std::string("错误 值错误：「标签」的标签名「p onclick=x」不能用：") + rule},
      {"a tag name closing the tag", "html.空元素('br><script')\n",
       std::string("错误 值错误：「空元素」的标签名「br><script」不能用：") + rule},
      {"a tag name starting with a digit", "html.标签('1p')\n",
       std::string("错误 值错误：「标签」的标签名「1p」不能用：") + rule},
      {"an attribute name with a quote", "html.标签('p', 'x', {'a\"b': 1})\n",
       std::string("错误 值错误：属性名「a\"b」不能用：") + rule},
      {"an attribute name with an equals sign", "html.链接('x', 'y', {'onclick=alert(1) z': 空})\n",
       std::string("错误 值错误：属性名「onclick=alert(1) z」不能用：") + rule},
      {"an attribute name that is a number", "html.空元素('p', {1: 2})\n",
       std::string("错误 值错误：属性名「1」不能用：") + rule},
      {"names that are fine", "打印(html.标签('my-el', 'x', {'xml:lang': 'zh', '_a': 1, '标题': 2}))\n",
       "<my-el xml:lang=\"zh\" -a=\"1\" 标题=\"2\">x</my-el>\n"},
      {"a Chinese tag name", "打印(html.标签('段落'))\n", "<段落></段落>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_of(std::string(kPrelude) + c.source), c.output) << c.name;
}

TEST(HtmlReference, EscapeAgreesWithPython) {
  if (!python_available()) GTEST_SKIP() << "python3 is not available";
  // The seed is fixed and the draws use plain remainders, so the same 300 texts come up on every
  // run and a failure can be repeated.
  std::mt19937 rng(107);
  // Besides the five characters that change, the pieces hold a ready-made entity, multibyte
  // characters that must pass through whole, and a newline.
  const std::vector<std::string> pieces = {"&", "<", ">", "\"", "'", "a", " ", "汉", "&amp;", "\n", "é", "=", "/"};
  std::vector<std::string> texts, lines;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    // Zero to eleven pieces; the empty text is a possible input.
    for (unsigned k = rng() % 12; k > 0; --k) text += pieces[rng() % pieces.size()];
    texts.push_back(text);
    // Hex keeps a text that contains a newline on one input line, so answers and texts stay in
    // step by index.
    lines.push_back(to_hex(text));
  }
  const std::vector<std::string> expected = python_answers(R"PY(
import html, sys
for line in sys.stdin:
    print(html.escape(bytes.fromhex(line.strip()).decode()).encode().hex())
)PY",
                                                           lines);
  for (size_t i = 0; i < texts.size(); ++i) {
    RunResult r = testing::call_stdlib("html", "转义", {Value::text(texts[i])});
    // Stops here on failure, because the next line reads a value that a failed result does not
    // have.
    ASSERT_TRUE(r.ok());
    // Python's hex() writes lower case, so to_hex has to do the same for equal texts to compare
    // equal.
    EXPECT_EQ(to_hex(r.value().as_text()), expected[i]) << texts[i];
  }
}

}  // namespace
}  // namespace tovik::test
