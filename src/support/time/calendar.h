// The time room (support/time/): dates and times for the date and time
// modules: the calendar and its date texts (this header), the clocks and
// sleeping (clock.h), and the %-pattern formatter (date_format.h). Its
// rules: a date exists only within the calendar's range and a wait only up
// to kMaxWaitSeconds, so no arithmetic here overflows; local time is read
// under the process-state lock (support/process/process_state.h).
//
// The calendar under the date and time modules: the broken-down DateTime
// record, day counting in the proleptic Gregorian calendar, and reading and
// writing date texts.
//
// Days are counted from 1970-01-01 (day 0) for every year, year 0 and
// negative years included; the leap rule (divisible by 4, not by 100 unless
// by 400) runs backwards unchanged. Only dates whose year fits in 32 bits
// exist here: kMinCivilDay .. kMaxCivilDay is the whole range, and
// add_days refuses a step that leaves it, so no arithmetic in this file can
// overflow, whatever count a script hands in.
//
// A date text is "YYYY-MM-DD" with the year zero-padded to at least four
// characters (a minus sign counts in the width: "-001-12-31"). Reading
// accepts "-" or "/" as the separator, a year of exactly four ASCII digits
// and a month and day of one or two, and refuses impossible dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// A calendar day and a time of day. Made only by this layer's readers and
// clocks, never changed afterwards; the payload of the language's date-time
// values.
struct DateTime {
  int32_t year = 1970;
  uint32_t month = 1;   // 1..12
  uint32_t day = 1;     // 1..31
  uint32_t hour = 0;    // 0..23
  uint32_t minute = 0;  // 0..59
  uint32_t second = 0;  // 0..59 (60 when the clock shows a leap second)
  uint32_t weekday = 3; // 0 Monday .. 6 Sunday
};

struct CivilDate {
  int32_t year;
  uint32_t month;  // 1..12
  uint32_t day;    // 1..days_in_month
};

constexpr bool is_leap_year(int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr uint32_t days_in_month(int64_t year, uint32_t month) noexcept {
  constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[(month - 1) % 12];
}

// Days from 1970-01-01 to the given date. Years are grouped into eras of 400
// years (146097 days) counted from March, so the leap day ends a year; a
// negative year's era rounds toward minus infinity. Exact for every year
// that fits in 32 bits.
constexpr int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) noexcept {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                          // 0..399
  const int64_t mp = month > 2 ? month - 3 : month + 9;                       // March is 0
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;                           // 0..365
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                  // 0..146096
  return era * 146097 + doe - 719468;
}

inline constexpr int64_t kMinCivilDay = days_from_civil(INT32_MIN, 1, 1);
inline constexpr int64_t kMaxCivilDay = days_from_civil(INT32_MAX, 12, 31);

// The inverse of days_from_civil; `days` must lie in kMinCivilDay..kMaxCivilDay.
CivilDate civil_from_days(int64_t days) noexcept;

// 0 Monday .. 6 Sunday; 1970-01-01 was a Thursday (3). Any count.
constexpr uint32_t weekday_of_days(int64_t days) noexcept {
  const int64_t r = (days % 7 + 7 + 3) % 7;
  return static_cast<uint32_t>(r);
}

inline int64_t days_of(const CivilDate& d) noexcept { return days_from_civil(d.year, d.month, d.day); }

// 0-based day of the year (1 January is 0).
inline uint32_t day_of_year(const CivilDate& d) noexcept {
  return static_cast<uint32_t>(days_of(d) - days_from_civil(d.year, 1, 1));
}

// The date `delta` days after `date` (before, for a negative delta), or none
// when the result's year does not fit in 32 bits.
std::optional<CivilDate> add_days(const CivilDate& date, __int128 delta) noexcept;

// The date at 00:00:00 with its weekday.
DateTime datetime_at_midnight(const CivilDate& date) noexcept;

// Reads a date text after trimming Unicode white space at both ends; none
// for any other shape and for a day that does not exist ("2026-02-30").
std::optional<CivilDate> parse_date_text(std::string_view text);

// "2026-09-01", "0033-01-05", "-001-12-31", "10000-01-01".
std::string date_text(const CivilDate& date);

// "2026-09-01 00:00:00": the display form of a date-time value.
std::string datetime_text(const DateTime& dt);
void append_datetime_text(std::string& out, const DateTime& dt);

// The weekday as one Chinese character, "一" (Monday) .. "日" (Sunday).
std::string_view weekday_char(uint32_t weekday) noexcept;

}  // namespace tovik
