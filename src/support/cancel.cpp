#include "support/cancel.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tovik {

namespace {

constinit thread_local const CancelSignal* t_current_signal = nullptr;

}  // namespace

CancelSignal::~CancelSignal() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void CancelSignal::raise() noexcept {
  {
    // Under the mutex, so a waiter that has just found the flag clear is
    // already waiting when the notification comes, and a wake descriptor
    // made meanwhile is either made raised or written here.
    std::lock_guard lock(mutex_);
    raised_.store(true, std::memory_order_release);
    if (wake_fd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
  }
  woken_.notify_all();
}

int CancelSignal::wake_fd() const noexcept {
  std::lock_guard lock(mutex_);
  if (wake_fd_ < 0) wake_fd_ = ::eventfd(raised_.load() ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wake_fd_;
}

bool CancelSignal::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return woken_.wait_until(lock, deadline, [this] { return raised_.load(std::memory_order_acquire); });
}

const CancelSignal* current_cancel_signal() noexcept { return t_current_signal; }

CancelScope::CancelScope(const CancelSignal& signal) noexcept : previous_(t_current_signal) {
  t_current_signal = &signal;
}

CancelScope::~CancelScope() { t_current_signal = previous_; }

bool sleep_unless_cancelled(std::chrono::nanoseconds duration) {
  const CancelSignal* signal = t_current_signal;
  if (signal == nullptr) {
    sleep_for(duration);
    return true;
  }
  if (duration.count() <= 0) return !signal->raised();
  using Clock = std::chrono::steady_clock;
  const auto room = Clock::time_point::max() - Clock::now();
  const Clock::time_point deadline =
      duration >= room ? Clock::time_point::max() : Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
  return !signal->wait_until(deadline);
}

void sleep_for(std::chrono::nanoseconds duration) noexcept {
  if (duration.count() <= 0) return;
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const int64_t ns = duration.count();
  until.tv_sec += static_cast<time_t>(ns / 1000000000);
  until.tv_nsec += static_cast<long>(ns % 1000000000);
  if (until.tv_nsec >= 1000000000) {
    until.tv_nsec -= 1000000000;
    ++until.tv_sec;
  }
  // An absolute deadline: a sleep cut short by a signal resumes for exactly
  // the time that remains.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace tovik
