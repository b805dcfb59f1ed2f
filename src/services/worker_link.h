// The link between a caller that waits with a deadline and the worker thread
// that runs a script for it: a channel that carries the worker's one outcome,
// and a way for the caller to stop the worker's machine once it gives up.
//
// Both ends hold the link by a shared pointer, so it lives as long as the
// longer-lived of the two: a worker abandoned at the deadline still sends
// into a valid link, and its outcome is dropped with the link. The caller
// answers at the deadline whatever the worker does; the worker's machine is
// cancelled then (Vm::request_cancel) and its thread ends at the machine's
// next poll of its stop flag, instead of looping for the life of the process;
// the temporary files its whole-file writes have named go at once
// (support/files/partial_files.h), since the caller may end the process
// first.
//
// Invariant: the machine pointer is set only between attach and detach,
// under the mutex, so the caller never touches a machine that is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "support/files/partial_files.h"
#include "vm/vm.h"

namespace tovik {

// The part of a link that concerns the worker's machine, whatever the
// outcome's type.
class MachineLink {
 public:
  // Registers the machine about to run; false when the caller has already
  // given up, and then the worker should not start it.
  bool attach(Vm& vm) {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    vm_ = &vm;
    return true;
  }
  // Unregisters the machine; call before it goes away.
  void detach() {
    std::lock_guard lock(mutex_);
    vm_ = nullptr;
  }

 protected:
  // Under the mutex: the caller gives up and stops a machine still running.
  void abandon_locked() {
    abandoned_ = true;
    if (vm_ != nullptr) {
      vm_->request_cancel();
      remove_partial_files_of(&vm_->cancel_signal());
    }
  }

  std::mutex mutex_;
  bool abandoned_ = false;

 private:
  Vm* vm_ = nullptr;
};

template <class T>
class WorkerLink final : public MachineLink {
 public:
  using Clock = std::chrono::steady_clock;

  // ---- the worker's side --------------------------------------------------
  // Hands over the outcome (dropped when the caller is gone). Only the first
  // message counts.
  void send(T outcome) {
    {
      std::lock_guard lock(mutex_);
      if (abandoned_ || outcome_) return;
      outcome_.emplace(std::move(outcome));
    }
    ready_.notify_all();
  }
  // The worker ends without an outcome (it could not produce one).
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // ---- the caller's side --------------------------------------------------
  // Waits for the outcome until the deadline (none: without one). Gives none
  // when the deadline passed or the worker closed without an outcome; the
  // caller has then given up: a machine still running is cancelled.
  std::optional<T> receive(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    auto arrived = [this] { return outcome_.has_value() || closed_; };
    if (deadline) {
      ready_.wait_until(lock, *deadline, arrived);
    } else {
      ready_.wait(lock, arrived);
    }
    if (outcome_) return std::move(outcome_);
    abandon_locked();
    return std::nullopt;
  }

 private:
  std::condition_variable ready_;
  std::optional<T> outcome_;
  bool closed_ = false;
};

}  // namespace tovik
