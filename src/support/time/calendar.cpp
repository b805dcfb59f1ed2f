/*
 * Turns day numbers into civil dates, steps dates by days, and reads and writes them as text.
 * add_days converts its date with days_of, adds in 128 bits and comes back through
 * civil_from_days, answering none outside kMinCivilDay..kMaxCivilDay. parse_date_text accepts only
 * dates that exist, whereas the functions that write text print the fields they are given without
 * checking them.
 */
#include "support/time/calendar.h"

#include <cstdio>

#include "support/text/unicode.h"

namespace tovik {

// Works in 400-year eras of 146097 days and in years that begin in March, so a leap day comes last
// in its year. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is
// 1970-01-01.
CivilDate civil_from_days(int64_t days) noexcept {
  const int64_t z = days + 719468;
  // Division truncates toward zero, so a negative z is shifted first to round down: z = -1 gives
  // era -1 and doe 146096, keeping doe from going negative.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                  // 0..146096
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // 0..365
  const int64_t mp = (5 * doy + 2) / 153;                                // March is 0
  const auto day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{static_cast<int32_t>(year), month, day};
}

std::optional<CivilDate> add_days(const CivilDate& date, __int128 delta) noexcept {
  // Any step longer than the whole range fails; shorter ones cannot overflow the sum.
  constexpr __int128 kSpan = kMaxCivilDay - kMinCivilDay;
  if (delta > kSpan || delta < -kSpan) return std::nullopt;
  const __int128 target = static_cast<__int128>(days_of(date)) + delta;
  if (target < kMinCivilDay || target > kMaxCivilDay) return std::nullopt;
  return civil_from_days(static_cast<int64_t>(target));
}

// Sets the date and its weekday only; the time of day is whatever a default-constructed DateTime
// holds.
DateTime datetime_at_midnight(const CivilDate& date) noexcept {
  DateTime dt;
  dt.year = date.year;
  dt.month = date.month;
  dt.day = date.day;
  dt.weekday = weekday_of_days(days_of(date));
  return dt;
}

namespace {

// A run of min_len..max_len ASCII digits (at most 4) as a number.
std::optional<uint32_t> read_digits(std::string_view piece, size_t min_len, size_t max_len) {
  if (piece.size() < min_len || piece.size() > max_len) return std::nullopt;
  uint32_t n = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

}  // namespace

std::optional<CivilDate> parse_date_text(std::string_view text) {
  const std::string_view s = trim_white_space(text);
  // A slash takes precedence over a hyphen. In a text that mixes them, the hyphen stays inside a
  // field and read_digits refuses it.
  const char sep = s.find('/') != std::string_view::npos   ? '/'
                   : s.find('-') != std::string_view::npos ? '-'
                                                           : '\0';
  if (sep == '\0') return std::nullopt;
  const size_t first = s.find(sep);
  const size_t second = s.find(sep, first + 1);
  // Exactly two separators are required: 2024/2/29 has them at 4 and 6, which cuts out 2024, 2 and
  // 29.
  if (second == std::string_view::npos || s.find(sep, second + 1) != std::string_view::npos) return std::nullopt;
  const auto year = read_digits(s.substr(0, first), 4, 4);
  const auto month = read_digits(s.substr(first + 1, second - first - 1), 1, 2);
  const auto day = read_digits(s.substr(second + 1), 1, 2);
  if (!year || !month || !day) return std::nullopt;
  // The month is checked first, so days_in_month is called only with 1..12.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return CivilDate{static_cast<int32_t>(*year), *month, *day};
}

std::string date_text(const CivilDate& date) {
  char buf[32];
  // Short years are filled with zeros to four places, so year 33 prints as 0033, the four digits
  // parse_date_text asks for.
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
  return std::string(buf, static_cast<size_t>(n));
}

void append_datetime_text(std::string& out, const DateTime& dt) {
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", dt.year, dt.month, dt.day, dt.hour,
                              dt.minute, dt.second);
  out.append(buf, static_cast<size_t>(n));
}

std::string datetime_text(const DateTime& dt) {
  std::string out;
  append_datetime_text(out, dt);
  return out;
}

// Counts from Monday: 0 gives 一 and 6 gives 日, while the remainder wraps 7 back to 一. The view
// points at static text, so it stays valid after the call.
std::string_view weekday_char(uint32_t weekday) noexcept {
  static constexpr std::string_view kWeekdayChars[7] = {"一", "二", "三", "四", "五", "六", "日"};
  return kWeekdayChars[weekday % 7];
}

}  // namespace tovik
