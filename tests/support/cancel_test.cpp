// The cancel signal: the thread's current signal and its scopes, the poll's
// interval, and waits that end when the signal is raised from elsewhere.
#include "support/cancel.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(Cancel, ScopesInstallAndRestoreTheThreadsSignal) {
  EXPECT_EQ(current_cancel_signal(), nullptr);
  EXPECT_FALSE(cancel_requested());
  CancelSignal outer, inner;
  inner.raise();
  {
    CancelScope a(outer);
    EXPECT_EQ(current_cancel_signal(), &outer);
    EXPECT_FALSE(cancel_requested());
    {
      CancelScope b(inner);
      EXPECT_TRUE(cancel_requested());
      // Another thread has a signal of its own: none here.
      std::thread([] { EXPECT_FALSE(cancel_requested()); }).join();
    }
    EXPECT_EQ(current_cancel_signal(), &outer);
    outer.raise();
    EXPECT_TRUE(cancel_requested());
  }
  EXPECT_EQ(current_cancel_signal(), nullptr);
}

TEST(Cancel, PollLooksEveryIntervalCalls) {
  CancelSignal signal;
  signal.raise();
  CancelScope scope(signal);
  CancelPoll poll(3);
  EXPECT_FALSE(poll.cancelled());
  EXPECT_FALSE(poll.cancelled());
  EXPECT_TRUE(poll.cancelled());
  EXPECT_FALSE(poll.cancelled());
  EXPECT_FALSE(poll.cancelled());
  EXPECT_TRUE(poll.cancelled());
}

TEST(Cancel, SleepWithoutASignalOrWithARaisedOne) {
  EXPECT_TRUE(sleep_unless_cancelled(1ms));
  EXPECT_TRUE(sleep_unless_cancelled(-1s));
  CancelSignal signal;
  CancelScope scope(signal);
  EXPECT_TRUE(sleep_unless_cancelled(1ms));
  EXPECT_TRUE(sleep_unless_cancelled(0s));
  signal.raise();
  EXPECT_FALSE(sleep_unless_cancelled(0s));
  EXPECT_FALSE(sleep_unless_cancelled(std::chrono::hours(24 * 365)));
}

// A sleep of a year on one thread ends when another raises the signal. The
// watchdog only keeps a broken wake-up from hanging the suite.
TEST(Cancel, RaisingWakesASleepOnAnotherThread) {
  CancelSignal signal;
  std::promise<void> sleeping;
  auto slept = std::async(std::launch::async, [&] {
    CancelScope scope(signal);
    sleeping.set_value();
    return sleep_unless_cancelled(std::chrono::hours(24 * 365));
  });
  sleeping.get_future().wait();
  signal.raise();
  ASSERT_EQ(slept.wait_for(30s), std::future_status::ready) << "the sleep did not end";
  EXPECT_FALSE(slept.get());
}

}  // namespace
}  // namespace tovik
