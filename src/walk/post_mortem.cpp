// The post-mortem's record (post_mortem.h): its out-of-line parts.
#include "walk/post_mortem.h"

namespace tovik {

void walk_release_returned_calls(Walker& w) {
  // The places stay for the next pile; what they hold goes: the first
  // place's scope and the functions the holders hold.
  w.debug_returned_slots[0].scope = nullptr;
  for (const uint32_t i : w.debug_returned_holders) w.debug_returned_slots[i].function = nullptr;
  w.debug_returned_holders.clear();
  w.debug_returned_count = 0;
}

void walk_loop_resumes(Walker& w, const Node& loop) { walk_statement_resumes(w, loop); }

void walk_grow_return_pile(Walker& w) { w.debug_returned_slots.emplace_back(); }

void TryFailurePlace::hold() {
  if (held_ || !w_.debug_cursor) return;
  const Node* cursor = w_.debug_cursor;
  const size_t count = w_.debug_returned_count;
  // Held only once the hook holds too: each hold is resumed or dropped.
  w_.debug_hook->hold_failure(w_);
  Held& held = held_.emplace();
  held.cursor = cursor;
  held.count = count;
  if (count > 0) swap_pile(0);
}

void TryFailurePlace::resume() {
  const size_t count = held_->count;
  walk_statement_resumes(w_, *held_->cursor);
  if (count > 0) {
    swap_pile(count);
    w_.debug_returned_at = w_.debug_serial;
  }
  held_.reset();
  if (w_.debug_hook) w_.debug_hook->resume_failure(w_);
}

void TryFailurePlace::drop() noexcept {
  if (w_.debug_hook) w_.debug_hook->drop_failure(w_);
  const size_t count = held_->count;
  if (count > 0 && w_.debug_returned_count == 0) {
    swap_pile(count);
    walk_release_returned_calls(w_);
  }
  held_.reset();
}

void TryFailurePlace::swap_pile(size_t count) noexcept {
  held_->slots.swap(w_.debug_returned_slots);
  held_->holders.swap(w_.debug_returned_holders);
  w_.debug_returned_count = count;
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

void walk_forget_returned_calls(Walker& w) noexcept {
  w.debug_returned_slots.clear();
  w.debug_returned_holders.clear();
  w.debug_returned_count = 0;
  w.debug_returned_at = UINT64_MAX;
}

}  // namespace tovik
