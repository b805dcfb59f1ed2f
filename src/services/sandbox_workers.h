// The count of sandbox workers alive in the process: the threads of timed
// runs and of the agent server's evaluations, which their callers detach
// and give up on at a deadline (the worker's run is cancelled then, and its
// thread ends once its code stops).
//
// A caller takes a WorkerTicket before it starts a worker and moves it into
// the worker, which holds it until its body returns. The count lets a caller
// refuse to start more than a set number of workers (an agent that keeps
// sending endless loops must not pile up threads), and lets a process that
// is about to end know whether a worker still runs: returning from main then
// would destroy static objects under the worker's feet, so such a process
// ends with _Exit instead, after it has written everything it writes.
//
// Invariant: the count equals the number of tickets alive; a ticket that was
// moved from counts for nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace tovik {

class WorkerTicket {
 public:
  // A ticket, or none when `cap` workers are alive already.
  static std::optional<WorkerTicket> take(size_t cap);
  // A ticket as soon as fewer than `cap` workers are alive, or none when
  // the deadline passes first. A worker whose caller gave up on it is
  // cancelled and gives its ticket back when its code stops, so a caller
  // that waits a little gets that ticket instead of being refused.
  static std::optional<WorkerTicket> take_until(size_t cap, std::chrono::steady_clock::time_point deadline);

  WorkerTicket(WorkerTicket&& other) noexcept : held_(other.held_) { other.held_ = false; }
  WorkerTicket& operator=(WorkerTicket&&) = delete;
  WorkerTicket(const WorkerTicket&) = delete;
  WorkerTicket& operator=(const WorkerTicket&) = delete;
  ~WorkerTicket();

 private:
  WorkerTicket() = default;
  bool held_ = true;
};

// No cap: the command line's own timed run.
inline constexpr size_t kUnlimitedWorkers = static_cast<size_t>(-1);

// Workers alive now.
size_t live_sandbox_workers();

// Waits until no worker is alive or the deadline passes; whether none is.
bool wait_for_sandbox_workers(std::chrono::steady_clock::time_point deadline);

}  // namespace tovik
