// The 日期 module: calendar days written as texts ("2026-09-01",
// "2026/9/1") or as the date-time values 解析 makes. Today's date and year
// come from the local clock (support/time/clock.h); reading, counting and the
// %-patterns from the calendar layer (support/time/calendar.h, date_format.h).
// Dates this module makes are texts "YYYY-MM-DD"; it keeps no state.
#include <limits>
#include <optional>
#include <string>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/date_natives.h"
#include "stdlib/modules.h"
#include "support/text/int_text.h"
#include "support/time/clock.h"
#include "support/time/date_format.h"

namespace tovik {

// Each function here that takes a date reads it through this one, so a bad date gives the same
// error whichever function was called.
Result<CivilDate> date_arg(const Value& v) {
  if (v.tag() == Tag::DateTime) {
    const DateTime& dt = v.as_datetime().value;
    // The time of day is dropped here, so two date-time values at different hours of one day count
    // as the same date in the comparisons below.
    return CivilDate{dt.year, dt.month, dt.day};
  }
  std::string text = value_to_display_string(v);
  if (std::optional<CivilDate> date = parse_date_text(text)) return *date;
  return run_error(ErrorKind::ValueError, "「" + text + "」不是有效的日期，请写成 2026-09-01 这样的格式");
}

namespace {

// The date `days` after (forward) or before the date argument, as a text.
RunResult shift_date(const Value& date_value, i128 days, bool forward) {
  // Callers convert the day count before calling, so when both arguments are bad it is the count's
  // error the script sees.
  const CivilDate date = TVK_TRY(date_arg(date_value));
  // The smallest 128-bit count has no negation; it is out of range anyway.
  std::optional<CivilDate> moved;
  // Negating the smallest count would overflow, so that case skips add_days and leaves `moved`
  // empty, which the check below reports like any result out of range. Otherwise going back is
  // adding the negated count: 1 day back from 2026-01-01 passes -1 and gives 2025-12-31.
  if (forward || days != std::numeric_limits<i128>::min()) moved = add_days(date, forward ? days : -days);
  // The message shows the count as the script gave it, before any negation, with the direction
  // told by the word in front of it.
  if (!moved)
    return run_error(ErrorKind::ValueError, "「" + date_text(date) + "」" + (forward ? "加上 " : "减去 ") +
                                                i128_to_string(days) + " 天超出了能表示的日期范围");
  return Value::text(date_text(*moved));
}

// A negative count turns the direction round: -1 day subtracted from 2026-01-01 gives 2026-01-02.
RunResult date_sub_days(std::span<const Value> args, Host&) {
  const i128 days = TVK_TRY(native_arg_to_i128(args[0]));
  return shift_date(args[1], days, false);
}

RunResult date_parse(std::span<const Value> args, Host&) {
  return make_datetime(datetime_at_midnight(TVK_TRY(date_arg(args[0]))));
}

RunResult date_format(std::span<const Value> args, Host&) {
  const CivilDate date = TVK_TRY(date_arg(args[0]));
  // The pattern is optional; without it the result has the module's usual YYYY-MM-DD form. A
  // pattern that is not a text is used through its display text.
  const std::string pattern = args.size() > 1 ? value_to_display_string(args[1]) : std::string("%Y-%m-%d");
  // Time fields in the pattern show midnight even for a date-time argument, since date_arg has
  // kept only its day.
  return Value::text(format_datetime_pattern(datetime_at_midnight(date), pattern));
}

// The day counts of two date arguments, the first read first.
struct DayPair {
  int64_t first = 0, second = 0;
};

// Day counts make differences and comparisons plain integer work across month and year ends:
// 2026-03-01 against 2026-02-28 differs by 1. If both dates are bad, the first one's error is
// returned.
Result<DayPair> day_pair(std::span<const Value> args) {
  const CivilDate a = TVK_TRY(date_arg(args[0]));
  const CivilDate b = TVK_TRY(date_arg(args[1]));
  return DayPair{days_of(a), days_of(b)};
}

RunResult date_days_between(std::span<const Value> args, Host&) {
  const DayPair d = TVK_TRY(day_pair(args));
  // Years are 32-bit, so the difference of two day counts stays far inside 64 bits.
  return Value::integer(d.first - d.second);
}

RunResult date_before(std::span<const Value> args, Host&) {
  const DayPair d = TVK_TRY(day_pair(args));
  return Value::boolean(d.first < d.second);
}

RunResult date_after(std::span<const Value> args, Host&) {
  const DayPair d = TVK_TRY(day_pair(args));
  return Value::boolean(d.first > d.second);
}

RunResult date_same(std::span<const Value> args, Host&) {
  const DayPair d = TVK_TRY(day_pair(args));
  return Value::boolean(d.first == d.second);
}

RunResult date_this_year(std::span<const Value>, Host&) { return Value::integer(local_now_datetime().year); }

RunResult date_this_month(std::span<const Value>, Host&) {
  return Value::integer(static_cast<int64_t>(local_now_datetime().month));
}

RunResult date_days_this_year(std::span<const Value>, Host&) {
  return Value::integer(is_leap_year(local_now_datetime().year) ? 366 : 365);
}

// The number in each row is the fewest arguments a call needs: 格式化 names two but requires one, and
// so tests args.size() itself. The other bodies index `args` unchecked, so a row's number must
// cover each index its function reads.
constexpr NativeFunctionDef kDateFunctions[] = {
    {"今天", {}, 0, false, date_today, kDateTodayDoc},
    {"解析", {"日期文本"}, 1, false, date_parse, "把日期文本读成日期时间值（时分秒为 0），2026-09-01 和 2026/9/1 都行。"},
    {"格式化", {"日期文本", "格式"}, 1, false, date_format,
     "按 % 格式写出日期：格式化(\"2026-09-01\", \"%Y年%m月%d日\") → 2026年09月01日。"},
    {"加天数", {"天数", "日期文本"}, 2, false, date_add_days, kDateAddDaysDoc},
    {"减天数", {"天数", "日期文本"}, 2, false, date_sub_days, "日期往前数几天：减天数(1, \"2026-01-01\") → 2025-12-31。"},
    {"相差天数", {"日期文本1", "日期文本2"}, 2, false, date_days_between, "第一个日期比第二个晚几天；早的话是负数。"},
    {"早于", {"日期文本1", "日期文本2"}, 2, false, date_before, "第一个日期是否在第二个之前。"},
    {"晚于", {"日期文本1", "日期文本2"}, 2, false, date_after, "第一个日期是否在第二个之后。"},
    {"相等", {"日期文本1", "日期文本2"}, 2, false, date_same, "两个日期是否是同一天，写法不同也算：2026-9-1 与 2026/09/01 相等。"},
    {"星期名", {"日期文本"}, 1, false, date_weekday_name, kDateWeekdayNameDoc},
    {"今年", {}, 0, false, date_this_year, "今年的年份（整数）。"},
    {"本月", {}, 0, false, date_this_month, "本月的月份，1 到 12。"},
    {"本年天数", {}, 0, false, date_days_this_year, "今年有多少天：闰年 366，平年 365。"},
};
static_assert(native_rows_well_formed(kDateFunctions));

}  // namespace

RunResult date_today(std::span<const Value>, Host&) {
  // The clock is read once, so year, month and day belong to the same moment even when midnight
  // passes during the call.
  const DateTime now = local_now_datetime();
  return Value::text(date_text(CivilDate{now.year, now.month, now.day}));
}

RunResult date_weekday_name(std::span<const Value> args, Host&) {
  const CivilDate date = TVK_TRY(date_arg(args[0]));
  return Value::text(weekday_char(weekday_of_days(days_of(date))));
}

RunResult date_add_days(std::span<const Value> args, Host&) {
  const i128 days = TVK_TRY(native_arg_to_i128(args[0]));
  // A negative count goes back: -1 day added to 2024-03-01 gives 2024-02-29.
  return shift_date(args[1], days, true);
}

const NativeModule kDateModule{"日期", NativeFamily::Library, kDateFunctions};

}  // namespace tovik
