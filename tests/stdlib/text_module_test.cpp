// The 文本 module as scripts meet it (every function, its conversions and
// its messages, run through compile, load and the machine), and
// tables compared with Python where the two mean the same thing:
// str.center, ljust, rjust, zfill, splitlines and isspace.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "python_reference.h"
#include "script_run.h"
#include "stdlib/stdlib_calls.h"
#include "support/text/utf8.h"

namespace tovik::test {
namespace {

using testing::call_shown;
using testing::call_stdlib;
using testing::I;
using testing::T;

// Checks the module in two ways. Tables of short scripts, each run with the import in front, fix
// the conversions, limits and error texts. The later tests build many inputs, send them to Python
// in one batch as lines of hex, and compare the answers by position with direct calls of the
// module. Order therefore matters there: answer i belongs to input i. Those tests are skipped
// where Python is not available.
TEST(TextModule, Join) {
  // Items and separator are both turned into display text, so 1.0 and 真 joined by 0 give 1.00真. A
  // dict gives its keys, and without a separator the items stand side by side. In the last case
  // 2999 separators of a million characters come to about 3 GB, so the size must be worked out
  // before any text is built.
  const ScriptCase cases[] = {
      {"a text joins its characters", "打印(文本.拼接(\"abc\", \"-\"))\n", "a-b-c\n"},
      {"items by display text", "打印(文本.拼接([1, \"x\", 空], \", \"))\n", "1, x, 空\n"},
      {"a separator by display text", "打印(文本.拼接([1.0, 真], 0))\n", "1.00真\n"},
      {"no separator", "打印(文本.拼接({\"a\": 1, \"b\": 2}))\n", "ab\n"},
      {"an empty sequence", "打印([文本.拼接([])])\n", "['']\n"},
      {"keywords", "打印(文本.拼接(序列=[1, 2], 分隔符=\"+\"))\n", "1+2\n"},
      {"not a sequence", "文本.拼接(5)\n", "错误 类型错误：「5」不能当序列用，需要列表、文本、集合或字典"},
      {"a result past 2 GB is refused before it is built", "文本.拼接([1] * 3000, \"x\" * 1000000)\n",
       "错误 值错误：「拼接」的结果太大了，超出了 2 GB 的上限"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextModule, Alignment) {
  // Where the odd blank goes when centring depends on the width: ab in 5 has three to place and
  // puts two before, abc in 6 also has three but puts one before. Widths are converted to integers
  // first, so 3.9 is 3, " 4 " is 4 and 真 is 1. The fill is checked even if the text is already
  // wide enough. A width past 64 bits must reach the size message with all its digits.
  const ScriptCase cases[] = {
      {"centre: the odd blank after", "打印([文本.居中(\"ab\", 5)])\n", "['  ab ']\n"},
      {"centre with a fill", "打印(文本.居中(\"ab\", 5, \"*\"))\n", "**ab*\n"},
      {"centre: even width", "打印([文本.居中(\"abc\", 6)])\n", "[' abc  ']\n"},
      {"centre a number with a number", "打印(文本.居中(123, 7, 0))\n", "0012300\n"},
      {"widths count characters", "打印([文本.右对齐(\"你好\", 4)], [文本.左对齐(\"你好\", 3, \"中\")])\n",
       "['  你好'] ['你好中']\n"},
      {"never cut", "打印(文本.左对齐(\"abc\", 2), 文本.居中(\"abc\", -5))\n", "abc abc\n"},
      {"widths convert", "打印(文本.左对齐(\"ab\", 3.9, \"-\"), 文本.右对齐(\"ab\", \" 4 \", \"-\"), 文本.居中(\"ab\", 真))\n",
       "ab- --ab ab\n"},
      {"keywords", "打印([文本.左对齐(文本=\"ab\", 宽度=4)])\n", "['ab  ']\n"},
      {"two fill characters", "文本.居中(\"ab\", 5, \"**\")\n", "错误 类型错误：填充字符必须恰好是一个字符"},
      {"an empty fill, even with nothing to pad", "文本.右对齐(\"abcdef\", 2, \"\")\n",
       "错误 类型错误：填充字符必须恰好是一个字符"},
      {"too few arguments", "文本.居中(\"ab\")\n", "错误 类型错误：函数「居中」需要 2 到 3 个参数，但传了 1 个"},
      {"a width that is not a number", "文本.居中(\"ab\", \"x\")\n", "错误 值错误：「x」不能转成整数"},
      {"a width of the wrong kind", "文本.左对齐(\"ab\", [1])\n", "错误 类型错误：需要一个整数，但得到了「[1]」"},
      {"an absurd width", "文本.居中(\"ab\", 10 ** 12)\n",
       "错误 值错误：「居中」的宽度 1000000000000 太大了，结果会超出 2 GB 的上限"},
      {"a width beyond 64 bits", "文本.右对齐(\"ab\", 10 ** 30, \"中\")\n",
       "错误 值错误：「右对齐」的宽度 1000000000000000000000000000000 太大了，结果会超出 2 GB 的上限"},
      {"a skipped parameter", "文本.左对齐(文本=\"ab\", 填充=\"*\")\n",
       "错误 类型错误：函数「文本.左对齐」缺少必填参数「宽度」"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextModule, ZeroPadRepeatCount) {
  // Zeros go after a leading sign, so -7 in 4 is -007 and a lone - in 3 is -00. Repeating is
  // limited by the size of the result and not by the count: an empty text may be repeated 10^30
  // times. Matches are counted without overlap, so aaa holds aa once. The empty text is found
  // around each character, one more time than there are characters: 3 for 你好, whose 6 bytes must
  // not matter.
  const ScriptCase cases[] = {
      {"zeros", "打印(文本.补零(7, 3), 文本.补零(-7, 4), 文本.补零(\"+5\", 3), 文本.补零(\"ab\", 4))\n",
       "007 -007 +05 00ab\n"},
      {"zeros: nothing to pad", "打印(文本.补零(5, -3), 文本.补零(\"12345\", 3), 文本.补零(\"-\", 3))\n", "5 12345 -00\n"},
      {"zeros: an absurd width", "文本.补零(1, 3000000000)\n",
       "错误 值错误：「补零」的宽度 3000000000 太大了，结果会超出 2 GB 的上限"},
      {"repeat", "打印(文本.重复(\"ab\", \"3\"), 文本.重复(1, 3), [文本.重复(\"ab\", 0)], [文本.重复(\"ab\", -2)])\n",
       "ababab 111 [''] ['']\n"},
      {"repeat an empty text any number of times", "打印([文本.重复(\"\", 10 ** 30)])\n", "['']\n"},
      {"repeat: an absurd count", "文本.重复(\"ab\", 10 ** 12)\n", "错误 值错误：文本重复的结果太大，超出了 2 GB 的上限"},
      {"repeat: three arguments", "文本.重复(\"a\", 1, 2)\n", "错误 类型错误：函数「重复」需要 2 个参数，但传了 3 个"},
      {"count", "打印(文本.计数(\"aaaa\", \"aa\"), 文本.计数(\"aaa\", \"aa\"), 文本.计数(\"你好你好\", \"你\"), 文本.计数(1001, 1))\n",
       "2 1 2 2\n"},
      {"count the empty text", "打印(文本.计数(\"abc\", \"\"), 文本.计数(\"\", \"\"), 文本.计数(\"你好\", \"\"))\n", "4 1 3\n"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextModule, CharacterClasses) {
  // Each class is false for the empty text. Digits include full-width and superscript ones but not
  // ½ or 三. Upper and lower case need at least one letter that has case and ignore the rest, so A中
  // is upper case while 123 and 中文 are not. U+200B (8203) has no width but is not white space.
  const ScriptCase cases[] = {
      {"digits", "打印(文本.是数字(\"123\"), 文本.是数字(\"１２\"), 文本.是数字(\"²\"), 文本.是数字(12))\n", "真 真 真 真\n"},
      {"not digits", "打印(文本.是数字(\"\"), 文本.是数字(\"½\"), 文本.是数字(\"-1\"), 文本.是数字(\"三\"), 文本.是数字(1.5))\n",
       "假 假 假 假 假\n"},
      {"letters", "打印(文本.是字母(\"abc中文é\"), 文本.是字母(\"ab1\"), 文本.是字母(\"\"), 文本.是字母(\"a b\"))\n",
       "真 假 假 假\n"},
      {"white space", "打印(文本.是空白(\" \\t\\n\"), 文本.是空白(字符(31)), 文本.是空白(字符(12288)))\n", "真 真 真\n"},
      {"not white space", "打印(文本.是空白(\" a\"), 文本.是空白(\"\"), 文本.是空白(字符(8203)))\n", "假 假 假\n"},
      {"upper case", "打印(文本.是大写(\"ABC 123\"), 文本.是大写(\"A中\"), 文本.是大写(\"123\"), 文本.是大写(\"中文\"), 文本.是大写(\"ABc\"))\n",
       "真 真 假 假 假\n"},
      {"lower case", "打印(文本.是小写(\"abc1\"), 文本.是小写(\"ß\"), 文本.是小写(\"aBc\"), 文本.是小写(\"\"))\n", "真 真 假 假\n"},
      {"no argument", "文本.是数字()\n", "错误 类型错误：函数「是数字」需要 1 个参数，但传了 0 个"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextModule, CaseAffixesAndPieces) {
  // Capitalizing turns ß into SS and lowers the rest, with a plain σ even at the end of a word. A
  // prefix is removed once: aaab loses one a. Splitting into three uses the first separator and
  // treats an empty one as not found. A final line end adds no empty line, and U+001F does not
  // break a line. 填充 puts the odd character after the text, *ab**, where 居中 gives **ab* for the
  // same width.
  const ScriptCase cases[] = {
      {"capitalize", "打印(文本.首字母大写(\"hELLO wORLD\"), 文本.首字母大写(\"123abc\"), 文本.首字母大写(\"ßa\"))\n",
       "Hello world 123abc SSa\n"},
      {"capitalize: no final sigma", "打印(文本.首字母大写(\"ΑΣ\"), [文本.首字母大写(\"\")])\n", "Ασ ['']\n"},
      {"prefix", "打印(文本.去前缀(\"aaab\", \"a\"), 文本.去前缀(\"abc\", \"\"), 文本.去前缀(\"abc\", \"x\"))\n", "aab abc abc\n"},
      {"suffix", "打印(文本.去后缀(\"abc.tvk\", \".tvk\"), 文本.去后缀(12300, 0), 文本.去后缀(\"abc\", \"abcd\"))\n",
       "abc 1230 abc\n"},
      {"partition", "打印(文本.切成三段(\"a=b=c\", \"=\"), 文本.切成三段(\"a=\", \"=\"))\n", "['a', '=', 'b=c'] ['a', '=', '']\n"},
      {"partition without the separator", "打印(文本.切成三段(\"abc\", \"\"), 文本.切成三段(\"abc\", \"x\"))\n",
       "['abc', '', ''] ['abc', '', '']\n"},
      {"lines", "打印(文本.按行拆分(\"a\\n\"), 文本.按行拆分(\"\\n\\n\"), 文本.按行拆分(\"\"), 文本.按行拆分(\"a\\n\\nb\"))\n",
       "['a'] ['', ''] [] ['a', '', 'b']\n"},
      {"lines: CR, CR LF and the Unicode breaks",
       "打印(文本.按行拆分(\"a\\r\\nb\\rc\"), 文本.按行拆分(\"a\" + 字符(8232) + \"b\"), 长度(文本.按行拆分(\"a\" + 字符(31) + \"b\")))\n",
       "['a', 'b', 'c'] ['a', 'b'] 1\n"},
      {"fill: the odd one after", "打印(文本.填充(\"ab\", 5, \"*\"), [文本.填充(\"ab\", 5)], 文本.填充(文本=\"ab\", 宽度=4, 填充字符=\"-\"))\n",
       "*ab** [' ab  '] -ab-\n"},
      {"fill: two characters", "文本.填充(\"ab\", 5, \"**\")\n", "错误 类型错误：「填充」的填充字符要传一个字符"},
      {"fill: empty, nothing to pad", "文本.填充(\"abcdef\", 2, \"\")\n", "错误 类型错误：「填充」的填充字符要传一个字符"},
      {"fill: an absurd width", "文本.填充(\"ab\", 10 ** 10)\n",
       "错误 值错误：「填充」的宽度 10000000000 太大了，结果会超出 2 GB 的上限"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextModule, Truncate) {
  // The width includes the ellipsis: 你好世界 in 3 keeps two characters and adds one. If the ellipsis
  // alone is too wide it is cut as well, so ... in 2 becomes two dots. A text that fits exactly
  // gets none. The check for negatives reports the width as passed, -1.5 and not -1.
  const ScriptCase cases[] = {
      {"cut with the ellipsis", "打印(文本.截断(\"你好世界\", 3), 文本.截断(\"abcdef\", 5, \"...\"))\n", "你好… ab...\n"},
      {"only the ellipsis fits", "打印(文本.截断(\"abcdef\", 1), 文本.截断(\"abcdef\", 2, \"...\"), [文本.截断(\"abcdef\", 0)])\n",
       "… .. ['']\n"},
      {"fits exactly", "打印(文本.截断(\"abc\", 3), 文本.截断(\"abcdef\", 4, \"\"), 文本.截断(\"abc\", 10 ** 30))\n",
       "abc abcd abc\n"},
      {"a negative width", "文本.截断(\"abc\", -1)\n", "错误 类型错误：「截断」的宽度不能是负数，得到了 -1"},
      {"a negative width as passed", "文本.截断(\"abc\", -1.5)\n", "错误 类型错误：「截断」的宽度不能是负数，得到了 -1.5"},
  };
  expect_outputs(cases, "导入 文本\n");
}

// ---- Python as the reference ----------------------------------------------------

std::string utf8_of(char32_t c) { return utf8::encode(c); }

TEST(TextModuleReference, PaddingAgreesWithPython) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  // The signs matter to zero padding, both leading and, as in x-1, in the middle. The Chinese
  // texts show whether widths count characters or bytes.
  const char* const texts[] = {"", "a", "ab", "abc", "你好", "-7", "+5", "-", "+", "x-1", "中a", "-ab"};
  const char* const fills[] = {" ", "*", "中"};
  // An empty fill marks a 补零 case, which takes no fill argument.
  struct Case {
    std::string fn, text, fill;
    int width;
  };
  std::vector<Case> cases;
  // Twelve texts, twelve widths from -2 to 9 and ten calls for each pair make 1440 cases. Negative
  // widths and widths shorter than the text must leave it unchanged.
  for (const char* text : texts)
    for (int width = -2; width <= 9; ++width) {
      for (const char* fill : fills)
        for (const char* fn : {"居中", "左对齐", "右对齐"}) cases.push_back({fn, text, fill, width});
      cases.push_back({"补零", text, "", width});
    }
  std::vector<std::string> lines;
  // Texts travel as hex, so neither their bytes nor the terminal encoding can disturb the
  // tab-separated lines. An empty text is an empty field, which Python keeps because it splits at
  // each tab and not at runs of white space.
  for (const Case& c : cases)
    lines.push_back(c.fn == "补零" ? "zfill\t" + to_hex(c.text) + "\t" + std::to_string(c.width)
                                   : std::string(c.fn == "居中" ? "center" : c.fn == "左对齐" ? "ljust" : "rjust") +
                                         "\t" + to_hex(c.text) + "\t" + std::to_string(c.width) + "\t" + to_hex(c.fill));
  const std::vector<std::string> expected = python_answers(R"(import sys
for line in sys.stdin:
    w = line.rstrip('\n').split('\t')
    s, width = bytes.fromhex(w[1]).decode(), int(w[2])
    r = s.zfill(width) if w[0] == 'zfill' else getattr(s, w[0])(width, bytes.fromhex(w[3]).decode())
    print(r.encode().hex())
)",
                                                           lines);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<Value> args = {T(c.text), I(c.width)};
    // The fill is left out for 补零, which would refuse a third argument.
    if (!c.fill.empty()) args.push_back(T(c.fill));
    EXPECT_EQ(to_hex(call_shown("文本", c.fn, args)), expected[i]) << c.fn << " " << c.text << " " << c.width << " " << c.fill;
  }
}

TEST(TextModuleReference, LinesAgreeWithPythonSplitlines) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  // Beside the breaks, characters whose bytes begin as theirs do (U+0084, U+2027, U+202A, U+00C2).
  const char32_t alphabet[] = {'a',  'b',    0x4E2D, '\n',   '\r',   0x0B,   0x0C, 0x1C, 0x1D, 0x1E,
                               0x1F, 0x85,   0x2028, 0x2029, ' ',    0x84,   0x2027, 0x202A, 0xC2, 0xE9};
  // A fixed seed gives the same texts on each run, so a failure can be repeated. Taking remainders
  // of the raw numbers keeps this true across standard libraries, whose distributions may differ.
  std::mt19937 gen(20);
  // Chosen by hand for the pairing of CR and LF: \r\r\n\n is a lone CR, one CR LF and a lone LF,
  // so it gives three empty lines and not four.
  std::vector<std::string> texts = {"", "\n", "\r\n", "\r\r\n\n", "a\r", "a\n\nb"};
  for (int i = 0; i < 400; ++i) {
    std::string s;
    // Lengths run from 0 to 8 characters.
    const int n = static_cast<int>(gen() % 9);
    for (int k = 0; k < n; ++k) s += utf8_of(alphabet[gen() % std::size(alphabet)]);
    texts.push_back(s);
  }
  std::vector<std::string> lines;
  for (const std::string& s : texts) lines.push_back(to_hex(s));
  // An empty line is printed as "-", which hex cannot contain. This tells a text without lines, an
  // empty answer, from a text with one empty line, "-".
  const std::vector<std::string> expected = python_answers(R"(import sys
for line in sys.stdin:
    s = bytes.fromhex(line.strip()).decode()
    print(' '.join(x.encode().hex() or '-' for x in s.splitlines()))
)",
                                                           lines);
  for (size_t i = 0; i < texts.size(); ++i) {
    RunResult r = call_stdlib("文本", "按行拆分", {T(texts[i])});
    ASSERT_TRUE(r.ok());
    std::string got;
    for (const Value& line : r.value().as_list().items) {
      if (!got.empty()) got += ' ';
      // Builds the same form as the Python side: hex for a line, "-" for an empty one, single
      // blanks between.
      got += line.as_text().empty() ? "-" : to_hex(line.as_text());
    }
    EXPECT_EQ(got, expected[i]) << to_hex(texts[i]);
  }
}

// Every code point: 是空白 of it alone against str.isspace (surrogates,
// which no text can hold, aside).
TEST(TextModuleReference, WhiteSpaceAgreesWithPythonIsspace) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  // The answer is a single line with the decimal numbers of all white space characters. The input
  // line carries no question; the script reads it and drops it.
  const std::vector<std::string> expected = python_answers(R"(import sys
sys.stdin.read()
print(' '.join(str(c) for c in range(0x110000) if chr(c).isspace()))
)",
                                                           {"all"});
  std::string got;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form. Python does not count them as white space either, so leaving
    // them out keeps the two lists comparable.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    RunResult r = call_stdlib("文本", "是空白", {T(utf8_of(c))});
    ASSERT_TRUE(r.ok());
    if (!r.value().as_bool()) continue;
    if (!got.empty()) got += ' ';
    got += std::to_string(static_cast<uint32_t>(c));
  }
  // Both lists are in ascending order, so comparing them as one string finds characters missing on
  // either side.
  EXPECT_EQ(got, expected[0]);
}

}  // namespace
}  // namespace tovik::test
