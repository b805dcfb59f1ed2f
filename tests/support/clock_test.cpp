/*
 * Tests local time conversion, clocks and sleeps, then environment variables, the working
 * directory and the texts of system errors. Local times depend on TZ, so the tests that check them
 * set it first, then compare with GNU date, with fixed texts or with wall clock readings taken
 * around the call. The environment and the working directory belong to the whole process, which is
 * why one test changes a variable while another thread sleeps, and why the directory test ends by
 * going back to where it started.
 */
#include "support/time/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "host_env.h"
#include "support/cancel.h"
#include "support/process/process_state.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// DateTime counts weekdays from Monday as 0 and date's %u from Monday as 1, hence the added 1.
std::string with_weekday(const DateTime& dt) { return datetime_text(dt) + " " + std::to_string(dt.weekday + 1); }

// GNU date's local time of a timestamp in the given zone, with the ISO
// weekday (Monday 1), as with_weekday writes ours.
std::string gnu_local(const char* zone, long long t) {
  // The TZ prefix holds for this one command. Error output is discarded, so a missing or
  // incompatible date shows up as an empty result, which the caller takes as a reason to skip.
  return testing::shell_output(std::string("TZ=") + zone + " date -d @" + std::to_string(t) +
                               " '+%Y-%m-%d %H:%M:%S %u' 2>/dev/null");
}

TEST(Clock, LocalTimeAgreesWithGnuDate) {
  // Shanghai kept daylight-saving time from 1986 to 1991, and before 1970
  // the times are shown as they are.
  const long long stamps[] = {0,          1,         -1,         86399,      -86400 * 365LL,   -2208988800LL,
                              520000000,  583000000, 600000000,  1700000000, 1788220800,       4102444800LL,
                              253402300799LL};
  for (const char* zone : {"Asia/Shanghai", "CST-8", "UTC0", "America/New_York"}) {
    // The two names that begin with 'A' are looked up in the zone database and are passed over
    // where it lacks them. "CST-8" and "UTC0" carry their offset in the string and need no file.
    if (zone[0] == 'A' && !std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone)) continue;
    const testing::ScopedEnv tz("TZ", zone);
    for (long long t : stamps) {
      const std::string theirs = gnu_local(zone, t);
      if (theirs.empty()) GTEST_SKIP() << "GNU date is not available";
      EXPECT_EQ(with_weekday(local_datetime_from_timestamp(static_cast<double>(t))), theirs) << zone << " " << t;
    }
  }
}

