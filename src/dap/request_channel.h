// The debug adapter's request channel: an unbounded first-in-first-out queue
// of parsed messages from the reader thread, its one sender, to the adapter
// on the main thread, its one receiver.
//
// An element is a message or the end marker (none), which the reader sends
// once when the input ends or a frame is bad. The receiver treats the end
// marker and a channel whose sender has gone alike: both are the end, and
// every receive after it reports the end again. A sender whose receiver has
// gone is told so and stops.
//
// Both ends hold the channel by a shared pointer: the reader thread is
// detached and may still be blocked in a read of standard input when the
// adapter is done with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "support/json/json.h"

namespace tovik {

class RequestChannel {
 public:
  // ---- the sender's side ----------------------------------------------------
  // Queues a message (or, with none, the end marker); false when the
  // receiver has gone.
  bool send(std::optional<Json> message);
  // The sender is done: once the queue drains, receives report the end.
  void close_sender();

  // ---- the receiver's side --------------------------------------------------
  // The next message, waiting for one; none at the end.
  std::optional<Json> receive();
  enum class Poll { Message, Empty, End };
  // The next message into `out` without waiting.
  Poll try_receive(Json& out);
  // The receiver is done: later sends are refused.
  void close_receiver();
  // Set from the moment a message (or the end) is queued until try_receive
  // finds the queue empty: a flag the receiver can test without the lock.
  const std::atomic<bool>* waiting_flag() const noexcept { return &waiting_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<Json>> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
  bool ended_ = false;  // the receiver has met the end
  std::atomic<bool> waiting_{false};  // changed under the lock only
};

}  // namespace tovik
