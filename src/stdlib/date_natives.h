// What the 日期 and 时间 modules share (stdlib/datemod.cpp defines it): the
// reading of a date argument and the three functions both modules offer
// under their own rows (今天, 星期名, 加天数).
//
// A date argument is a date-time value, whose calendar day is taken as it
// stands, or any other value read through its display text as a date text
// ("2026-09-01", "2026/9/1"). Anything else is the 值错误 "「…」不是有效的
// 日期，请写成 2026-09-01 这样的格式" quoting the display text untrimmed.
//
// Day arithmetic is checked: a step whose result leaves the 32-bit years is
// a 值错误, whatever count the script hands in.
#pragma once

#include <span>
#include <string_view>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"
#include "support/time/calendar.h"

namespace tovik {

Result<CivilDate> date_arg(const Value& v);

// 今天(): today's local date as a date text.
RunResult date_today(std::span<const Value> args, Host& host);
// 星期名(日期文本): "一" .. "日".
RunResult date_weekday_name(std::span<const Value> args, Host& host);
// 加天数(天数, 日期文本): the date text that many days later.
RunResult date_add_days(std::span<const Value> args, Host& host);

// Their doc texts, the same in both modules.
inline constexpr std::string_view kDateTodayDoc = "今天的日期，例如 2026-09-01。";
inline constexpr std::string_view kDateWeekdayNameDoc = "日期是星期几，返回「一」到「日」。";
inline constexpr std::string_view kDateAddDaysDoc = "日期往后数几天：加天数(1, \"2024-02-28\") → 2024-02-29。";

}  // namespace tovik
