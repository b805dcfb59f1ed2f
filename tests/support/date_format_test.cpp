/*
 * Tests format_datetime_pattern, first with fixed patterns and their expected texts, then against
 * GNU date. The fixed cases pin down flags, unknown codes, negative years and NUL bytes. The
 * comparison joins the codes into one pattern separated by bars, so that a single run of date
 * serves a whole row of the calendar table, and then splits both results to compare them code by
 * code. It is skipped when date gives no output.
 */
#include "support/time/date_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_env.h"

namespace tovik {
namespace {

// The date must be one that parse_date_text accepts, because the result is dereferenced without a
// check. The weekday comes from the date, so %a and %U agree with it.
DateTime at(const char* date, uint32_t hour = 0, uint32_t minute = 0, uint32_t second = 0) {
  DateTime dt = datetime_at_midnight(*parse_date_text(date));
  dt.hour = hour;
  dt.minute = minute;
  dt.second = second;
  return dt;
}

TEST(DateFormat, Codes) {
  struct Case {
    DateTime dt;
    const char* pattern;
    const char* out;
  };
  const DateTime sep1 = at("2026-09-01");
  // Weeks start on Sunday for %U and on Monday for %W, and the days before the first such day are
  // week 0: Sunday 2026-01-04 is therefore week 1 and week 0. The '-' flag strips padding from %m
  // but leaves %j at three digits. %y keeps the sign of a negative year, so -2026 gives -26.
  // Unknown codes are copied as they stand.
  const Case cases[] = {
      {sep1, "%Y年%m月%d日", "2026年09月01日"},
      {sep1, "%-m/%-d", "9/1"},
      {sep1, "%_m %0d", "09 01"},
      {sep1, "%c", "Tue Sep  1 00:00:00 2026"},
      {sep1, "%x", "09/01/26"},
      {sep1, "%X", "00:00:00"},
      {sep1, "%I %p", "12 AM"},
      {sep1, "%j", "244"},
      {sep1, "%u %w", "2 2"},
      {sep1, "%a %A %b %B %h", "Tue Tuesday Sep September Sep"},
      {sep1, "%H:%M", "00:00"},
      {sep1, "%-c|%-x|%-X", "Tue Sep  1 00:00:00 2026|09/01/26|00:00:00"},
      {at("2026-09-01", 13, 5, 9), "%H %I %-I %M %S %p %-H:%-M:%-S", "13 01 1 05 09 PM 13:5:9"},
      {at("2026-09-01", 12), "%I %p", "12 PM"},
      {at("2026-01-01"), "%j %-j %U %W", "001 001 0 0"},
      {at("2026-12-31"), "%j %U %W", "365 52 52"},
      {at("2024-12-31"), "%j", "366"},
      {at("2026-01-05"), "%U %W %a", "1 1 Mon"},
      {at("2026-01-04"), "%U %W %a", "1 0 Sun"},
      {at("0033-01-05"), "%Y %y %c", "33 33 Wed Jan  5 00:00:00 33"},
      {at("2005-06-07"), "%y %-y", "05 5"},
      {DateTime{-5, 3, 4, 0, 0, 0, 0}, "%Y %y %x", "-5 -5 03/04/-5"},
      {DateTime{-2026, 3, 4, 0, 0, 0, 0}, "%Y %y %-y", "-2026 -26 -26"},
      {sep1, "100%", "100%"},
      {sep1, "%%d", "%d"},
      {sep1, "%-", "%-"},
      {sep1, "%_", "%_"},
      {sep1, "%e %Z %-q %年 %F %T %1", "%e %Z %-q %年 %F %T %1"},
      {sep1, "%-%", "%"},
      {sep1, "no codes", "no codes"},
      {sep1, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_datetime_pattern(c.dt, c.pattern), c.out) << c.pattern;
  // A NUL after "%" is dropped with nothing else; elsewhere it is kept.
  using namespace std::string_literals;
  // These stand outside the table because its patterns are C strings, which would end at the NUL.
  // The s suffix keeps the full length.
  EXPECT_EQ(format_datetime_pattern(sep1, "a%\0b"s), "a%b");
  EXPECT_EQ(format_datetime_pattern(sep1, "a%-\0b"s), "a%-b");
  EXPECT_EQ(format_datetime_pattern(sep1, "a\0%m"s), "a\0"s "09");
}

// Runs GNU date on one date-time and pattern, in UTC.
std::string gnu_date(const std::string& when, const std::string& pattern) {
  // Both arguments stand in single quotes for the shell, so neither may contain one.
  return testing::shell_output("TZ=UTC0 date -d '" + when + "' '+" + pattern + "' 2>/dev/null");
}

// An empty last part is not reported: "a|b|" gives two parts, as "a|b" does, and an empty string
// gives none.
std::vector<std::string> split_bars(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, '|')) parts.push_back(part);
  return parts;
}

// Every code against GNU date over dates spread through years 1 to 9999 and
// every hour. date pads %Y to four digits and %U, %W to two, where ours write
// plain numbers: those three are compared as numbers.
TEST(DateFormat, AgreesWithGnuDate) {
  static const char* kExact[] = {"%y",  "%m",  "%d",  "%H",  "%I",  "%M",  "%S",  "%p",  "%a",  "%A",
                                 "%b",  "%h",  "%B",  "%j",  "%u",  "%w",  "%c",  "%x",  "%X",  "%-m",
                                 "%-d", "%-y", "%-H", "%-I", "%-M", "%-S", "%%"};
  static const char* kNumeric[] = {"%Y", "%U", "%W"};
  std::string pattern;
  for (const char* code : kExact) pattern += std::string(code) + "|";
  for (const char* code : kNumeric) pattern += std::string(code) + "|";
  // Drops the bar after the last code, leaving bars only between codes.
  pattern.pop_back();

  std::ifstream in(TOVIK_TEST_DATA "/calendar_cases.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int row = 0, compared = 0;
  while (std::getline(in, line)) {
    // The row is counted only for data lines, since the earlier conditions end the test first.
    // Data rows 0, 23, 46 and so on are taken.
    if (line.empty() || line[0] == '#' || row++ % 23 != 0) continue;
    const std::string date = line.substr(0, line.find('\t'));
    // The row is already incremented here, so the rows taken give 1, 24, 47, and hours 1, 0, 23: a
    // step of 23 walks through all 24 hours. The seconds, 59 - minute, stay within 0 to 59.
    const uint32_t hour = static_cast<uint32_t>(row % 24), minute = static_cast<uint32_t>(row % 60);
    char when[64];
    std::snprintf(when, sizeof when, "%s %02u:%02u:%02u", date.c_str(), hour, minute, 59 - minute);
    const std::string theirs = gnu_date(when, pattern);
    if (theirs.empty()) GTEST_SKIP() << "GNU date is not available";
    const auto expected = split_bars(theirs);
    const auto ours = split_bars(format_datetime_pattern(at(date.c_str(), hour, minute, 59 - minute), pattern));
    ASSERT_EQ(ours.size(), expected.size()) << when;
    // The parts come back in pattern order, exact codes first, so k - exact is the index into
    // kNumeric.
    const size_t exact = std::size(kExact);
    for (size_t k = 0; k < ours.size(); ++k) {
      if (k < exact) {
        EXPECT_EQ(ours[k], expected[k]) << when << " " << kExact[k];
      } else {
        // For year 33 date writes "0033" and ours "33", and both read as 33.
        EXPECT_EQ(std::stoll(ours[k]), std::stoll(expected[k])) << when << " " << kNumeric[k - exact];
      }
    }
    ++compared;
  }
  // One data row in 23 is compared, so 151 comparisons need at least 3451 data rows.
  EXPECT_GT(compared, 150);
}

}  // namespace
}  // namespace tovik
