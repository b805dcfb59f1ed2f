/*
 * Passes parsed messages from the reader thread to the adapter's thread, with one mutex guarding
 * the queue, the handed-over frame and the closing flags. Both receiving calls decide through
 * take, which must run under that lock. Two condition variables carry the wake-ups: ready_ for the
 * receiver, handed_back_ for a sender blocked in hand_over.
 */
#include "dap/request_channel.h"

#include <utility>

namespace tovik {

bool RequestChannel::send(std::optional<Json>&& message) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return false;
    queue_.push_back(std::move(message));
    waiting_.store(true);
  }
  ready_.notify_one();
  return true;
}

bool RequestChannel::hand_over(DapHandedFrame& frame) {
  std::unique_lock lock(mutex_);
  if (receiver_closed_) return false;
  handed_ = &frame;
  waiting_.store(true);
  ready_.notify_one();
  // The wait releases the lock so the receiver can reach the frame. Closing the receiver also ends
  // it, which frees a sender whose frame was not finished.
  handed_back_.wait(lock, [this] { return handed_ == nullptr || receiver_closed_; });
  handed_ = nullptr;
  return !receiver_closed_ && read_on_;
}

void RequestChannel::close_sender() {
  {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    waiting_.store(true);
  }
  ready_.notify_one();
}

std::optional<RequestChannel::Poll> RequestChannel::take(Json& out) {
  if (ended_) return Poll::End;
  // The queue is emptied before a handed frame or the sender's closing is reported, which keeps
  // arrival order.
  if (!queue_.empty()) {
    std::optional<Json> element = std::move(queue_.front());
    queue_.pop_front();
    if (!element) {
      ended_ = true;
      return Poll::End;
    }
    out = std::move(*element);
    return Poll::Message;
  }
  if (handed_ != nullptr) return Poll::Handed;
  if (sender_closed_) return Poll::End;
  return std::nullopt;
}

RequestChannel::Poll RequestChannel::receive(Json& out) {
  std::unique_lock lock(mutex_);
  std::optional<Poll> poll;
  ready_.wait(lock, [&] { return (poll = take(out)).has_value(); });
  return *poll;
}

RequestChannel::Poll RequestChannel::try_receive(Json& out) {
  std::lock_guard lock(mutex_);
  if (std::optional<Poll> poll = take(out)) return *poll;
  // Cleared under the lock that senders set it under, so a message arriving now cannot lose its
  // flag.
  waiting_.store(false);
  return Poll::Empty;
}

void RequestChannel::hand_back(bool read_on) {
  {
    std::lock_guard lock(mutex_);
    handed_ = nullptr;
    read_on_ = read_on;
    if (!read_on) ended_ = true;
  }
  handed_back_.notify_one();
}

void RequestChannel::close_receiver() {
  {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    queue_.clear();
  }
  handed_back_.notify_one();
}

}  // namespace tovik
