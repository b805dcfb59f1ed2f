// Machine-stack headroom for recursive code.
//
// Code that recurses on the shape of its input (the parser over nesting,
// the JSON writer and the config module over nested containers) asks
// `stack_headroom` before each level and fails with its own clear error when
// the machine stack is nearly used up, whatever `ulimit -s` allows. The
// bound is the lowest usable address of the running thread's stack, found
// once per thread; code that moves a thread onto a stack of its own sets the
// bound for as long as it runs there (`StackBoundScope`). On the main
// thread the bound is the stack limit's, while an address-space limit may
// refuse the stack's growth well above it: work on the main thread grows
// the stack ahead (`grow_main_stack`) and sets the bound where the growth
// ended, the command line by a worker's stack (process/worker_thread.h),
// the walker by its deep stack's share where it could not make one
// (walk/deep_stack.h). When the system does not tell the bound, or the
// current frame lies outside it, the check says yes: it never refuses work
// it cannot judge.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik {

namespace stack_guard_detail {
// The bound, ~uintptr_t{0} until it is first asked for on this thread.
extern thread_local constinit uintptr_t t_stack_low;
uintptr_t find_stack_low() noexcept;
}  // namespace stack_guard_detail

// The lowest usable address of the current thread's machine stack, or 0.
// Inline: the walker asks at every call.
inline uintptr_t thread_stack_low() noexcept {
  const uintptr_t low = stack_guard_detail::t_stack_low;
  if (low == ~uintptr_t{0}) [[unlikely]]
    return stack_guard_detail::find_stack_low();
  return low;
}

// Whether at least `bytes` of machine stack remain below the caller's frame.
inline bool stack_headroom(size_t bytes) noexcept {
  const uintptr_t low = thread_stack_low();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return low == 0 || here < low || here - low > bytes;
}

// Headroom that value operations that recurse (the JSON writer, the config
// module, the file listing) keep free below one level of their recursion.
inline constexpr size_t kValueRecursionReserve = size_t{64} << 10;

// Grows the main thread's stack under an address-space limit so that it
// holds `bytes` below the caller's frame, as far as the stack limit lets it
// and the room the limit leaves allows, less `leave` for the reservations
// the work makes after it (support/memory_reserve.h), and gives the lowest
// address it has been grown to, now or before (the pages stay mapped, so a
// growth holds for the rest of the process): the bound for work that must
// not meet a refused growth. 0 where nothing needs growing: no
// address-space limit, another thread (whose stack was mapped whole when
// the thread was made), or a bound the system does not tell.
uintptr_t grow_main_stack(size_t bytes, size_t leave = 0) noexcept;

// Whether the thread works within a bound where such a growth ended short
// of what was asked, for want of room under the limit: work refused there
// for want of stack has run out of memory, which a larger limit gives.
bool stack_cut_by_memory_limit() noexcept;

// Sets the thread's stack bound while code runs on a stack of its own.
class StackBoundScope {
 public:
  explicit StackBoundScope(uintptr_t low) noexcept;
  ~StackBoundScope();
  StackBoundScope(const StackBoundScope&) = delete;
  StackBoundScope& operator=(const StackBoundScope&) = delete;

 private:
  uintptr_t saved_;
};

// The lowest pages of the stack the thread runs on went back to the system
// while it runs, or came back (a stack of its own giving back room and
// taking it back, support/memory_reserve.h): the bound moves to `low` until
// the innermost StackBoundScope ends.
void move_stack_bound(uintptr_t low) noexcept;

}  // namespace tovik
