#include "dap/request_channel.h"

#include <utility>

namespace tovik {

bool RequestChannel::send(std::optional<Json> message) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return false;
    queue_.push_back(std::move(message));
    waiting_.store(true);
  }
  ready_.notify_one();
  return true;
}

void RequestChannel::close_sender() {
  {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    waiting_.store(true);
  }
  ready_.notify_one();
}

std::optional<Json> RequestChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return ended_ || !queue_.empty() || sender_closed_; });
  if (ended_ || queue_.empty()) return std::nullopt;
  std::optional<Json> element = std::move(queue_.front());
  queue_.pop_front();
  if (!element) ended_ = true;
  return element;
}

RequestChannel::Poll RequestChannel::try_receive(Json& out) {
  std::lock_guard lock(mutex_);
  if (ended_) return Poll::End;
  if (queue_.empty()) {
    if (sender_closed_) return Poll::End;
    waiting_.store(false);
    return Poll::Empty;
  }
  std::optional<Json> element = std::move(queue_.front());
  queue_.pop_front();
  if (!element) {
    ended_ = true;
    return Poll::End;
  }
  out = std::move(*element);
  return Poll::Message;
}

void RequestChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  queue_.clear();
}

}  // namespace tovik
