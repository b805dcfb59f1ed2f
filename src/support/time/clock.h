// Clock readings for the date and time modules: the wall clock, local time
// through the time zone, a monotonic reading measured from its first use,
// and the durations of waits (the sleeps themselves are support/cancel.h's).
//
// Local time is the C library's localtime_r in the zone TZ names at the
// moment of the call (see support/process/process_state.h for the lock it
// takes). A wall clock before 1970 reads as 1970-01-01 00:00:00 UTC. Durations are
// bounded by kMaxWaitSeconds so that no float-to-integer conversion can
// overflow; callers refuse larger ones before they get here.
#pragma once

#include <chrono>
#include <cstdint>

#include "support/time/calendar.h"

namespace tovik {

// The longest sleep or command deadline accepted: one year.
inline constexpr double kMaxWaitSeconds = 365.0 * 24 * 3600;

// Seconds since 1970-01-01 00:00:00 UTC with the fraction; 0.0 before 1970.
double wall_clock_seconds() noexcept;

// The local date and time now (whole seconds). When the C library cannot
// convert, 1970-01-01 00:00:00 with weekday 3.
DateTime local_now_datetime();

// The local date and time of a timestamp, truncated toward zero to whole
// seconds (NaN as 0, beyond 64 bits the nearest bound); a time before 1970
// is shown as it is. Where the C library
// cannot convert, the time is computed as UTC from the float, and a day
// beyond the 32-bit years stops at the first or last such day.
DateTime local_datetime_from_timestamp(double seconds);

// Seconds on the monotonic clock since the first call of this function in
// the process (from any thread): the first call gives 0.0.
double precise_clock_seconds() noexcept;

// A non-negative number of seconds up to kMaxWaitSeconds as a duration;
// NaN and negatives give 0.
std::chrono::nanoseconds wait_duration(double seconds) noexcept;

}  // namespace tovik
