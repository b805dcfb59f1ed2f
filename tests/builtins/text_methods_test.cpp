// Text and exact-decimal methods: tables of (receiver, method, arguments,
// outcome), the outcome in repr form or as "kind: message".
#include <gtest/gtest.h>

#include <cmath>

#include "method_calls.h"

namespace tovik::testing {
namespace {

// Because expected is in repr form, a text result carries quotes, so the text '12' and the number
// 12 cannot be confused.
struct Case {
  Value receiver;
  std::string_view method;
  std::vector<Value> args;
  std::string expected;
};

// Uses EXPECT, so one wrong row does not hide those after it. The failure note names the receiver
// and method but not the arguments.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(c.method, c.receiver, c.args), c.expected)
        << value_to_repr_string(c.receiver) << "." << c.method;
  }
}

TEST(TextMethods, SplitAndReplace) {
  // Without a separator the text is cut at each character boundary, both ends included, so three
  // characters give five pieces and empty text gives two. Replacing empty text inserts at the same
  // boundaries. Matches are taken from the left without overlap: cutting aaa at aa leaves '' and
  // 'a'. Arguments that are not text are used as their display text, so 2.0 goes in as 2.0, not 2.
  run_cases({
      {T("abc"), "拆分", {}, "['', 'a', 'b', 'c', '']"},
      {T(""), "拆分", {}, "['', '']"},
      {T("中文"), "拆分", {}, "['', '中', '文', '']"},
      {T("a,b,,c"), "拆分", {T(",")}, "['a', 'b', '', 'c']"},
      {T(""), "拆分", {T(",")}, "['']"},
      {T("abc"), "拆分", {T("z")}, "['abc']"},
      {T(",a,"), "拆分", {T(",")}, "['', 'a', '']"},
      {T("a1b"), "拆分", {I(1)}, "['a', 'b']"},
      {T("a真b"), "拆分", {B(true)}, "['a', 'b']"},
      {T("aaa"), "拆分", {T("aa")}, "['', 'a']"},
      {T("aaa"), "替换", {T("aa"), T("b")}, "'ba'"},
      {T("ab"), "替换", {T(""), T("-")}, "'-a-b-'"},
      {T(""), "替换", {T(""), T("-")}, "'-'"},
      {T("中文"), "替换", {T(""), T("|")}, "'|中|文|'"},
      {T("x1y1"), "替换", {I(1), F(2.0)}, "'x2.0y2.0'"},
      {T("abc"), "替换", {T("z"), T("y")}, "'abc'"},
  });
}

TEST(TextMethods, FindCountsCharacters) {
  // The position counts characters: a is at 2 after two Chinese characters, though its UTF-8 byte
  // offset is 6. Unlike 拆分 and 包含, this method refuses an argument that is not text.
  run_cases({
      {T("中文abc"), "查找", {T("a")}, "2"},
      {T("abc"), "查找", {T("")}, "0"},
      {T("abc"), "查找", {T("z")}, "-1"},
      {T("abcabc"), "查找", {T("c")}, "2"},
      {T("abc"), "查找", {I(1)}, "类型错误: 「查找」需要文本参数，得到了「整数」"},
  });
}

TEST(TextMethods, ContainsAndAffixesCompareDisplayText) {
  // Arguments are compared by display text, so 1 matches within 12 and the null value matches the
  // ending 空. An affix longer than the receiver is simply 假.
  run_cases({
      {T("12"), "包含", {I(1)}, "真"},
      {T("abc"), "包含", {T("")}, "真"},
      {T("ab"), "包含", {T("abc")}, "假"},
      {T("abc"), "开头是", {T("")}, "真"},
      {T("abc"), "开头是", {T("ab")}, "真"},
      {T("ab"), "结尾是", {T("abc")}, "假"},
      {T("x空"), "结尾是", {N()}, "真"},
      {T("中文"), "结尾是", {T("文")}, "真"},
  });
}

TEST(TextMethods, FullCaseMappingAndWhiteSpace) {
  // Case mapping may change the length: ß becomes SS, and İ becomes i with a combining dot. A
  // sigma at the end of a word becomes ς, so letters cannot be mapped one at a time without
  // context. Trimming removes U+3000 and U+0085 but keeps the zero-width space U+200B, which
  // Unicode does not count as white space.
  run_cases({
      {T("Straße"), "大写", {}, "'STRASSE'"},
      {T("ǆ"), "大写", {}, "'Ǆ'"},
      {T("ΣΑΣ"), "小写", {}, "'σας'"},
      {T("İ"), "小写", {}, "'i̇'"},
      {T("MiXeD 中"), "小写", {}, "'mixed 中'"},
      {T("\u3000 a b\t\n\u0085"), "去空白", {}, "'a b'"},
      {T("\u200Ba"), "去空白", {}, "'\u200Ba'"},
      {T("   "), "去空白", {}, "''"},
  });
}

