#include "support/time/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

#include "support/process/process_state.h"

namespace tovik {

namespace {

// A float truncated toward zero into 64 bits: NaN is 0, beyond the range
// the nearest bound.
int64_t saturating_trunc(double t) noexcept {
  if (std::isnan(t)) return 0;
  if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

uint32_t clamp_to_u32(double x) noexcept {
  if (!(x > 0)) return 0;  // NaN too
  if (x >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(x);
}

// The local broken-down time of whole seconds, or false when the C library
// cannot convert them or their year does not fit in 32 bits.
bool local_datetime_of(int64_t seconds, DateTime& out) {
  std::tm tm{};
  if (!local_time(static_cast<std::time_t>(seconds), tm)) return false;
  const int64_t year = static_cast<int64_t>(tm.tm_year) + 1900;
  if (year > std::numeric_limits<int32_t>::max()) return false;
  out.year = static_cast<int32_t>(year);
  out.month = static_cast<uint32_t>(tm.tm_mon + 1);
  out.day = static_cast<uint32_t>(tm.tm_mday);
  out.hour = static_cast<uint32_t>(tm.tm_hour);
  out.minute = static_cast<uint32_t>(tm.tm_min);
  out.second = static_cast<uint32_t>(tm.tm_sec);
  out.weekday = static_cast<uint32_t>((tm.tm_wday + 6) % 7);  // the C library counts from Sunday
  return true;
}

timespec read_clock(clockid_t clock) noexcept {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return ts;
}

}  // namespace

double wall_clock_seconds() noexcept {
  const timespec ts = read_clock(CLOCK_REALTIME);
  if (ts.tv_sec < 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

DateTime local_now_datetime() {
  const timespec ts = read_clock(CLOCK_REALTIME);
  DateTime dt;
  if (!local_datetime_of(ts.tv_sec < 0 ? 0 : ts.tv_sec, dt)) return DateTime{};
  return dt;
}

DateTime local_datetime_from_timestamp(double t) {
  DateTime dt;
  if (local_datetime_of(saturating_trunc(t), dt)) return dt;
  // Beyond the C library's years: plain UTC from the float.
  // Beyond the 32-bit years too: the first or last such day, at midnight.
  int64_t days = saturating_trunc(std::floor(t / 86400));
  double rest = t - static_cast<double>(days) * 86400;
  if (days < kMinCivilDay || days > kMaxCivilDay) {
    days = days < kMinCivilDay ? kMinCivilDay : kMaxCivilDay;
    rest = 0;
  }
  const CivilDate date = civil_from_days(days);
  dt.year = date.year;
  dt.month = date.month;
  dt.day = date.day;
  dt.hour = clamp_to_u32(std::floor(rest / 3600)) % 24;
  dt.minute = clamp_to_u32(std::floor(rest / 60)) % 60;
  dt.second = clamp_to_u32(rest) % 60;
  dt.weekday = weekday_of_days(days);
  return dt;
}

double precise_clock_seconds() noexcept {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();  // set once, by the first caller
  const auto elapsed = Clock::now() - start;
  if (elapsed.count() < 0) return 0.0;
  return std::chrono::duration<double>(elapsed).count();
}

std::chrono::nanoseconds wait_duration(double seconds) noexcept {
  if (!(seconds > 0)) return std::chrono::nanoseconds(0);  // NaN too
  if (seconds > kMaxWaitSeconds) seconds = kMaxWaitSeconds;
  return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

}  // namespace tovik
