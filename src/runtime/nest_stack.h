// The explicit stack that equality, ordering and display keep while they
// walk nested containers, so that the depth of a structure costs heap memory
// rather than machine stack: any depth that fits in memory gives its answer.
//
// Each frame carries the key of what it has open (a container, or a pair of
// containers being compared), and the stack answers whether a key is open on
// the current path, and at which depth: a container met again while it is
// open holds itself.
// Short paths, the common case, are scanned in place with no allocation;
// past kScanDepth frames the keys are also kept in a hash set, so a walk of
// depth n stays linear in n. The set keeps the keys of the first kScanDepth
// frames until the path is that short again, so a walk that keeps stepping
// just past kScanDepth (many small containers at that depth) does not fill
// the set anew for each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovik {

struct Object;

// Left alone, a frame array costs nothing to set up; frames are written
// before they are read.
struct NestKey {
  const Object* left;
  const Object* right;
  bool operator==(const NestKey&) const = default;
};

struct NestKeyHash {
  size_t operator()(const NestKey& k) const noexcept {
    const auto a = reinterpret_cast<uintptr_t>(k.left);
    const auto b = reinterpret_cast<uintptr_t>(k.right);
    return std::hash<uintptr_t>()(a * 0x9E3779B97F4A7C15u ^ b);
  }
};

// Frame must be default-constructible and have a member `NestKey key`.
template <class Frame>
class NestStack {
 public:
  static constexpr size_t kScanDepth = 32;

  NestStack() = default;
  NestStack(const NestStack&) = delete;
  NestStack& operator=(const NestStack&) = delete;

  bool empty() const noexcept { return depth_ == 0; }
  size_t size() const noexcept { return depth_; }

  // The top frame; the reference lasts until the next push.
  Frame& top() noexcept { return depth_ <= kScanDepth ? near_[depth_ - 1] : far_.back(); }

  static constexpr size_t kNotOpen = SIZE_MAX;

  bool holds(const NestKey& key) const { return depth_of(key) != kNotOpen; }

  // The index of the frame that has the key open (0 at the bottom), or
  // kNotOpen.
  size_t depth_of(const NestKey& key) const {
    if (depth_ > kScanDepth) {
      auto it = open_->find(key);
      return it == open_->end() ? kNotOpen : it->second;
    }
    for (size_t i = 0; i < depth_; ++i)
      if (near_[i].key == key) return i;
    return kNotOpen;
  }

  // A new top frame holding `key`, for the caller to fill in (filling it
  // in place, rather than copying a finished frame in, spares the copy).
  Frame& push(const NestKey& key) {
    Frame* frame;
    if (depth_ < kScanDepth) {
      frame = &near_[depth_];
    } else {
      if (!open_) open_ = std::make_unique<std::unordered_map<NestKey, size_t, NestKeyHash>>();
      if (depth_ == kScanDepth && open_->empty()) {
        for (size_t i = 0; i < kScanDepth; ++i) open_->emplace(near_[i].key, i);
      }
      open_->emplace(key, depth_);
      frame = &far_.emplace_back();
    }
    ++depth_;
    frame->key = key;
    return *frame;
  }

  void pop() {
    if (depth_ > kScanDepth) {
      open_->erase(far_.back().key);
      far_.pop_back();
      --depth_;
      return;
    }
    if (depth_ == kScanDepth && open_ && !open_->empty()) open_->clear();  // the near frames' keys
    near_[--depth_] = Frame();  // lets go of anything the frame holds
  }

 private:
  Frame near_[kScanDepth];
  std::vector<Frame> far_;
  // The open keys and their depths, made on the first deep path.
  std::unique_ptr<std::unordered_map<NestKey, size_t, NestKeyHash>> open_;
  size_t depth_ = 0;
};

}  // namespace tovik
