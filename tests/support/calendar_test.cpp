/*
 * Tests the conversions between calendar dates, day counts from 1970-01-01, weekdays and their
 * texts. A reference table covers years 1 to 9999, a day-by-day walk goes through year zero and
 * negative years, and tables of literal cases cover parsing and adding days. Resulting dates are
 * compared as text, so that a failure prints a readable date. Weekdays are numbered from Monday as
 * 0, and day 0 is a Thursday.
 */
#include "support/time/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tovik {
namespace {

// Turns a refused date into "none", so that a case table can state a date and a refusal in the
// same column.
std::string text_of(const std::optional<CivilDate>& d) { return d ? date_text(*d) : "none"; }

// Day counts, weekdays and days of the year against Python's datetime over
// years 1 to 9999 (see data/gen_calendar_cases.py).
TEST(Calendar, AgreesWithPythonDatetime) {
  std::ifstream in(TOVIK_TEST_DATA "/calendar_cases.tsv");
  ASSERT_TRUE(in) << "calendar_cases.tsv missing";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string text;
    int64_t days;
    uint32_t weekday, yday;
    fields >> text >> days >> weekday >> yday;
    const auto date = parse_date_text(text);
    ASSERT_TRUE(date) << text;
    EXPECT_EQ(days_of(*date), days) << text;
    EXPECT_EQ(weekday_of_days(days), weekday) << text;
    EXPECT_EQ(day_of_year(*date), yday) << text;
    EXPECT_EQ(date_text(civil_from_days(days)), text) << text;
    ++rows;
  }
  // A truncated table, or one whose lines were all skipped, would otherwise pass without checking
  // anything.
  EXPECT_GT(rows, 3000);
}

TEST(Calendar, DayCountsRoundTripAcrossYearZeroAndNegativeYears) {
  // The range holds more than a million days, so the loop body uses ASSERT: the first mismatch
  // ends the test instead of printing a message for every later day.
  for (int64_t days = days_from_civil(-801, 1, 1); days <= days_from_civil(2801, 12, 31); ++days) {
    const CivilDate d = civil_from_days(days);
    ASSERT_EQ(days_of(d), days) << date_text(d);
    ASSERT_GE(d.day, 1u);
    ASSERT_LE(d.day, days_in_month(d.year, d.month));
  }
  // The edges of the 32-bit years.
  EXPECT_EQ(date_text(civil_from_days(kMinCivilDay)), "-2147483648-01-01");
  EXPECT_EQ(date_text(civil_from_days(kMaxCivilDay)), "2147483647-12-31");
  // Weekdays of any count, without overflow at the ends.
  EXPECT_EQ(weekday_of_days(-1), 2u);
  // Day 0 is a Thursday, 3, so day -1 is Wednesday, 2, and day -7 is Thursday again. A plain
  // remainder of a negative count would come out negative.
  EXPECT_EQ(weekday_of_days(-7), 3u);
  EXPECT_LT(weekday_of_days(INT64_MIN), 7u);
  EXPECT_LT(weekday_of_days(INT64_MAX), 7u);
}

TEST(Calendar, ReadsDateTexts) {
  struct Case {
    const char* text;
    const char* read;  // "none" when refused
  };
  // Month and day take one or two digits, both separators must be the same, and white space is
  // dropped only around the whole date. February 29 follows the Gregorian rule: 2000 has one, 1900
  // has not.
  const Case cases[] = {
      {"2026-09-01", "2026-09-01"},
      {" 2026-09-01 ", "2026-09-01"},
      {"\u30002026-09-01\n", "2026-09-01"},  // Unicode white space
      {"2026/9/1", "2026-09-01"},
      {"2026-9-01", "2026-09-01"},
      {"0000-02-29", "0000-02-29"},
      {"2024-02-29", "2024-02-29"},
      {"2000-02-29", "2000-02-29"},
      {"26-09-01", "none"},
      {"2026-009-01", "none"},
      {"+2026-09-01", "none"},
      {"2026-+9-01", "none"},
      {"2026-09", "none"},
      {"2026-09-01-", "none"},
      {"-2026-09-01", "none"},
      {"2026--09-01", "none"},
      {"2026/09-01", "none"},
      {"2026-09/01", "none"},
      {"2026-09-01 00:00:00", "none"},
      {"２０２６-09-01", "none"},
      {"2026- 9-01", "none"},
      {"20260901", "none"},
      {"", "none"},
      {"2023-02-29", "none"},
      {"1900-02-29", "none"},
      {"2026-04-31", "none"},
      {"2026-13-01", "none"},
      {"2026-00-10", "none"},
      {"2026-01-00", "none"},
      {"2026-01-32", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(parse_date_text(c.text)), c.read) << c.text;
}

TEST(Calendar, AddsDaysAndRefusesYearsBeyond32Bits) {
  struct Case {
    const char* date;
    __int128 delta;
    const char* result;
  };
  // The low 64 bits of 2^100 are zero, so a delta cut down to 64 bits would act as 0 and give back
  // the start date instead of "none".
  const __int128 huge = static_cast<__int128>(1) << 100;
  // Year 0 is a leap year, so the day before 0000-03-01 is February 29. In "-001" the sign counts
  // towards the four places of the year.
  const Case cases[] = {
      {"2024-02-28", 1, "2024-02-29"},
      {"2023-02-28", 1, "2023-03-01"},
      {"2026-01-01", -1, "2025-12-31"},
      {"9999-12-31", 1, "10000-01-01"},
      {"0000-03-01", -1, "0000-02-29"},
      {"0000-01-01", -1, "-001-12-31"},
      {"2026-09-01", 30, "2026-10-01"},
      {"2026-09-01", 0, "2026-09-01"},
      {"1970-01-01", kMaxCivilDay, "2147483647-12-31"},
      {"1970-01-01", kMaxCivilDay + 1, "none"},
      {"1970-01-01", kMinCivilDay, "-2147483648-01-01"},
      {"1970-01-01", kMinCivilDay - 1, "none"},
      {"2026-09-01", INT64_MAX, "none"},
      {"2026-09-01", INT64_MIN, "none"},
      {"2026-09-01", huge, "none"},
      {"2026-09-01", -huge, "none"},
      {"0000-01-01", static_cast<__int128>(static_cast<unsigned __int128>(1) << 127), "none"},  // the most negative
  };
  for (const Case& c : cases) {
    const auto date = parse_date_text(c.date);
    ASSERT_TRUE(date) << c.date;
    EXPECT_EQ(text_of(add_days(*date, c.delta)), c.result) << c.date;
  }
}

TEST(Calendar, DisplayTextsAndWeekdayNames) {
  EXPECT_EQ(datetime_text(DateTime{2026, 9, 1, 13, 5, 9, 1}), "2026-09-01 13:05:09");
  EXPECT_EQ(datetime_text(DateTime{33, 1, 5, 0, 0, 0, 2}), "0033-01-05 00:00:00");
  // The weekday is derived from the date here, whereas the literals above pass theirs as the last
  // field. 2026-09-01 is a Tuesday, index 1.
  const DateTime midnight = datetime_at_midnight(CivilDate{2026, 9, 1});
  EXPECT_EQ(datetime_text(midnight), "2026-09-01 00:00:00");
  EXPECT_EQ(weekday_char(midnight.weekday), "二");
  EXPECT_EQ(weekday_char(weekday_of_days(0)), "四");
  EXPECT_EQ(weekday_char(6), "日");
}

}  // namespace
}  // namespace tovik
