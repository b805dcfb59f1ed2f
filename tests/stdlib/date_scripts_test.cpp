// The 日期 and 时间 modules as scripts meet them: reading, counting and
// formatting dates, the checked day arithmetic, the clocks and sleeping.
// Results that depend on the clock are checked by their shape, or against a
// reading the test takes itself before and after the run.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "host_env.h"
#include "script_run.h"
#include "support/process/process_state.h"

namespace tovik::test {
namespace {

// Checks dates, clocks and sleeping by running scripts and comparing their output. Rows with fixed
// answers sit in ScriptCase tables that expect_outputs runs with these imports in front. Tests
// that read the clock use run_source instead, take the output apart with a regular expression and
// hold each value between readings made before and after the run. The local zone comes from the TZ
// environment variable, which belongs to the whole process, so tests that depend on it set it
// through ScopedEnv before anything reads the time.
constexpr const char* kImports = "导入 日期\n导入 时间\n";

using testing::ScopedEnv;
using testing::shell_output;

// The wall clock's whole seconds, read as the modules read them (time()
// may lag the real-time clock by a tick).
std::time_t wall_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Drops the fraction, so 12.9 gives 12. That keeps a reading valid as a lower bound, but an
  // upper bound for a fractional time needs a second added.
  return ts.tv_sec;
}

// The local date-time now as the modules write it, read through the C
// library in the zone TZ names.
std::string local_now_text() {
  const std::time_t now = wall_seconds();
  std::tm tm{};
  {
    // tzset loads TZ into the C library's shared zone data and localtime_r converts with it, so
    // one hold of the lock covers both. Without tzset, localtime_r need not notice a changed TZ.
    // The result lives in a local, so formatting can happen after the lock is released.
    const auto lock = lock_process_state();
    ::tzset();
    ::localtime_r(&now, &tm);
  }
  char buf[32];
  // A four-digit year gives 19 characters and the NUL, which fits the buffer. Fixed widths also
  // make string order the same as time order, which the clock test uses.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// ---- reading date arguments -------------------------------------------------------

TEST(DateScripts, ReadsDateTextsAndRefusesOthers) {
  // The year needs four ASCII digits, month and day one or two, and both separators must be the
  // same: '2026-9-01' passes while ' 2026/09-01' and '2026-009-01' do not. Blanks around a date
  // are ignored, yet a refusal quotes them. Leap years follow the Gregorian rule, so 2000-02-29
  // exists and 1900-02-29 does not. The integer 20260901 is refused with the same message as a bad
  // text.
  const ScriptCase cases[] = {
      {"the accepted spellings",
       "遍历 t 在 ['2026-09-01', ' 2026-09-01 ', '2026/9/1', '2026-9-01', '\\t2026/09/1\\n']:\n"
       "    打印(日期.格式化(t))\n",
       "2026-09-01\n2026-09-01\n2026-09-01\n2026-09-01\n2026-09-01\n"},
      {"leap days", "打印(日期.格式化('2024-02-29'), 日期.格式化('2000-02-29'), 日期.格式化('0000-02-29'))\n",
       "2024-02-29 2000-02-29 0-02-29\n"},
      {"every refusal has one message, quoting the argument untrimmed",
       "遍历 t 在 ['26-09-01', '2026-009-01', '+2026-09-01', '2026-09', '2026-09-01-', '2026--09', ' 2026/09-01',\n"
       "          '2023-02-29', '1900-02-29', '2026-04-31', '2026-13-01', '2026-00-10', '２０２６-09-01', '', 20260901]:\n"
       "    尝试:\n        日期.星期名(t)\n    捕获 值错误 为 e:\n        打印(e.消息)\n",
       "「26-09-01」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026-009-01」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「+2026-09-01」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026-09」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026-09-01-」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026--09」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「 2026/09-01」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2023-02-29」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「1900-02-29」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026-04-31」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026-13-01」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「2026-00-10」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「２０２６-09-01」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「」不是有效的日期，请写成 2026-09-01 这样的格式\n"
       "「20260901」不是有效的日期，请写成 2026-09-01 这样的格式\n"},
      {"解析 makes a date-time value at midnight",
       "d = 日期.解析('2026/9/1')\n打印(d, 类型(d), d == 日期.解析('2026-09-01'), d == 日期.解析('2026-09-02'))\n",
       "2026-09-01 00:00:00 datetime 真 假\n"},
      {"every date function takes what 解析 makes",
       "d = 日期.解析('2026-09-01')\n"
       "打印(日期.加天数(1, d), 日期.减天数(1, d), 日期.星期名(d), 时间.星期名(d), 时间.加天数(30, d))\n"
       "打印(日期.格式化(d), 日期.格式化(d, '%A %j'), 日期.相差天数(d, '2026-08-01'), 日期.相差天数('2026-08-01', d))\n"
       "打印(日期.早于(d, '2026-09-02'), 日期.晚于(d, '2026-08-31'), 日期.相等(d, '2026/9/1'), 日期.相等(日期.解析(d), d))\n",
       "2026-09-02 2026-08-31 二 二 2026-10-01\n2026-09-01 Tuesday 244 31 -31\n真 真 真 真\n"},
      {"the first of two bad dates is reported", "日期.相差天数('甲', '乙')\n",
       "错误 值错误：「甲」不是有效的日期，请写成 2026-09-01 这样的格式"},
      {"the second date is read too", "日期.早于('2026-09-01', '2026-02-30')\n",
       "错误 值错误：「2026-02-30」不是有效的日期，请写成 2026-09-01 这样的格式"},
  };
  expect_outputs(cases, kImports);
}

// ---- counting days ----------------------------------------------------------------

TEST(DateScripts, AddsAndSubtractsDays) {
  // The count comes first and is also read first, so 'x' is reported even when the date is bad as
  // well. Fractions are cut toward zero: 2.9 adds two days and -2.9 takes two away. Results may
  // run to the ends of the signed 32-bit years, and one day more is an error, not a wrapped date.
  // The script's second huge count is -2^127, which has no positive counterpart in signed 128
  // bits, so subtracting it cannot be done by negating it in that width.
  const ScriptCase cases[] = {
      {"across month, leap day and year ends",
       "打印(日期.加天数(1, '2024-02-28'), 日期.加天数(1, '2023-02-28'), 日期.减天数(1, '2026-01-01'))\n"
       "打印(日期.加天数('30', '2026/9/1'), 日期.加天数(-1, '2026-03-01'), 日期.减天数(-366, '2024-01-01'))\n",
       "2024-02-29 2023-03-01 2025-12-31\n2026-10-01 2026-02-28 2025-01-01\n"},
      {"counts are read as integers",
       "打印(日期.加天数(真, '2026-09-01'), 日期.加天数(2.9, '2026-09-01'), 日期.加天数(-2.9, '2026-09-01'), "
       "日期.加天数(' 7 ', '2026-09-01'))\n",
       "2026-09-02 2026-09-03 2026-08-30 2026-09-08\n"},
      {"the proleptic calendar around year 0 and beyond 9999",
       "打印(日期.减天数(1, '0000-03-01'), 日期.减天数(1, '0000-01-01'), 日期.加天数(1, '9999-12-31'))\n",
       "0000-02-29 -001-12-31 10000-01-01\n"},
      {"the last and first days of the 32-bit years",
       "打印(日期.加天数(784351556079, '2026-09-01'), 日期.减天数(784353036530, '2026-09-01'))\n",
       "2147483647-12-31 -2147483648-01-01\n"},
      {"one day further fails", "日期.加天数(784351556080, '2026-09-01')\n",
       "错误 值错误：「2026-09-01」加上 784351556080 天超出了能表示的日期范围"},
      {"one day further back fails", "日期.减天数(784353036531, '2026-09-01')\n",
       "错误 值错误：「2026-09-01」减去 784353036531 天超出了能表示的日期范围"},
      {"counts beyond 64 bits fail the same way",
       "遍历 n 在 [100000000000000000000000, -170141183460469231731687303715884105727 - 1]:\n"
       "    遍历 f 在 [日期.加天数, 日期.减天数, 时间.加天数]:\n"
       "        尝试:\n            f(n, '2026-09-01')\n        捕获 值错误 为 e:\n            打印(e.消息)\n",
       "「2026-09-01」加上 100000000000000000000000 天超出了能表示的日期范围\n"
       "「2026-09-01」减去 100000000000000000000000 天超出了能表示的日期范围\n"
       "「2026-09-01」加上 100000000000000000000000 天超出了能表示的日期范围\n"
       "「2026-09-01」加上 -170141183460469231731687303715884105728 天超出了能表示的日期范围\n"
       "「2026-09-01」减去 -170141183460469231731687303715884105728 天超出了能表示的日期范围\n"
       "「2026-09-01」加上 -170141183460469231731687303715884105728 天超出了能表示的日期范围\n"},
      {"the count is read before the date", "日期.加天数('x', '2026-02-30')\n", "错误 值错误：「x」不能转成整数"},
      {"a count that is no number", "时间.加天数([1], '2026-09-01')\n", "错误 类型错误：需要一个整数，但得到了「[1]」"},
      {"a bad date with a good count", "日期.减天数(1, '2026-02-30')\n",
       "错误 值错误：「2026-02-30」不是有效的日期，请写成 2026-09-01 这样的格式"},
      {"keyword arguments", "打印(日期.加天数(日期文本='2026-09-01', 天数=3), 时间.加天数(3, 日期文本='2026-09-01'))\n",
       "2026-09-04 2026-09-04\n"},
  };
  expect_outputs(cases, kImports);
}

// The difference is the first date minus the second. From 0000-01-01 to 9999-12-31 it is 3652424,
// one less than the 3652425 days in 10000 Gregorian years. Order goes by the date and not by the
// text: '2026-9-1' is before '2026-09-02', although as strings it would sort after it.
TEST(DateScripts, ComparesAndCounts) {
  const ScriptCase cases[] = {
      {"day differences",
       "打印(日期.相差天数('2026-09-01', '2026-08-01'), 日期.相差天数('2026-08-01', '2026-09-01'), "
       "日期.相差天数('2024-03-01', '2024-02-28'), 日期.相差天数('9999-12-31', '0000-01-01'))\n",
       "31 -31 2 3652424\n"},
      {"before, after and same",
       "打印(日期.早于('2026-9-1', '2026-09-02'), 日期.晚于('2026-9-1', '2026-09-02'), 日期.相等('2026-9-1', '2026/09/01'))\n"
       "打印(日期.早于('2026-09-01', '2026-09-01'), 日期.晚于('2026-09-01', '2026-09-01'), 日期.相等('2026-09-01', '2026-09-02'))\n",
       "真 假 真\n假 假 假\n"},
      {"weekday names, Monday first",
       "打印(日期.星期名('1970-01-01'), 日期.星期名('2026-09-01'), 时间.星期名('2026-09-06'), 日期.星期名('0000-01-01'))\n",
       "四 二 日 六\n"},
      {"count messages name the short name", "日期.早于('2026-09-01')\n",
       "错误 类型错误：函数「早于」需要 2 个参数，但传了 1 个"},
      {"星期名 of 时间 counts as its own", "时间.星期名()\n", "错误 类型错误：函数「星期名」需要 1 个参数，但传了 0 个"},
  };
  expect_outputs(cases, kImports);
}

// A date counts as midnight, hence 00:00 and 12 AM. The '-' flag strips the zero from %m, %d and
// %y but leaves %j at 001, and %_m still prints 09. %Y is not padded, so year 0033 prints 33. An
// unknown code such as %e or %年 is copied as it stands, as is a '%' at the end. An explicit 空 is
// used as the pattern 空 and does not select the default.
TEST(DateScripts, FormatsWithPatterns) {
  const ScriptCase cases[] = {
      {"the default pattern and a Chinese one",
       "打印(日期.格式化('2026-09-01'), 日期.格式化('2026/9/1', '%Y年%m月%d日'), 日期.格式化('2026-09-01', '%H:%M'))\n",
       "2026-09-01 2026年09月01日 00:00\n"},
      {"names, flags and composite codes",
       "打印(日期.格式化('2026-09-01', '%-m/%-d %_m %a %A %b %B %h %j %u %w'))\n"
       "打印(日期.格式化('2026-09-01', '%c|%x|%X|%I %p'))\n",
       "9/1 09 Tue Tuesday Sep September Sep 244 2 2\nTue Sep  1 00:00:00 2026|09/01/26|00:00:00|12 AM\n"},
      {"week numbers at the year's ends",
       "打印(日期.格式化('2026-01-01', '%j %-j %U %W'), 日期.格式化('2026-12-31', '%j %U %W'))\n",
       "001 001 0 0 365 52 52\n"},
      {"what is no code is copied",
       "打印(日期.格式化('2026-09-01', '100%'), 日期.格式化('2026-09-01', '%%d %e %Z %-q %年 %-'))\n",
       "100% %d %e %Z %-q %年 %-\n"},
      {"short years", "打印(日期.格式化('0033-01-05', '%Y %y'), 日期.格式化('2005-01-01', '%y %-y'))\n", "33 33 05 5\n"},
      {"a pattern that is no text is its display text",
       "打印(日期.格式化('2026-09-01', 5), 日期.格式化('2026-09-01', 空), 日期.格式化('2026-09-01', ''))\n", "5 空 \n"},
      {"a keyword pattern", "打印(日期.格式化(格式='%d', 日期文本='2026-09-01'))\n", "01\n"},
      {"three arguments", "日期.格式化('2026-09-01', '%Y', 1)\n",
       "错误 类型错误：函数「格式化」需要 1 到 2 个参数，但传了 3 个"},
  };
  expect_outputs(cases, kImports);
}

// ---- the clock ---------------------------------------------------------------------

TEST(DateScripts, TodayAndNowFollowTheLocalClock) {
  // Set before the first reading and kept to the end of the test, so the script and local_now_text
  // work in the same zone.
  const ScopedEnv tz("TZ", "Asia/Shanghai");
  const std::string before = local_now_text();
  ScriptRun r = run_source(std::string(kImports) +
                           "打印(日期.今天())\n打印(时间.今天())\n打印(时间.现在())\n"
                           "打印(日期.今年(), 日期.本月(), 日期.本年天数())\n");
  const std::string after = local_now_text();
  // Stops here on failure, since the groups read below exist only if the script printed all its
  // lines.
  ASSERT_TRUE(r.status.ok()) << outcome_text(r);
  std::smatch m;
  // The groups in m point into r.out, so r.out must stay alive and unchanged while they are used.
  ASSERT_TRUE(std::regex_match(r.out, m,
                               std::regex("(\\d{4}-\\d{2}-\\d{2})\n(\\d{4}-\\d{2}-\\d{2})\n"
                                          "(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\n(\\d+) (\\d+) (\\d+)\n")))
      << r.out;
  // Each reading lies between the test's own two readings.
  for (const std::string& day : {m[1].str(), m[2].str()}) {
    // Comparing as text works because every part is padded with zeros: "2026-09-30" sorts before
    // "2026-10-01".
    EXPECT_GE(day, before.substr(0, 10));
    EXPECT_LE(day, after.substr(0, 10));
  }
  EXPECT_GE(m[3].str(), before);
  EXPECT_LE(m[3].str(), after);
  const int year = std::stoi(m[4].str());
  EXPECT_GE(year, std::stoi(before.substr(0, 4)));
  EXPECT_LE(year, std::stoi(after.substr(0, 4)));
  // A month has no usable bounds across New Year, when the reading before is 12 and the one after
  // is 1, so just its range is checked.
  const int month = std::stoi(m[5].str());
  EXPECT_TRUE(month >= 1 && month <= 12);
  // Worked out from the year the script printed: 2024 gives 366, while 2100, divisible by 100 but
  // not by 400, gives 365.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  EXPECT_EQ(m[6].str(), leap ? "366" : "365");
}

TEST(DateScripts, FieldsOfNowComeFromOneReading) {
  // The weekday is compared with one computed from the same fields, so midnight passing during the
  // run cannot upset the check. The numbers are joined without padding, as in 2026-9-1, a spelling
  // the date reader accepts. Seconds may reach 60 to leave room for a leap second.
  ScriptRun r = run_source(std::string(kImports) +
                           "f = 时间.此刻()\n打印(f.键())\n"
                           "打印([类型(f[k]) 遍历 k 在 ['年', '月', '日', '时', '分', '秒']], 类型(f['星期']))\n"
                           "打印(f['星期'] == 日期.星期名(文本(f['年']) + '-' + 文本(f['月']) + '-' + 文本(f['日'])))\n"
                           "打印(0 <= f['时'] < 24, 0 <= f['分'] < 60, 0 <= f['秒'] <= 60)\n");
  EXPECT_EQ(outcome_text(r),
            "['年', '月', '日', '时', '分', '秒', '星期']\n['整数', '整数', '整数', '整数', '整数', '整数'] 文本\n真\n真 真 真\n");
}

TEST(DateScripts, TimestampsAndThePreciseClock) {
  const double before = static_cast<double>(wall_seconds());
  ScriptRun r = run_source(std::string(kImports) +
                           "t = 时间.时间戳()\n打印(类型(t))\n打印(t)\n"
                           "a = 时间.高精度时间()\nb = 时间.高精度时间()\n打印(类型(a), a >= 0, b >= a)\n");
  // The extra second makes up for the dropped fraction: if the script reads 100.7 and the clock
  // then shows 100.9, wall_seconds gives 100 and the bound becomes 101.
  const double after = static_cast<double>(wall_seconds()) + 1;
  ASSERT_TRUE(r.status.ok()) << outcome_text(r);
  std::smatch m;
  // Anchors the whole output but leaves the digits open, also allowing an exponent. The precise
  // clock is checked only for being a non-negative 小数 that does not run backwards.
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("小数\n([0-9.e+]+)\n小数 真 真\n"))) << r.out;
  const double t = std::stod(m[1].str());
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

TEST(DateScripts, FormattedTimestampsAgreeWithGnuDate) {
  const ScopedEnv tz("TZ", "Asia/Shanghai");
  // Without this file the zone name cannot supply Shanghai's offsets, so a comparison would say
  // nothing about them.
  if (!std::filesystem::exists("/usr/share/zoneinfo/Asia/Shanghai")) GTEST_SKIP() << "no zone data";
  // Shanghai kept summer time from 1986 to 1991; times before 1970 are
  // shown as they are.
  const long long stamps[] = {0, 1, -1, -86400LL * 365 * 30, 515000000, 530000000, 1700000000, 4102444800LL,
                              253402300799LL};
  std::string script = kImports;
  std::string expected;
  for (long long t : stamps) {
    // '@' makes date read the number as seconds since 1970, and TZ is given in the command so that
    // both sides use one zone. The largest stamp is the last second of 9999 in UTC, which is
    // already the morning of 10000-01-01 in Shanghai, so a five-digit year is compared as well.
    const std::string theirs =
        shell_output("TZ=Asia/Shanghai date -d @" + std::to_string(t) + " '+%Y-%m-%d %H:%M:%S' 2>/dev/null");
    if (theirs.empty()) GTEST_SKIP() << "GNU date is not available";
    // All stamps go into one script, with one expected line for each, so a single run covers them
    // and the order of both strings must match.
    script += "打印(时间.格式化时间戳(" + std::to_string(t) + "))\n";
    expected += theirs + "\n";
  }
  EXPECT_EQ(output_of(script), expected);
}

TEST(DateScripts, FormatTimestampCases) {
  // POSIX zone texts count westward, so CST-8 means eight hours ahead of UTC. A zone spelled this
  // way needs no zone files.
  const ScopedEnv tz("TZ", "CST-8");
  // Truncating toward zero turns -0.9 into 0, which shows as 08:00:00 and not 07:59:59. The row
  // that switches to UTC0 sets TZ back before it ends, and its second print shows that this change
  // is picked up as well. For NaN, infinities and huge stamps only a length of at least 19 is
  // required, because no particular date is promised.
  const ScriptCase cases[] = {
      {"UTC+8 at the epoch, fractions truncated toward zero",
       "打印(时间.格式化时间戳(0), 时间.格式化时间戳(1.9), 时间.格式化时间戳(-0.9), 时间.格式化时间戳(真))\n",
       "1970-01-01 08:00:00 1970-01-01 08:00:01 1970-01-01 08:00:00 1970-01-01 08:00:01\n"},
      {"before 1970 as it is", "打印(时间.格式化时间戳(-86400 * 366))\n", "1968-12-31 08:00:00\n"},
      {"a time zone set by the script takes effect at once",
       "导入 系统\n系统.设环境变量('TZ', 'UTC0')\n打印(时间.格式化时间戳(0))\n系统.设环境变量('TZ', 'CST-8')\n"
       "打印(时间.格式化时间戳(0))\n",
       "1970-01-01 00:00:00\n1970-01-01 08:00:00\n"},
      {"never fails on absurd stamps",
       "遍历 t 在 [小数('nan'), 1e300, -1e300, 小数('inf')]:\n    打印(长度(时间.格式化时间戳(t)) >= 19)\n",
       "真\n真\n真\n真\n"},
      {"a text is refused", "时间.格式化时间戳('0')\n", "错误 类型错误：需要一个数字，但得到了「0」"},
  };
  expect_outputs(cases, kImports);
}

TEST(DateScripts, Sleeping) {
  // Zero, negative, false and NaN durations return at once, and 0.001 is the one real wait. The
  // limit is 365 * 86400 = 31536000 seconds, so 31536000.5 is just over it. Refusal has to come
  // before any waiting, or these rows would hang the test. The message shows the number as it was
  // given, so the huge integer keeps all its digits.
  const ScriptCase cases[] = {
      {"nothing to wait for",
       "打印(时间.睡眠(0), 时间.睡眠(-5), 时间.睡眠(假), 时间.睡眠(小数('nan')), 时间.睡眠(-小数('inf')), 时间.睡眠(0.001))\n",
       "空 空 空 空 空 空\n"},
      {"a text is refused", "时间.睡眠('1')\n", "错误 类型错误：需要一个数字，但得到了「1」"},
      {"more than a year is refused",
       "遍历 s 在 [31536000.5, 1e10, 小数('inf'), 100000000000000000000000000]:\n"
       "    尝试:\n        时间.睡眠(s)\n    捕获 值错误 为 e:\n        打印(e.消息)\n",
       "睡眠时间不能超过一年（31536000 秒），但给了 31536000.5 秒\n"
       "睡眠时间不能超过一年（31536000 秒），但给了 10000000000.0 秒\n"
       "睡眠时间不能超过一年（31536000 秒），但给了 inf 秒\n"
       "睡眠时间不能超过一年（31536000 秒），但给了 100000000000000000000000000 秒\n"},
      {"the count message", "时间.睡眠()\n", "错误 类型错误：函数「睡眠」需要 1 个参数，但传了 0 个"},
      {"a keyword argument", "打印(时间.睡眠(秒=0))\n", "空\n"},
  };
  expect_outputs(cases, kImports);
}

TEST(DateScripts, ModulesAndTheirMembers) {
  // A function shows the module it was reached through when printed, so 今天 has two display names,
  // whereas count errors use the bare name. A missing member is reported with the module and the
  // name asked for.
  const ScriptCase cases[] = {
      {"今天 under two names", "打印(日期.今天, 时间.今天, 日期.今天() == 时间.今天())\n",
       "<内建 日期.今天> <内建 时间.今天> 真\n"},
      {"时间 has no 计时", "时间.计时\n", "错误 找不到这个函数：模块「时间」里没有「计时」"},
      {"count messages of functions without parameters", "时间.现在(1)\n",
       "错误 类型错误：函数「现在」需要 0 个参数，但传了 1 个"},
      {"日期.今天 by its count", "日期.今天(1, 2)\n", "错误 类型错误：函数「今天」需要 0 个参数，但传了 2 个"},
  };
  expect_outputs(cases, kImports);
}

}  // namespace
}  // namespace tovik::test
