// The debug adapter's request channel: an unbounded first-in-first-out queue
// of parsed messages from the reader thread, its one sender, to the adapter
// on the main thread, its one receiver; and, beside the queue, the one frame
// the sender hands over when it has no memory to finish it.
//
// An element is a message or the end marker (none), which the reader sends
// once when the input ends or a frame is bad. The receiver treats the end
// marker and a channel whose sender has gone alike: both are the end, and
// every receive after it reports the end again. A sender whose receiver has
// gone is told so and stops.
//
// A handed-over frame (dap/transport.h) comes after every message queued
// before it: the sender waits while the receiver finishes it on its own
// thread, then hands it back with whether the sender reads on (not when
// the frame met the end of input, which is then the end for the receiver
// too). Handing over allocates nothing, so a sender that found no room
// for a message, or for its place in the queue, hands it over all the
// same.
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

struct DapHandedFrame;

class RequestChannel {
 public:
  // ---- the sender's side ----------------------------------------------------
  // Queues a message (or, with none, the end marker); false when the
  // receiver has gone. Where the queue has no room (std::bad_alloc) the
  // message is left as it was.
  bool send(std::optional<Json>&& message);
  // Hands `frame` to the receiver and waits until the receiver hands it
  // back: whether to read on (false at the end of input, or when the
  // receiver has gone).
  bool hand_over(DapHandedFrame& frame);
  // The sender is done: once the queue drains, receives report the end.
  void close_sender();

  // ---- the receiver's side --------------------------------------------------
  enum class Poll { Message, Handed, Empty, End };
  // The next message into `out`, waiting for one; or a frame handed over
  // (handed()), or the end.
  Poll receive(Json& out);
  // The same without waiting: Empty when nothing is there.
  Poll try_receive(Json& out);
  // The frame handed over, once a receive has reported it.
  DapHandedFrame& handed() const { return *handed_; }
  // The receiver has finished the frame handed over; with `read_on` false
  // it met the end of input, and every receive reports the end from now.
  void hand_back(bool read_on);
  // The receiver is done: later sends are refused.
  void close_receiver();
  // Set from the moment a message (or the end, or a frame handed over) is
  // there until try_receive finds the channel empty: a flag the receiver
  // can test without the lock.
  const std::atomic<bool>* waiting_flag() const noexcept { return &waiting_; }

 private:
  // The next element under the lock, if there is one.
  std::optional<Poll> take(Json& out);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable handed_back_;
  std::deque<std::optional<Json>> queue_;
  DapHandedFrame* handed_ = nullptr;
  bool read_on_ = true;  // what the receiver said of the last frame handed back
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
  bool ended_ = false;  // the receiver has met the end
  std::atomic<bool> waiting_{false};  // changed under the lock only
};

}  // namespace tovik