TEST(TextMethods, ToInt) {
  // Stricter than native_arg_to_i128, since surrounding space is refused here. Both 128-bit limits
  // are accepted, and one past the upper limit is an error.
  run_cases({
      {T("+12"), "转整数", {}, "12"},
      {T("-0"), "转整数", {}, "0"},
      {T("007"), "转整数", {}, "7"},
      {T("170141183460469231731687303715884105727"), "转整数", {}, "170141183460469231731687303715884105727"},
      {T("-170141183460469231731687303715884105728"), "转整数", {}, "-170141183460469231731687303715884105728"},
      {T("170141183460469231731687303715884105728"), "转整数", {},
       "值错误: 「170141183460469231731687303715884105728」不能转成整数"},
      {T(" 12"), "转整数", {}, "值错误: 「 12」不能转成整数"},
      {T("1_000"), "转整数", {}, "值错误: 「1_000」不能转成整数"},
      {T(""), "转整数", {}, "值错误: 「」不能转成整数"},
      {T("-"), "转整数", {}, "值错误: 「-」不能转成整数"},
      {T("1.0"), "转整数", {}, "值错误: 「1.0」不能转成整数"},
      {T("１２"), "转整数", {}, "值错误: 「１２」不能转成整数"},
  });
}

TEST(TextMethods, ToFloat) {
  // Overflow gives inf and underflow gives a signed zero; neither is an error. The sign of NaN is
  // dropped. Unlike the message of 转整数, the one here does not quote the text.
  run_cases({
      {T("1e3"), "转小数", {}, "1000.0"},
      {T("+.5"), "转小数", {}, "0.5"},
      {T("5."), "转小数", {}, "5.0"},
      {T("-INF"), "转小数", {}, "-inf"},
      {T("Infinity"), "转小数", {}, "inf"},
      {T("nan"), "转小数", {}, "NaN"},
      {T("-NaN"), "转小数", {}, "NaN"},
      {T("1e999"), "转小数", {}, "inf"},
      {T("-1e-999"), "转小数", {}, "-0.0"},
      {T("0.1"), "转小数", {}, "0.1"},
      {T(" 1.5"), "转小数", {}, "值错误: 不能转成小数"},
      {T("."), "转小数", {}, "值错误: 不能转成小数"},
      {T("1e"), "转小数", {}, "值错误: 不能转成小数"},
      {T("infx"), "转小数", {}, "值错误: 不能转成小数"},
      {T("0x10"), "转小数", {}, "值错误: 不能转成小数"},
      {T(""), "转小数", {}, "值错误: 不能转成小数"},
  });
}

TEST(DecimalMethods, RoundHalvesAwayFromZero) {
  // The count defaults to 2 places, and a negative count rounds left of the point: 1250 at -2 is
  // 12.5 hundreds, which becomes 13, so 1300. A result of zero loses its sign. 真 is not accepted
  // as 1.
  run_cases({
      {Dec("2.5"), "舍入", {I(0)}, "3"},
      {Dec("-2.5"), "舍入", {I(0)}, "-3"},
      {Dec("2.45"), "舍入", {I(1)}, "2.5"},
      {Dec("1.005"), "舍入", {}, "1.01"},
      {Dec("5"), "舍入", {I(2)}, "5.00"},
      {Dec("0"), "舍入", {}, "0.00"},
      {Dec("-0.001"), "舍入", {}, "0.00"},
      {Dec("1250"), "舍入", {I(-2)}, "1300"},
      {Dec("1249"), "舍入", {I(-2)}, "1200"},
      {Dec("49"), "舍入", {I(-2)}, "0"},
      {Dec("1E+5"), "舍入", {I(0)}, "100000"},
      {Dec("1"), "舍入", {B(true)}, "类型错误: 「舍入」的位数要是整数"},
      {Dec("1"), "舍入", {F(2.0)}, "类型错误: 「舍入」的位数要是整数"},
  });
}

// 2000000000 fits in 32 bits, so that row tests the size of the result, while the other two test
// the width of the count.
TEST(DecimalMethods, RoundRefusesCountsItCannotHonour) {
  // The count is not cut to its low 32 bits (4294967298 would round to 2
  // places), and a count whose digits would exhaust memory is refused.
  run_cases({
      {Dec("1.234"), "舍入", {I(4294967298)}, "值错误: 「舍入」的位数「4294967298」超出了能处理的范围"},
      {Dec("1.234"), "舍入", {Big(pow2(100))},
       "值错误: 「舍入」的位数「1267650600228229401496703205376」超出了能处理的范围"},
      {Dec("1.234"), "舍入", {I(2000000000)}, "值错误: 「舍入」的位数「2000000000」超出了能处理的范围"},
  });
  // Rounding far to the left needs no digits at all.
  EXPECT_EQ(outcome_of("舍入", Dec("1.234"), {I(-2000000000)}), "0");
}

TEST(DecimalMethods, AbsAndText) {
  // Trailing zeros survive both methods, so 1.50 does not shrink to 1.5.
  run_cases({
      {Dec("-1.50"), "绝对值", {}, "1.50"},
      {Dec("2"), "绝对值", {}, "2"},
      {Dec("-1.50"), "转文本", {}, "'-1.50'"},
      {Dec("1E-7"), "转文本", {}, "'1E-7'"},
  });
}

}  // namespace
}  // namespace tovik::testing
