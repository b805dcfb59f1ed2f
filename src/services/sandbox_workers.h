// The count of sandbox workers alive in the process: the threads of timed
// runs, which their callers detach and give up on at a deadline (the
// worker's run is cancelled then, and its thread ends once its code stops).
// The agent server's evaluations run in child processes instead, killed at
// their deadline (mcp/eval_child.h).
//
// A caller takes a WorkerTicket before it starts a worker and moves it into
// the worker, which holds it until its body returns. The count lets a caller
// refuse to start more than a set number of workers, and lets a process that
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
