// The 时间 module: the local date and time now, Unix timestamps, a
// monotonic high-resolution reading and sleeping, plus three date functions
// it shares with 日期 (stdlib/date_natives.h). The clocks are those of
// support/time/clock.h.
//
// Sleeping takes no lock: sleeps of different threads (a timed run's worker
// beside the main thread) overlap instead of queueing behind one another.
// A sleep longer than one year is refused, so no duration can overflow. A
// sleep waits on the run's cancel signal (support/cancel.h): a run cancelled
// at its deadline stops sleeping at once.
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "stdlib/date_natives.h"
#include "stdlib/modules.h"
#include "support/cancel.h"
#include "support/text/float_text.h"
#include "support/time/clock.h"

namespace tovik {

namespace {

RunResult time_now(std::span<const Value>, Host&) { return Value::text(datetime_text(local_now_datetime())); }

RunResult time_fields(std::span<const Value>, Host&) {
  const DateTime now = local_now_datetime();
  std::vector<DictEntry> pairs;
  pairs.reserve(7);
  auto add = [&pairs](const char* key, Value value) { pairs.push_back({Value::text(key), std::move(value)}); };
  add("年", Value::integer(now.year));
  add("月", Value::integer(static_cast<int64_t>(now.month)));
  add("日", Value::integer(static_cast<int64_t>(now.day)));
  add("时", Value::integer(static_cast<int64_t>(now.hour)));
  add("分", Value::integer(static_cast<int64_t>(now.minute)));
  add("秒", Value::integer(static_cast<int64_t>(now.second)));
  add("星期", Value::text(weekday_char(now.weekday)));
  return dict_value_from_pairs(std::move(pairs));
}

RunResult time_timestamp(std::span<const Value>, Host&) { return Value::from_double(wall_clock_seconds()); }

RunResult time_format_timestamp(std::span<const Value> args, Host&) {
  const double t = TVK_TRY(native_arg_to_f64(args[0]));
  return Value::text(datetime_text(local_datetime_from_timestamp(t)));
}

RunResult time_sleep(std::span<const Value> args, Host&) {
  const double seconds = TVK_TRY(native_arg_to_f64(args[0]));
  if (seconds > kMaxWaitSeconds)
    return run_error(ErrorKind::ValueError, "睡眠时间不能超过一年（" + float_to_positional_string(kMaxWaitSeconds) +
                                                " 秒），但给了 " + value_to_display_string(args[0]) + " 秒");
  if (!sleep_unless_cancelled(wait_duration(seconds))) return cancelled_error();
  return Value::null();
}

RunResult time_precise(std::span<const Value>, Host&) { return Value::from_double(precise_clock_seconds()); }

constexpr NativeFunctionDef kTimeFunctions[] = {
    {"现在", {}, 0, false, time_now, "现在的本地日期和时间，例如 2026-09-01 08:30:00。"},
    {"今天", {}, 0, false, date_today, kDateTodayDoc},
    {"此刻", {}, 0, false, time_fields, "现在的年、月、日、时、分、秒和星期，放在一个字典里。"},
    {"时间戳", {}, 0, false, time_timestamp, "从 1970-01-01 00:00:00 UTC 起的秒数（小数）。"},
    {"格式化时间戳", {"时间戳"}, 1, false, time_format_timestamp, "把时间戳写成本地时间：格式化时间戳(0) 在东八区是 1970-01-01 08:00:00。"},
    {"睡眠", {"秒"}, 1, false, time_sleep, "暂停几秒（可以是小数），最多一年。"},
    {"高精度时间", {}, 0, false, time_precise, "单调时钟的秒数，两次相减就是经过的时间，适合计时。"},
    {"星期名", {"日期文本"}, 1, false, date_weekday_name, kDateWeekdayNameDoc},
    {"加天数", {"天数", "日期文本"}, 2, false, date_add_days, kDateAddDaysDoc},
};
static_assert(native_rows_well_formed(kTimeFunctions));

}  // namespace

const NativeModule kTimeModule{"时间", NativeFamily::Library, kTimeFunctions};

}  // namespace tovik
