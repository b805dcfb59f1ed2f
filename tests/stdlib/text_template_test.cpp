// 文本.格式化: fields and their arguments, format texts, grouping and
// rounding, the bounded widths and precisions, and a table compared with
// Python's format() over the part of the mini-language the two share.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "python_reference.h"
#include "runtime/test_values.h"
#include "script_run.h"
#include "stdlib/stdlib_calls.h"
#include "stdlib/text_template.h"

namespace tovik::test {
namespace {

using testing::Big;
using testing::call_shown;
using testing::F;
using testing::I;
using testing::T;

TEST(TextTemplate, FieldsAndArguments) {
  const ScriptCase cases[] = {
      {"automatic fields", "打印(文本.格式化(\"{}今年{}岁\", \"小明\", 12))\n", "小明今年12岁\n"},
      {"indexes", "打印(文本.格式化(\"{1}{0}\", \"a\", \"b\"), 文本.格式化(\"{}{}{0}\", \"a\", \"b\"))\n", "ba aba\n"},
      {"literal braces", "打印(文本.格式化(\"{{}}\", 1), 文本.格式化(\"a}b\"), 文本.格式化(\"{a\"), 文本.格式化(\"x{\"))\n",
       "{} a}b {a x{\n"},
      {"fields without a value write their content",
       "打印([文本.格式化(\"{}\")], 文本.格式化(\"{0}\"), 文本.格式化(\"{名字}\", 1), 文本.格式化(\"[{:>5}]\"))\n",
       "[''] 0 名字 [:>5]\n"},
      {"index forms", "打印(文本.格式化(\"{ 0 }{+0}{-0}{ }\", \"a\"))\n", "aa-0 \n"},
      {"an index beyond 64 bits", "打印(文本.格式化(\"{99999999999999999999}\", 1))\n", "99999999999999999999\n"},
      {"nested braces make an unusable name", "打印(文本.格式化(\"{0{1}}\", \"a\", \"b\"))\n", "0{1}\n"},
      {"surplus values are ignored", "打印(文本.格式化(\"{}\", 1, 2))\n", "1\n"},
      {"空 and 布尔 as their texts", "打印(文本.格式化(\"{}{}{}\", 空, 真, 假))\n", "空真假\n"},
      {"the template by display text", "打印(文本.格式化(12))\n", "12\n"},
      {"values by display text", "打印(文本.格式化(\"{} {} {}\", [1, \"a\"], 2.0, 精确(\"1.50\")))\n", "[1, 'a'] 2.0 1.50\n"},
      {"by keyword", "打印(文本.格式化(模板=\"{}\"))\n", "\n"},
      {"no arguments", "文本.格式化()\n",
       "错误 类型错误：函数「格式化」需要 1 到 18446744073709551615 个参数，但传了 0 个"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextTemplate, AlignmentWidthAndSign) {
  const ScriptCase cases[] = {
      {"align", "打印([文本.格式化(\"{:>6}\", \"ab\"), 文本.格式化(\"{:<6}\", \"ab\"), 文本.格式化(\"{:^5}\", \"ab\")])\n",
       "['    ab', 'ab    ', ' ab  ']\n"},
      {"fill", "打印(文本.格式化(\"{:*^6}\", \"ab\"), 文本.格式化(\"{:中>4}\", \"ab\"), 文本.格式化(\"{:<<4}\", 1))\n",
       "**ab** 中中ab 1<<<\n"},
      {"right-aligned by default", "打印([文本.格式化(\"{:5}\", \"ab\"), 文本.格式化(\"{:10}\", 3.5)])\n",
       "['   ab', '       3.5']\n"},
      {"widths count characters", "打印([文本.格式化(\"{:4}\", \"你好\")])\n", "['  你好']\n"},
      {"zero flag", "打印(文本.格式化(\"{:05}\", -42), 文本.格式化(\"{:05}\", \"ab\"), 文本.格式化(\"{:<05}\", \"ab\"))\n",
       "-0042 000ab ab000\n"},
      {"= puts the fill after the sign", "打印(文本.格式化(\"{:*=7}\", -42), 文本.格式化(\"{:*=7}\", \"ab\"))\n",
       "-****42 *****ab\n"},
      {"plus", "打印(文本.格式化(\"{:+}\", 5), 文本.格式化(\"{:+}\", -5), 文本.格式化(\"{:+}\", \"abc\"), 文本.格式化(\"{:+.1f}\", 0.0))\n",
       "+5 -5 +abc +0.0\n"},
      {"a blank or - as the sign changes nothing", "打印(文本.格式化(\"[{: }][{:-}][{:#}]\", 5, 5, 5))\n", "[5][5][5]\n"},
      {"a width closes the format text", "打印(文本.格式化(\"{:3d}\", 7.9), 文本.格式化(\"[{:3}]\", \"d\"))\n", "  7 [  d]\n"},
  };
  expect_outputs(cases, "导入 文本\n");
}

TEST(TextTemplate, TypesPrecisionAndGrouping) {
  const ScriptCase cases[] = {
      {"fixed", "打印(文本.格式化(\"{:.2f} {:.0f} {:.0f} {:.2f} {:.2f}\", 3.14159, 2.5, 3.5, 1, 2.675))\n",
       "3.14 2 4 1.00 2.67\n"},
      {"fixed of what is not a number", "打印(文本.格式化(\"{:.2f} {:.2f} {:f}\", 真, \"3.5\", 精确(\"1.5\")))\n",
       "NaN NaN NaN\n"},
      {"a negative zero keeps its sign", "打印(文本.格式化(\"{:.2f} {:.1%}\", -0.0, -0.0))\n", "-0.00 -0.0%\n"},
      {"non-finite", "打印(文本.格式化(\"{:f} {:.2e} {:E} {:%} {:F}\", 1e999, -1e999, 0.0 * 1e999, 1e999, -1e999))\n",
       "inf -inf NAN inf% -inf\n"},
      {"integers", "打印(文本.格式化(\"{:d} {:d} {:d} {:d}\", 3.99, -3.99, \"x\", 1e999))\n",
       "3 -3 0 170141183460469231731687303715884105727\n"},
      {"integers are written exactly", "打印(文本.格式化(\"{:d} {:,d}\", 2 ** 100 + 1, 9007199254740993))\n",
       "1267650600228229401496703205377 9,007,199,254,740,993\n"},
      {"exponent", "打印(文本.格式化(\"{:e} {:E} {:.2e} {:.1e} {:e} {:.0e}\", 1234.5, 0.5, 1234.5, 0.00012, 0, 1e5))\n",
       "1.234500e3 5.000000E-1 1.23e3 1.2e-4 0.000000e0 1e5\n"},
      {"percent", "打印(文本.格式化(\"{:%} {:.1%} {:.0%}\", 0.5, 0.123, 2))\n", "50.000000% 12.3% 200%\n"},
      {"the precision cuts display texts", "打印(文本.格式化(\"{:.3} {:.3} {:.0}|{:.9}\", \"你好世界\", 3.14159, \"abc\", \"ab\"))\n",
       "你好世 3.1 |ab\n"},
      {"a point without digits", "打印(文本.格式化(\"{:.f}\", 2.5))\n", "2\n"},
      {"grouping",
       "打印(文本.格式化(\"{:,} {:,.2f} {:,} {:,d} {:,}\", 1234567, 1234567.891, -1234, 1e20, \"12345\"))\n",
       "1,234,567 1,234,567.89 -1,234 100,000,000,000,000,000,000 12,345\n"},
      {"grouping leaves what is not digits", "打印(文本.格式化(\"{:,} {:,.0e} {:,f} {:,} {:,.0%}\", \"abc\", 1e5, 0.0 * 1e999, 123, 1234))\n",
       "abc 1e5 NaN 123 123400%\n"},
      {"unknown types show the display text", "打印(文本.格式化(\"{:x} {:.2s} {:>4g}\", 255, \"abc\", 1.5))\n", "255 ab  1.5\n"},
      {"characters after the type are ignored", "打印(文本.格式化(\"{:.1fxyz}\", 2.25))\n", "2.2\n"},
  };
  expect_outputs(cases, "导入 文本\n");
}

// Widths and precisions are bounded so that a template cannot exhaust
// memory; a long precision that only cuts a text needs no bound.
TEST(TextTemplate, AbsurdWidthsAndPrecisionsAreRefused) {
  const ScriptCase cases[] = {
      {"precision", "文本.格式化(\"{:.100000f}\", 1.5)\n", "错误 值错误：格式说明「.100000f」的精度 100000 太大了，数字最多保留 65535 位"},
      {"precision of e", "文本.格式化(\"{:.99999999999999999999999e}\", 1.5)\n",
       "错误 值错误：格式说明「.99999999999999999999999e」的精度 99999999999999999999999 太大了，数字最多保留 65535 位"},
      {"width", "文本.格式化(\"{:3000000000}\", 1)\n", "错误 值错误：格式说明「3000000000」的宽度 3000000000 太大了，结果会超出 2 GB 的上限"},
      {"width beyond 64 bits", "文本.格式化(\"{:*<99999999999999999999999}\", 1)\n",
       "错误 值错误：格式说明「*<99999999999999999999999」的宽度 99999999999999999999999 太大了，结果会超出 2 GB 的上限"},
      {"the error can be caught", "尝试:\n    文本.格式化(\"{:.70000%}\", 1)\n捕获 值错误 为 e:\n    打印(\"拒绝\")\n", "拒绝\n"},
      {"the largest precision is accepted", "打印(长度(文本.格式化(\"{:.65535f}\", 0.5)))\n", "65537\n"},
      {"a huge precision that only cuts", "打印(文本.格式化(\"{:.99999999999999999999}\", \"ab\"), 文本.格式化(\"{:.99999999999d}\", 7))\n",
       "ab 7\n"},
  };
  expect_outputs(cases, "导入 文本\n");
}

// Each field is within bounds, but a field repeated often enough is not:
// the whole result has the same bound (lowered here so the test is cheap).
TEST(TextTemplate, TheWholeResultIsBounded) {
  const Value args[] = {testing::T("abcd")};
  struct Case {
    const char* tmpl;
    size_t limit;
    bool fits;
  };
  const Case cases[] = {
      {"{0}{0}{0}", 12, true},  {"{0}{0}{0}", 11, false}, {"{0:>6}{0:>6}", 12, true},
      {"{0:>6}{0:>6}", 11, false}, {"{0:.2f}{0:.2f}{0:.2f}{0:.2f}", 11, false}, {"{abc}{def}", 5, false},
  };
  for (const Case& c : cases) {
    Result<std::string> out = format_template(c.tmpl, args, c.limit);
    EXPECT_EQ(out.ok(), c.fits) << c.tmpl << " within " << c.limit;
    if (!out.ok()) {
      EXPECT_EQ(out.error().message, "「格式化」的结果太大了，超出了 2 GB 的上限");
    }
  }
}

// A result that would pass the bound is refused before any of it is built:
// in a process with 256 MB of address space, fields that fit one by one but
// not together (a 2 GB field and one more, three of 1 GB, a 1.5 GB field
// against a bound of 100 bytes) are refused, not attempted.
TEST(TextTemplate, AResultPastTheBoundIsNeverBuilt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
#endif
  const Value args[] = {testing::T("abcd"), testing::I(12345)};
  struct Case {
    const char* tmpl;
    size_t limit;
  };
  const Case cases[] = {
      {"{0}{0:>1500000000}", 100},
      {"{:2147483648<}{:020,d}", kMaxTextResultBytes},
      {"{0:1000000000}{0:^1000000000}{0:<1000000000}", kMaxTextResultBytes},
      {"{0:x<2147483640}{1:d}{1:d}", kMaxTextResultBytes},
  };
  for (const Case& c : cases) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit limit{size_t{256} << 20, size_t{256} << 20};
      setrlimit(RLIMIT_AS, &limit);
      try {
        Result<std::string> out = format_template(c.tmpl, args, c.limit);
        _exit(!out.ok() && out.error().message == "「格式化」的结果太大了，超出了 2 GB 的上限" ? 0 : 1);
      } catch (...) {
        _exit(2);
      }
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << c.tmpl;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << c.tmpl;
  }
}

TEST(TextTemplate, ManyUnclosedBracesStayLinear) {
  std::string tmpl;
  for (int i = 0; i < 200000; ++i) tmpl += "{a";
  Result<std::string> out = format_template(tmpl, {});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), tmpl);
}

// ---- Python's format() as the reference -----------------------------------------

// Shared ground: numbers with fill and alignment, "+", the zero flag, widths,
// "," and the types f, % and d (d on integers) and none (on integers).
// Left out because the two differ on purpose: the exponent form (1.2e3 here,
// 1.2e+03 there), non-finite numbers (NaN and F as f here), a blank sign,
// "," together with the zero flag (Python groups the zeros too) or with
// ".0%" (123400% has no point, so here it is not grouped), floats
// without a type (the display text here), texts without an alignment (right
// here, left there), and d on floats (an error there).
TEST(TextTemplateReference, NumbersAgreeWithPythonFormat) {
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  const Value ints[] = {I(0), I(7), I(-42), I(1234567), I(-1000), Big(static_cast<i128>(1) << 70), I(999)};
  const Value floats[] = {F(0.0),   F(-0.0),    F(2.5),       F(3.5),  F(-1.5),    F(2.675),    F(0.125),
                          F(1234567.891), F(-0.0049), F(1e16), F(0.1), F(123.456), F(-99.995), F(1e-7)};
  const char* const aligns[] = {"", "<", ">", "^", "=", "*<", "*^", "*=", "0>", "中>"};
  const char* const signs[] = {"", "+", "-"};
  const char* const widths[] = {"", "1", "9", "14"};
  struct Case {
    std::string format;
    Value value;
  };
  std::vector<Case> cases;
  for (const char* align : aligns)
    for (const char* sign : signs)
      for (const char* zero : {"", "0"})
        for (const char* width : widths)
          for (const char* comma : {"", ","}) {
            if (*zero && *comma) continue;
            const std::string head = std::string(align) + sign + zero + width + comma;
            for (const char* tail : {"f", ".0f", ".2f", ".6f", "%", ".0%", ".3%"}) {
              if (*comma && std::string_view(tail) == ".0%") continue;
              for (const Value& v : floats) cases.push_back({head + tail, v});
              for (const Value& v : ints) cases.push_back({head + tail, v});
            }
            for (const char* tail : {"d", ""})
              for (const Value& v : ints) cases.push_back({head + tail, v});
          }
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    // i and the digits, or f and the hex form (g++ 12 warns falsely on "i" + text).
    std::string number = c.value.is_int() ? value_to_display_string(c.value) : python_float_hex(c.value.as_float());
    number.insert(number.begin(), c.value.is_int() ? 'i' : 'f');
    lines.push_back(to_hex(c.format) + "\t" + number);
  }
  const std::vector<std::string> expected = python_answers(R"(import sys
for line in sys.stdin:
    fmt, number = line.rstrip('\n').split('\t')
    x = int(number[1:]) if number[0] == 'i' else float.fromhex(number[1:])
    print(format(x, bytes.fromhex(fmt).decode()).encode().hex())
)",
                                                           lines);
  size_t failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const std::string got = call_shown("文本", "格式化", {T("{:" + cases[i].format + "}"), cases[i].value});
    if (to_hex(got) != expected[i]) {
      ++failures;
      ADD_FAILURE() << "format " << cases[i].format << " of " << value_to_display_string(cases[i].value) << ": got " << got;
    }
  }
}

}  // namespace
}  // namespace tovik::test
