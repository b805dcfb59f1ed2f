// Cancellation of a run: a one-way signal that another thread raises (the
// caller of a timed run or an evaluation, when it stops waiting at its
// deadline) and that long work on the run's thread looks at.
//
// The executor that owns a run owns its signal and installs it as the
// current signal of the thread the run executes on (CancelScope); code that
// can run long outside the executor's own loop (the regex matcher, sorting,
// inflating, digests, sleeping) asks the current signal, so it needs neither
// the executor nor a parameter threaded through every call. A thread with no
// signal installed is never cancelled.
//
// Looking costs a thread-local read and an atomic load; loops that step
// millions of times look every so often through CancelPoll. Waiting (a
// sleep) is done on the signal's condition variable, so raising the signal
// ends the wait at once; a wait on descriptors (a running command) polls
// the signal's wake descriptor with them, to the same end.
//
// Invariant: once raised, a signal stays raised.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovik {

class CancelSignal {
 public:
  CancelSignal() = default;
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  ~CancelSignal();

  // From any thread; wakes every wait on the signal.
  void raise() noexcept;
  bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }

  // Waits until the deadline or until the signal is raised; whether it was
  // raised.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;

  // A descriptor that is readable once the signal is raised, for poll(2)
  // with other descriptors; the signal's own, made on first use (never to
  // be read or closed by the caller). -1 when none can be made.
  int wake_fd() const noexcept;

 private:
  std::atomic<bool> raised_ = false;
  mutable int wake_fd_ = -1;  // under the mutex
  mutable std::mutex mutex_;
  mutable std::condition_variable woken_;
};

// The signal installed on the calling thread, or null.
const CancelSignal* current_cancel_signal() noexcept;

// Whether the calling thread's run has been cancelled.
inline bool cancel_requested() noexcept {
  const CancelSignal* signal = current_cancel_signal();
  return signal != nullptr && signal->raised();
}

// Installs a signal on the calling thread for the scope's life (the one it
// replaces comes back after).
class CancelScope {
 public:
  explicit CancelScope(const CancelSignal& signal) noexcept;
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const CancelSignal* previous_;
};

// Looks at the calling thread's signal every `interval` calls of due(), so a
// tight loop pays a decrement per step.
class CancelPoll {
 public:
  explicit CancelPoll(uint32_t interval = 4096) noexcept : interval_(interval), left_(interval) {}
  // Whether the run was cancelled, as of the last look.
  bool cancelled() noexcept {
    if (--left_ != 0) [[likely]]
      return false;
    left_ = interval_;
    return cancel_requested();
  }

 private:
  uint32_t interval_;
  uint32_t left_;
};

// Sleeps for the duration on the monotonic clock, or less when the calling
// thread's run is cancelled meanwhile; false when it was. A thread without
// a signal sleeps the whole duration.
bool sleep_unless_cancelled(std::chrono::nanoseconds duration);

// Sleeps on the monotonic clock for the whole duration, whether or not the
// thread's run is cancelled meanwhile: for the few waits that must not end
// early. A system signal that interrupts the sleep does not shorten it. It
// takes no lock: sleeps of different threads overlap freely.
void sleep_for(std::chrono::nanoseconds duration) noexcept;

}  // namespace tovik
