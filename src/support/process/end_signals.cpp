#include "support/process/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "support/process/call_keeper.h"

namespace tovik {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What each end signal did before the handler took it over.
struct sigaction previous_actions[std::size(kEndSignals)];

constexpr size_t kCleanupSlots = 8;
using Cleanup = void (*)() noexcept;
std::atomic<Cleanup> cleanups[kCleanupSlots];
static_assert(std::atomic<Cleanup>::is_always_lock_free, "read from a signal handler");

std::atomic<EndSignalOutput> end_output{nullptr};
static_assert(std::atomic<EndSignalOutput>::is_always_lock_free, "read from a signal handler");

// SIGQUIT asks for a core dump of the tool as it stands.
bool writes_output_first(int signal) { return signal != SIGQUIT; }

// Steps 3 to 5, the running calls ended already. False, and nothing done,
// when the output cannot be written now: its writer on this thread ends the
// tool itself once its step is done (end_by_signal).
bool end_as_the_signal_would(int signal) {
  if (writes_output_first(signal)) {
    if (const EndSignalOutput write_out = end_output.load(); write_out && !write_out(signal)) return false;
  }
  for (std::atomic<Cleanup>& slot : cleanups) {
    if (const Cleanup cleanup = slot.load()) cleanup();
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  return true;
}

// Step 2: a handler that was there before decides instead.
bool passed_to_previous_handler(int signal, siginfo_t* info, void* context) {
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (kEndSignals[i] != signal) continue;
    const struct sigaction& before = previous_actions[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(signal, info, context);
      return true;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
      return true;
    }
  }
  return false;
}

void on_end_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  end_running_calls(signal, info);
  if (!passed_to_previous_handler(signal, info, context)) end_as_the_signal_would(signal);
  errno = saved_errno;
}

}  // namespace

void install_end_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
      struct sigaction current {};
      if (::sigaction(kEndSignals[i], nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
      previous_actions[i] = current;
      struct sigaction action {};
      action.sa_sigaction = on_end_signal;
      ::sigemptyset(&action.sa_mask);
      for (int other : kEndSignals) ::sigaddset(&action.sa_mask, other);
      // The handler ends the tool, or returns to the tool's writer of
      // standard output in the middle of its write (script_output.h),
      // which must see that write end rather than start it again; a handler
      // that was there before keeps the restarts it had.
      action.sa_flags = SA_SIGINFO | (current.sa_flags & SA_RESTART);
      ::sigaction(kEndSignals[i], &action, nullptr);
    }
  });
}

bool add_end_signal_cleanup(void (*cleanup)() noexcept) {
  install_end_signal_handlers();
  for (std::atomic<Cleanup>& slot : cleanups) {
    Cleanup free = nullptr;
    if (slot.compare_exchange_strong(free, cleanup)) return true;
  }
  return false;
}

void set_end_signal_output(EndSignalOutput write_out) {
  end_output.store(write_out);
  install_end_signal_handlers();
}

void end_by_signal(int signal) noexcept {
  sigset_t ends;
  ::sigemptyset(&ends);
  for (int each : kEndSignals) ::sigaddset(&ends, each);
  ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  end_running_calls(signal, nullptr);
  end_as_the_signal_would(signal);
  ::_exit(128 + signal);  // not reached: the signal's default course ends the tool
}

}  // namespace tovik
