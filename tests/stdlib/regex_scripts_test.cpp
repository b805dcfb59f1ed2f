// The 正则 module as scripts meet it: the six functions on the cases their
// rules single out, compile and template errors, argument counts, results
// over texts beyond ASCII checked against Python's re where both mean the
// same, the pattern cache under a loop, and 10 MB subjects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_run.h"
#include "support/digest/digest.h"
#include "test_files.h"

namespace tovik::test {
namespace {

struct Case {
  std::string name;
  std::string source;  // 导入 正则 is put in front
  std::string output;  // what the script prints, then "错误 kind：message" when it fails
};

std::string run(const std::string& source) { return output_of("导入 正则\n" + source); }

void expect_outputs(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(c.source), c.output) << c.name << "\n" << c.source;
}

// Script sources below spell a pattern's backslash as \\ inside '...'.

TEST(RegexScripts, MatchSearchAndGroups) {
  const Case cases[] = {
      {"匹配 is anchored at the start only",
       "打印(正则.匹配('a', 'ab'), 正则.匹配('b', 'ab'), 正则.匹配('a$', 'ab'), 正则.匹配('', ''))\n", "真 假 假 真\n"},
      {"搜索 gives the first match or the empty text",
       "打印(正则.搜索('b', 'ab'), 长度(正则.搜索('z', 'ab')), 正则.搜索('\\\\d+', 'a12b345'))\n", "b 0 12\n"},
      {"分组 lists groups 1.. of the first match, absent ones empty",
       "打印(正则.分组('(a)(x)?', 'a'), 正则.分组('a', 'a'), 正则.分组('z', 'a'))\n"
       "打印(正则.分组('(\\\\d+)-(\\\\d+)', '电话 010-1234'))\n",
       "['a', ''] [] []\n['010', '1234']\n"},
      {"groups are numbered by their closing parenthesis", "打印(正则.分组('((a)b)', 'ab'))\n", "['a', 'ab']\n"},
      {"texts and patterns are display texts",
       "打印(正则.搜索('\\\\d+', 12345), 正则.匹配(12, 123), 正则.查找全部('\\\\d', [1, 2]))\n", "12345 真 ['1', '2']\n"},
      {"keyword arguments",
       "打印(正则.搜索(文本='xay', 模式='a'), 正则.替换('a', 文本='aba', 替换为='-'))\n", "a -b-\n"},
  };
  expect_outputs(cases);
}

TEST(RegexScripts, FindAll) {
  const Case cases[] = {
      {"two or more groups give a list per match", "打印(正则.查找全部('(a)(b)?', 'aab'))\n", "[['a', ''], ['a', 'b']]\n"},
      {"one group gives its text", "打印(正则.查找全部('(a)b', 'abab'))\n", "['a', 'a']\n"},
      {"an empty match right after a non-empty one", "打印(正则.查找全部('a*', 'baa'))\n", "['', 'aa', '']\n"},
      {"no match is an empty list", "打印(正则.查找全部('x', 'abc'))\n", "[]\n"},
      {"characters, not bytes", "打印(正则.查找全部('\\\\w+', '青简，是 一种 language！'))\n",
       "['青简', '是', '一种', 'language']\n"},
      {"empty matches step a character at a time", "打印(正则.查找全部('', '中文'), 正则.查找全部('文?', '中文'))\n",
       "['', '', ''] ['', '文', '']\n"},
  };
  expect_outputs(cases);
}

TEST(RegexScripts, Replace) {
  const Case cases[] = {
      {"groups by \\1 and \\g<1>", "打印(正则.替换('(a)', '<\\\\1>', 'xa'), 正则.替换('(a)', '<\\\\g< 1 >>', 'xa'))\n",
       "x<a> x<a>\n"},
      {"\\0 is the whole match, \\12 group 1 then 2", "打印(正则.替换('(b)', '[\\\\0\\\\12]', 'abc'))\n", "a[bb2]c\n"},
      {"escapes of the template", "打印(正则.替换('b', '\\\\\\\\\\\\t', 'abc') == 'a\\\\\\tc')\n", "真\n"},
      {"the empty pattern", "打印(正则.替换('', '-', 'ab'))\n", "-a-b-\n"},
      {"a group that took no part adds nothing", "打印(正则.替换('(a)|b', '<\\\\1>', 'ab'))\n", "<a><>\n"},
      {"no match leaves the text", "打印(正则.替换('z', 'y', '中文'))\n", "中文\n"},
      {"replacement around characters beyond ASCII", "打印(正则.替换('[，。]', '、', '一，二。三'))\n", "一、二、三\n"},
      {"a template ending in a backslash", "正则.替换('a', '\\\\', 'a')\n", "错误 值错误：替换模板不该以反斜杠结尾"},
      {"a faulty template is not read without a match", "打印(正则.替换('a', '\\\\', 'b'))\n", "b\n"},
      {"a group the pattern lacks", "正则.替换('(a)', '\\\\2', 'a')\n", "错误 值错误：替换模板引用了不存在的分组 `\\2`"},
      {"a name in \\g<>", "正则.替换('(a)', '\\\\g<x>', 'a')\n",
       "错误 值错误：替换模板里的 `\\g<x>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g without <", "正则.替换('a', '\\\\g1', 'a')\n", "错误 值错误：替换模板里 `\\g` 后面要跟 `<组号>`"},
      {"\\g< without >", "正则.替换('a', '\\\\g<1', 'a')\n", "错误 值错误：替换模板里的 `\\g<` 没有收尾的 `>`"},
      {"an unknown escape", "正则.替换('a', '\\\\q', 'a')\n",
       "错误 值错误：替换模板里的 `\\q` 不是有效的转义（想输反斜杠就写 `\\\\`）"},
      {"too few arguments", "正则.替换('a', 'b')\n", "错误 类型错误：函数「替换」需要 3 个参数，但传了 2 个"},
  };
  expect_outputs(cases);
}

TEST(RegexScripts, Split) {
  const Case cases[] = {
      {"groups that took part are kept, others left out", "打印(正则.拆分('(-)|(\\\\+)', '1-2+3'))\n",
       "['1', '-', '2', '+', '3']\n"},
      {"empty pieces stay", "打印(正则.拆分(',', 'a,,b'), 正则.拆分(',', ''))\n", "['a', '', 'b'] ['']\n"},
      {"empty matches split between characters", "打印(正则.拆分('x*', 'abc'))\n", "['', 'a', 'b', 'c', '']\n"},
      {"a literal separator of one byte or more: lines, a last one ending the text, CRLF, Chinese around it",
       "打印(正则.拆分('\\n', '甲\\n乙\\n'), 正则.拆分('\\n', '\\n'), 正则.拆分('\\n', '中文'), 正则.拆分('，', '一，二，'))\n"
       "打印([长度(x) 遍历 x 在 正则.拆分('\\n', 'a\\r\\nb\\r\\n')], 正则.拆分('\\r\\n', 'a\\r\\nb\\r\\nc'))\n"
       "打印(长度(正则.拆分('\\n', '行\\n' * 1000)), 正则.查找全部(',', 'a,b,,'))\n",
       "['甲', '乙', ''] ['', ''] ['中文'] ['一', '二', '']\n[2, 2, 0] ['a', 'b', 'c']\n1001 [',', ',', ',']\n"},
      {"no match is the whole text", "打印(正则.拆分('\\\\s+', '青简'))\n", "['青简']\n"},
      {"white space beyond ASCII", "打印(正则.拆分('\\\\s+', '甲' + 字符(12288) + '乙 \\n丙'))\n", "['甲', '乙', '丙']\n"},
  };
  expect_outputs(cases);
}

TEST(RegexScripts, Errors) {
  const Case cases[] = {
      {"an unmatched )", "正则.搜索('a)b', 'x')\n", "错误 值错误：正则表达式写错了：第 2 个字符处多出来一个「)」"},
      {"an unclosed group", "正则.匹配('(ab', 'x')\n", "错误 值错误：正则表达式写错了：括号没有配对"},
      {"lookbehind", "正则.查找全部('(?<=a)b', 'x')\n",
       "错误 值错误：正则表达式写错了：不支持的分组写法 `(?<`（目前只支持 `(?:`、`(?=`、`(?!`、`(?P<名>`）"},
      {"a back-reference before its group", "正则.拆分('\\\\1(a)', 'x')\n",
       "错误 值错误：正则表达式写错了：引用了不存在的分组 `\\1`"},
      {"a doubled quantifier", "正则.分组('a**', 'x')\n", "错误 值错误：正则表达式写错了：量词不能连着写两次（比如 `a**`）"},
      {"the pattern fails before the template is read", "正则.替换('[', '\\\\', 'x')\n",
       "错误 值错误：正则表达式写错了：字符类没有收尾的 `]`"},
      {"a compile error can be caught",
       "尝试:\n    正则.搜索('(', 'x')\n捕获 值错误 为 e:\n    打印('捕获', e.消息)\n",
       "捕获 正则表达式写错了：括号没有配对\n"},
      {"argument counts", "正则.匹配('a')\n", "错误 类型错误：函数「匹配」需要 2 个参数，但传了 1 个"},
      {"argument counts", "正则.拆分('a', 'b', 'c')\n", "错误 类型错误：函数「拆分」需要 2 个参数，但传了 3 个"},
  };
  expect_outputs(cases);
  // Nesting deep enough to exhaust a recursive compiler is refused with a message.
  const std::string deep = std::string(5000, '(') + "a" + std::string(5000, ')');
  const std::string out = run("正则.搜索('" + deep + "', 'a')\n");
  EXPECT_TRUE(out.starts_with("错误 值错误：正则表达式写错了：")) << out.substr(0, 200);
}

TEST(RegexScripts, ManyPatternsInALoopStayCorrect) {
  // More distinct patterns than the cache keeps, each used again and again:
  // evicted patterns are compiled afresh, never confused with others.
  EXPECT_EQ(run("令 对 = 0\n"
                "遍历 轮 在 范围(3):\n"
                "    遍历 i 在 范围(100):\n"
                "        如果 正则.搜索('x' + 文本(i) + 'y', 'ax' + 文本(i) + 'yb') == 'x' + 文本(i) + 'y':\n"
                "            对 = 对 + 1\n"
                "        如果 正则.匹配('\\\\d{' + 文本(i % 7 + 1) + '}$', '1' * (i % 7 + 1)):\n"
                "            对 = 对 + 1\n"
                "打印(对)\n"),
            "600\n");
}

TEST(RegexScripts, TenMegabyteSubjects) {
  // Long subjects run on the matcher's own stack; a pattern that needs more
  // saved states than it allows fails cleanly instead of answering "no match".
  EXPECT_EQ(run("令 s = 'ab' * 5000000\n"
                "打印(长度(正则.搜索('(?:a|b)+', s)), 长度(正则.替换('a', '', s)), 正则.匹配('(?:ab)*$', s))\n"),
            "10000000 5000000 真\n");
  const std::string out = run("正则.匹配('(?:(a)|b)*c', 'ab' * 10000000)\n");
  EXPECT_TRUE(out.starts_with("错误 值错误：正则匹配要记住的回溯位置太多（超过 33554432 个）")) << out;
}

// ---- Comparison with Python's re -------------------------------------------

std::string hex(const std::string& s) {
  return bytes_to_lower_hex({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// A text as a script literal in single quotes.
std::string literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "'";
}

// Whether a pattern has a capturing group: a '(' not followed by '?'.
bool has_capture(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == '(' && (i == 0 || p[i - 1] != '\\') && (i + 1 == p.size() || p[i + 1] != '?')) return true;
  return false;
}

// Both sides print one JSON line per case: 匹配, 搜索, 查找全部, 替换 (with the
// template <\g<0>|\1> or <\g<0>>), 拆分 and 分组.
constexpr const char* kPythonSide = R"(import json, re, sys
for line in sys.stdin:
    p, s = [bytes.fromhex(x).decode() for x in line.rstrip('\n').split('\t')]
    r = re.compile(p)
    m = r.search(s)
    t = '<\\g<0>|\\1>' if r.groups else '<\\g<0>>'
    print(json.dumps([r.match(s) is not None, m.group(0) if m else '', r.findall(s), r.sub(t, s),
                      [x for x in r.split(s) if x is not None], list(m.groups('')) if m else []],
                     ensure_ascii=False))
)";

// Patterns whose meaning is the same in both (see the engine's own comparison
// for the differences on purpose), over subjects beyond ASCII, where a slip
// between bytes and characters would show.
TEST(RegexScripts, AgreeWithPython) {
  if (!have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const char* const patterns[] = {
      "文", "[中文]+", "[^中]", ".", "..?", "\\w+", "\\W", "\\s+", "\\S+", "\\d+", "(\\w)(\\w)?", "(.)\\1",
      "^.", ".$", "\\b\\w", "(?=文)", "(?!中).", "(中|文)+?", "a|中文|b", "(?:中文)*", "(简)|(文)", "x*",
      "[，。！？]", "(\\w+)\\s*(\\w*)", "é+", "\\u4e2d", "[一-龥]{2}",
  };
  const char* const subjects[] = {
      "", "中文", "中文 中文", "青简是一种语言。", "a中b文c", "中中文文", "日本語とEnglish", "é à ü", "行一\n行二\n",
      "1２3٤５", "，！？", "😀中😀",
  };
  std::vector<std::pair<std::string, std::string>> cases;
  std::string script = "导入 json\n导入 正则\n";
  std::string input;
  for (const char* p : patterns) {
    for (const char* s : subjects) {
      cases.emplace_back(p, s);
      input += hex(p) + "\t" + hex(s) + "\n";
      const std::string P = literal(p), S = literal(s);
      const std::string t = has_capture(p) ? "'<\\\\g<0>|\\\\1>'" : "'<\\\\g<0>>'";
      script += "打印(json.转文本([正则.匹配(" + P + ", " + S + "), 正则.搜索(" + P + ", " + S + "), 正则.查找全部(" + P +
                ", " + S + "), 正则.替换(" + P + ", " + t + ", " + S + "), 正则.拆分(" + P + ", " + S +
                "), 正则.分组(" + P + ", " + S + ")]))\n";
    }
  }
  TempDir dir;
  write_file(dir / "side.py", kPythonSide);
  write_file(dir / "cases.in", input);
  const CommandRun python = run_command("PYTHONIOENCODING=utf-8 python3 " + shell_quote(dir / "side.py") + " < " + shell_quote(dir / "cases.in"));
  ASSERT_EQ(python.status, 0);
  const std::string ours = output_of(script);
  // Line by line, so a difference names its case.
  size_t a = 0, b = 0;
  for (const auto& [p, s] : cases) {
    const size_t ea = ours.find('\n', a), eb = python.out.find('\n', b);
    ASSERT_NE(ea, std::string::npos) << ours.substr(a);
    ASSERT_NE(eb, std::string::npos);
    EXPECT_EQ(ours.substr(a, ea - a), python.out.substr(b, eb - b)) << "pattern " << p << " subject " << s;
    a = ea + 1;
    b = eb + 1;
  }
}

}  // namespace
}  // namespace tovik::test