TEST(Clock, TimestampsAreTruncatedAndNeverFail) {
  const testing::ScopedEnv tz("TZ", "Asia/Shanghai");
  struct Case {
    double t;
    std::string local;
  };
  // Fractions are cut towards zero: -1.9 becomes -1, which is 07:59:59 in Shanghai, where rounding
  // down would give 07:59:58. NaN reads as 0.
  const Case cases[] = {
      {0, "1970-01-01 08:00:00 4"},
      {1.9, "1970-01-01 08:00:01 4"},
      {-1.9, "1970-01-01 07:59:59 4"},
      {std::nan(""), "1970-01-01 08:00:00 4"},
      // Past the C library's years: UTC from the float, and past the 32-bit
      // years the last (or first) day that has one.
      {1e17, "2147483647-12-31 00:00:00 " + std::to_string(weekday_of_days(kMaxCivilDay) + 1)},
      {-1e17, "-2147483648-01-01 00:00:00 " + std::to_string(weekday_of_days(kMinCivilDay) + 1)},
      {std::numeric_limits<double>::infinity(), "2147483647-12-31 00:00:00 " +
                                                    std::to_string(weekday_of_days(kMaxCivilDay) + 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(with_weekday(local_datetime_from_timestamp(c.t)), c.local) << c.t;
}

TEST(Clock, ChangedTimeZoneTakesEffectAtOnce) {
  const testing::ScopedEnv utc("TZ", "UTC0");
  EXPECT_EQ(local_datetime_from_timestamp(0).hour, 0u);
  // In a POSIX zone string the sign is reversed: "CST-8" lies eight hours ahead of UTC, so
  // timestamp 0 falls at hour 8. A zone cached from the first conversion would still give 0.
  ASSERT_EQ(env_set("TZ", "CST-8"), 0);
  EXPECT_EQ(local_datetime_from_timestamp(0).hour, 8u);
}

TEST(Clock, NowReadingsAgree) {
  const testing::ScopedEnv tz("TZ", "Asia/Shanghai");
  const double before = wall_clock_seconds();
  const DateTime now = local_now_datetime();
  const double after = wall_clock_seconds();
  EXPECT_GT(before, 1.6e9);
  const std::string text = datetime_text(now);
  // The second may change between the readings, so the text has to match the one before or the one
  // after.
  EXPECT_TRUE(text == datetime_text(local_datetime_from_timestamp(before)) ||
              text == datetime_text(local_datetime_from_timestamp(after)))
      << text;
  EXPECT_EQ(now.weekday, weekday_of_days(days_of(CivilDate{now.year, now.month, now.day})));
}

TEST(Clock, PreciseClockCountsFromItsFirstUse) {
  const double first = precise_clock_seconds();
  EXPECT_GE(first, 0.0);
  // Holds only if nothing in the process used this clock more than a second earlier, since the
  // count starts at the first use.
  EXPECT_LT(first, 1.0);
  sleep_for(20ms);
  double from_thread = 0;
  // The origin must be shared between threads: a count kept per thread would start near 0 here and
  // miss the 20 ms already slept.
  std::thread([&] { from_thread = precise_clock_seconds(); }).join();
  EXPECT_GE(from_thread, 0.02);
  EXPECT_GE(precise_clock_seconds(), from_thread);
}

TEST(Clock, WaitDurations) {
  EXPECT_EQ(wait_duration(1.5), 1500ms);
  EXPECT_EQ(wait_duration(0), 0ns);
  EXPECT_EQ(wait_duration(-3), 0ns);
  EXPECT_EQ(wait_duration(std::nan("")), 0ns);
  // The longest wait, built in the same way from kMaxWaitSeconds. Larger and infinite requests are
  // held to it, because they would not fit the 64-bit nanosecond count.
  const auto most = std::chrono::nanoseconds(static_cast<int64_t>(kMaxWaitSeconds * 1e9));
  EXPECT_EQ(wait_duration(1e300), most);
  EXPECT_EQ(wait_duration(std::numeric_limits<double>::infinity()), most);
}

TEST(Clock, SleepLastsItsDurationAndHoldsNoLock) {
  const auto start = std::chrono::steady_clock::now();
  sleep_for(30ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  // While one thread sleeps long, another sleeps, changes the environment
  // and converts a local time, all well before the first wakes.
  std::atomic<bool> woke{false};
  // If sleep_for held a lock that the calls below need, they would return only after these three
  // seconds, and woke would already be true when it is checked.
  std::thread sleeper([&] {
    sleep_for(3s);
    woke = true;
  });
  sleep_for(10ms);
  EXPECT_EQ(env_set("TOVIK_CLOCK_TEST", "1"), 0);
  (void)local_now_datetime();
  EXPECT_FALSE(woke);
  sleeper.join();
}

TEST(ProcessState, EnvironmentVariables) {
  EXPECT_EQ(env_set("TOVIK_ENV_TEST", "值"), 0);
  EXPECT_EQ(env_get("TOVIK_ENV_TEST"), "值");
  EXPECT_EQ(env_set("TOVIK_ENV_TEST", ""), 0);
  EXPECT_EQ(env_get("TOVIK_ENV_TEST"), "");
  EXPECT_EQ(env_get("TOVIK_ENV_TEST_UNSET"), std::nullopt);
  // A name may not be empty or contain '=' or NUL. The length 3 is given because a string built
  // from the bare literal would end at the NUL.
  for (const std::string& name : {std::string(""), std::string("A=B"), std::string("A\0B", 3)}) {
    EXPECT_EQ(env_set(name, "x"), EINVAL);
    EXPECT_EQ(env_get(name), std::nullopt);
  }
  EXPECT_EQ(env_set("TOVIK_ENV_TEST", std::string("a\0b", 3)), EINVAL);
  // The refused value has changed nothing: the variable still holds the empty text set earlier,
  // which is distinct from being unset.
  EXPECT_EQ(env_get("TOVIK_ENV_TEST"), "");
}

TEST(ProcessState, ChangeDirectory) {
  using Outcome = DirectoryChange::Outcome;
  std::string start;
  ASSERT_EQ(current_directory(start), 0);
  const std::filesystem::path here(start);

  const DirectoryChange up = change_directory("..");
  ASSERT_EQ(up.outcome, Outcome::Changed);
  EXPECT_EQ(up.directory, here.parent_path().string());
  std::string now;
  ASSERT_EQ(current_directory(now), 0);
  EXPECT_EQ(now, up.directory);

  EXPECT_EQ(change_directory("").outcome, Outcome::NotDirectory);
  EXPECT_EQ(change_directory("/etc/passwd").outcome, Outcome::NotDirectory);
  EXPECT_EQ(change_directory("/no/such/dir").outcome, Outcome::NotDirectory);
  // As a C string this path would end at the NUL and name "/", which exists, so the change would
  // succeed in the wrong place.
  EXPECT_EQ(change_directory(std::string("/\0tmp", 5)).outcome, Outcome::NotDirectory);
  // Later tests in the same process would otherwise run in the parent directory.
  EXPECT_EQ(change_directory(start).outcome, Outcome::Changed);
}

TEST(ProcessState, OsErrorText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tovik
