/*
 * Keeps one process-wide count of live tickets behind a mutex; releasing a ticket wakes whoever
 * waits for the count to reach zero.
 */
#include "services/sandbox_workers.h"

#include <condition_variable>
#include <mutex>

namespace tovik {

namespace {

struct LiveWorkers {
  std::mutex mutex;
  std::condition_variable ended;
  size_t count = 0;
};

// Never destroyed: a worker may release its ticket while the process is
// already running its static destructors.
LiveWorkers& live() {
  static LiveWorkers* workers = new LiveWorkers;
  return *workers;
}

}  // namespace

std::optional<WorkerTicket> WorkerTicket::take(size_t cap) {
  LiveWorkers& w = live();
  std::lock_guard lock(w.mutex);
  if (w.count >= cap) return std::nullopt;
  ++w.count;
  // The temporary moved from here dies while the lock is held; its cleared held_ keeps its
  // destructor from locking the mutex again.
  return WorkerTicket();
}

WorkerTicket::~WorkerTicket() {
  if (!held_) return;
  LiveWorkers& w = live();
  {
    std::lock_guard lock(w.mutex);
    --w.count;
  }
  w.ended.notify_all();
}

size_t live_sandbox_workers() {
  LiveWorkers& w = live();
  std::lock_guard lock(w.mutex);
  return w.count;
}

bool wait_for_sandbox_workers(std::chrono::steady_clock::time_point deadline) {
  LiveWorkers& w = live();
  std::unique_lock lock(w.mutex);
  // Returns the condition itself, so a deadline already past still gives true when the count is
  // zero.
  return w.ended.wait_until(lock, deadline, [&] { return w.count == 0; });
}

}  // namespace tovik
