// The post-mortem's record (post_mortem.h): its out-of-line parts.
#include "walk/post_mortem.h"

#include "walk/walker.h"

namespace tovik {

void PostMortemRecord::release_returned_calls() {
  // The places stay for the next pile; what they hold goes: the first
  // place's scope and the functions the holders hold.
  slots_[0].scope = nullptr;
  for (const uint32_t i : holders_) slots_[i].function = nullptr;
  holders_.clear();
  returned_count_ = 0;
}

void PostMortemRecord::loop_resumes(const Node& loop) { statement_resumes(loop); }

void PostMortemRecord::grow_pile() { slots_.emplace_back(); }

void PostMortemRecord::forget_returned_calls() noexcept {
  slots_.clear();
  holders_.clear();
  returned_count_ = 0;
  returned_at_ = UINT64_MAX;
}

TryFailurePlace::TryFailurePlace(Walker& w) noexcept : w_(w), record_(w.post_mortem), hook_(w.debug_hook) {}

void TryFailurePlace::hold() {
  if (held_ || !record_.last_started_) return;
  const Node* last_started = record_.last_started_;
  const size_t count = record_.returned_count_;
  // Held only once the hook holds too: each hold is resumed or dropped.
  hook_->hold_failure(w_);
  Held& held = held_.emplace();
  held.last_started = last_started;
  held.count = count;
  if (count > 0) swap_pile(0);
}

void TryFailurePlace::resume() {
  const size_t count = held_->count;
  record_.statement_resumes(*held_->last_started);
  if (count > 0) {
    swap_pile(count);
    record_.returned_at_ = record_.serial_;
  }
  held_.reset();
  if (hook_) hook_->resume_failure(w_);
}

void TryFailurePlace::drop() noexcept {
  if (hook_) hook_->drop_failure(w_);
  const size_t count = held_->count;
  if (count > 0 && record_.returned_count_ == 0) {
    swap_pile(count);
    record_.release_returned_calls();
  }
  held_.reset();
}

void TryFailurePlace::swap_pile(size_t count) noexcept {
  held_->slots.swap(record_.slots_);
  held_->holders.swap(record_.holders_);
  record_.returned_count_ = count;
}

const WalkScope* walk_class_body_names(const Walker& w, size_t frames_out) {
  if (frames_out > w.call_depth) return nullptr;
  // A call a body made runs deeper, in a frame of its own; a class body
  // inside another in one frame reads its own names, not the outer's.
  // Depths never grow outwards along the chain.
  const size_t depth = w.call_depth - frames_out;
  const ClassBodyRun* run = w.class_body;
  while (run && run->depth > depth) run = run->outer;
  return run && run->depth == depth ? run->names : nullptr;
}

}  // namespace tovik
