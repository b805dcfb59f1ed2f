#include "walk/deep_stack.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "support/address_space.h"
#include "support/memory_reserve.h"
#include "support/stack_guard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define TOVIK_SWITCHES_FIBERS 1
#endif

namespace tovik {

namespace {

// Inaccessible pages below the stack: running past the end faults instead
// of writing over whatever lies below. The walker's guard stops long before.
constexpr size_t kGuardSize = size_t{64} << 10;
// After a run, the pages below the top this many bytes go back to the system.
constexpr size_t kKeptSize = size_t{1} << 20;
// Under a memory limit the stack, untouched as most of it stays, counts
// against the limit whole: it takes at most kDeepStackShare of the room the
// limits leave (support/memory_reserve.h), so that the run has the rest.
// A smaller stack than this is not worth the switch: the work runs on the
// thread's own.
constexpr size_t kLeastSize = size_t{16} << 20;
constexpr uintptr_t kPage = 4096;

// Once made, the stack stands for the failure handler (the rules:
// support/memory_reserve.h): when the heap finds no room, the pages below
// the running frame, less a margin for the unwinding and the report, go
// back (all but the top while no run is on it), the guard pages and the
// walker's bound move up above them, and the recursion may go no deeper
// than that until it takes them back: the call that reaches the bound maps
// them again where they were when the limits leave room for them, and a
// run that starts on the stack finds it whole again. Sized for the deepest
// recursion a limit allows, the stack would otherwise keep from a run that
// never goes deep the room its heap needs (and a limit just large enough
// for the stack to be made would leave the run less than a smaller one,
// where the work runs on the thread's own stack).
struct DeepStack final : RoomGiver {
  char* base = nullptr;       // lowest address of the mapping, guard pages first
  size_t size = 0;            // of the mapping
  char* full_base = nullptr;  // base as made: what lies between went back
  bool unavailable = false;
  bool in_use = false;
  // Made smaller than kDeepStackSize, or not made, for a memory limit.
  bool made_small = false;
  std::optional<GivingBackRoom> standing;
  DeepStack() = default;
  DeepStack(const DeepStack&) = delete;
  DeepStack& operator=(const DeepStack&) = delete;
  ~DeepStack() {
    standing.reset();
    if (base) munmap(base, size);
  }

  bool cut_by_limit() const noexcept { return made_small || base != full_base; }

  bool ready() {
    if (base) {
      // A run starts on the stack whole again.
      if (base != full_base) take_back_room();
      return true;
    }
    if (unavailable) return false;
    const size_t wanted = memory_share(kDeepStackSize, kDeepStackShare) & ~(kGuardSize - 1);
    made_small = wanted < kDeepStackSize;
    void* p = wanted < kLeastSize ? MAP_FAILED : map_fresh(nullptr, wanted, MAP_NORESERVE | MAP_STACK);
    if (p == MAP_FAILED || mprotect(p, kGuardSize, PROT_NONE) != 0) {
      if (p != MAP_FAILED) munmap(p, wanted);
      // Refused for want of room: the limits left less than the share.
      if (p == MAP_FAILED && memory_room()) made_small = true;
      unavailable = true;
      return false;
    }
    base = full_base = static_cast<char*>(p);
    size = wanted;
    // A deep recursion walks down tens of megabytes of fresh stack; in
    // small pages each 4 KiB is a fault of its own, and those faults cost
    // more than the calls. The kernel gives stacks no huge pages unless
    // asked (where it cannot, the advice is ignored).
    madvise(base + kGuardSize, size - kGuardSize, MADV_HUGEPAGE);
    standing.emplace(*this);
    return true;
  }

  void give_back_pages() { madvise(base + kGuardSize, size - kGuardSize - kKeptSize, MADV_DONTNEED); }

  // Gives back what lies below `keep_from` (the guard pages moving up to
  // end there), if anything; the bytes given back.
  size_t give_back_below(uintptr_t keep_from) noexcept {
    const auto low = reinterpret_cast<uintptr_t>(base);
    if (keep_from < low + 2 * kGuardSize + kPage) return 0;
    const uintptr_t new_guard = (keep_from & ~(kPage - 1)) - kGuardSize;
    if (mprotect(reinterpret_cast<void*>(new_guard), kGuardSize, PROT_NONE) != 0) return 0;
    const size_t given = new_guard - low;
    if (munmap(base, given) != 0) return 0;
    base = reinterpret_cast<char*>(new_guard);
    size -= given;
    return given;
  }

  size_t give_back_room() noexcept override {
    if (base == nullptr) return 0;
    const auto high = reinterpret_cast<uintptr_t>(base) + size;
    if (!in_use) return give_back_below(high - kKeptSize);
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto low = reinterpret_cast<uintptr_t>(base) + kGuardSize;
    if (here <= low || here >= high || here - low < kKeptSize + kGuardSize + kPage) return 0;
    const size_t given = give_back_below(here - kKeptSize);
    if (given > 0) move_stack_bound(reinterpret_cast<uintptr_t>(base) + kGuardSize);
    return given;
  }

  // Maps again what went back below the stack, down to its base as made,
  // or as far down as can be had, and no less than down to `need_low`; the
  // bytes taken back.
  size_t take_back_below(uintptr_t need_low) noexcept {
    const auto full = reinterpret_cast<uintptr_t>(full_base), now = reinterpret_cast<uintptr_t>(base);
    if (base == nullptr || full >= now) return 0;
    // The new guard pages end where the room is needed.
    uintptr_t least = need_low > full + kGuardSize ? ((need_low - kGuardSize) & ~(kPage - 1)) : full;
    if (least >= now) return 0;
    // Room enough for the guard pages besides (a give-back leaves that much).
    least = std::max(full, std::min(least, now - kGuardSize - kPage));
    for (uintptr_t to = full;; to = std::min(least, to + (now - to) / 2 / kPage * kPage)) {
      if (map_room_at(reinterpret_cast<void*>(to), now - to, true, to == full)) {
        if (mprotect(reinterpret_cast<void*>(to), kGuardSize, PROT_NONE) != 0 ||
            mprotect(base, kGuardSize, PROT_READ | PROT_WRITE) != 0) {
          munmap(reinterpret_cast<void*>(to), now - to);
          return 0;
        }
        madvise(reinterpret_cast<void*>(to + kGuardSize), now - to, MADV_HUGEPAGE);
        base = reinterpret_cast<char*>(to);
        size += now - to;
        if (in_use) move_stack_bound(to + kGuardSize);
        return now - to;
      }
      if (to >= least) return 0;
    }
  }

  // A run whose calls take a quarter of the stack as made or more: the
  // recursion holds the room (its scopes hold the heap as its frames hold
  // the stack), not a large value.
  bool holds_a_deep_run() const noexcept override {
    if (!in_use || base == nullptr) return false;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto low = reinterpret_cast<uintptr_t>(base), top = low + size;
    return here > low && here < top && top - here >= (top - reinterpret_cast<uintptr_t>(full_base)) / 4;
  }

  // As much as can be had, down to the base as made: the least it takes is
  // a page below where the stack now begins.
  size_t take_back_room() noexcept override { return take_back_below(reinterpret_cast<uintptr_t>(base)); }
};

thread_local DeepStack t_stack;

// Calls fn(arg) with the stack pointer at `top` and returns on the
// caller's stack. rbx, which the callee preserves, keeps the caller's stack
// pointer; everything else a call may change is declared clobbered.
[[gnu::noinline]] void call_on_stack(char* top, void (*fn)(void*), void* arg) {
#if defined(__x86_64__)
  asm volatile(
      "mov %%rsp, %%rbx\n\t"
      "mov %[top], %%rsp\n\t"
      "mov %[arg], %%rdi\n\t"
      "call *%[fn]\n\t"
      "mov %%rbx, %%rsp\n\t"
      :
      : [top] "r"(top), [fn] "r"(fn), [arg] "r"(arg)
      : "rbx", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2",
        "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",
        "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
#else
  (void)top;
  fn(arg);
#endif
}

// One run on the deep stack.
struct Switch {
  void (*work)(void*) = nullptr;
  void* context = nullptr;
  const void* caller_bottom = nullptr;  // the thread's own stack, for the sanitizer
  size_t caller_size = 0;
};

void run_switched_work(void* p) {
  Switch& s = *static_cast<Switch*>(p);
#ifdef TOVIK_SWITCHES_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s.caller_bottom, &s.caller_size);
#endif
  {
    StackBoundScope bounds(reinterpret_cast<uintptr_t>(t_stack.base + kGuardSize));
    s.work(s.context);
  }
#ifdef TOVIK_SWITCHES_FIBERS
  // The frames on the deep stack end here; the next run starts afresh.
  __sanitizer_start_switch_fiber(nullptr, s.caller_bottom, s.caller_size);
#endif
}

// Where the walker's guard must stop the work on the thread's own stack, 0
// for the system's bound. Under an address-space limit, which would refuse
// the main thread's stack its next page once the run's heap has taken the
// room, that stack is grown ahead of the run by at most the deep stack's
// share (support/stack_guard.h), and the guard stops the work there; where
// less is left than the share, the recursion runs out of memory sooner, as
// it would on a deep stack made smaller.
uintptr_t grow_own_stack() { return grow_main_stack(memory_share(kDeepStackSize, kDeepStackShare)); }

// Runs the work on the thread's own stack, when no deep stack could be made.
void run_on_own_stack(DeepStack& stack, void (*work)(void*), void* context) {
  const uintptr_t low = grow_own_stack();
  stack.in_use = true;
  if (low == 0) {
    work(context);
  } else {
    StackBoundScope bounds(low);
    work(context);
    // The pages a recursion took go back to the system; the stack keeps its
    // size.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~(kPage - 1);
    if (here > low + kKeptSize) madvise(reinterpret_cast<void*>(low), here - kKeptSize - low, MADV_DONTNEED);
  }
  stack.in_use = false;
}

}  // namespace

bool walker_stack_cut_by_limit() noexcept { return t_stack.cut_by_limit(); }

bool take_back_walker_stack(size_t headroom) noexcept {
  DeepStack& stack = t_stack;
  if (!stack.in_use || stack.base == nullptr) return false;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const auto low = reinterpret_cast<uintptr_t>(stack.base) + kGuardSize;
  // The bound the call checks against is the stack's only while the run is
  // on it, not on a stack of the thread's own below it.
  const auto high = reinterpret_cast<uintptr_t>(stack.base) + stack.size;
  if (here <= low || here >= high || here - low > headroom + kPage || here < headroom + kPage) return false;
  stack.take_back_below(here - headroom - kPage);
  return reinterpret_cast<uintptr_t>(stack.base) + kGuardSize < here - headroom - kPage;
}

void run_on_deep_stack(void (*work)(void* context), void* context) {
  DeepStack& stack = t_stack;
#if !defined(__x86_64__)
  stack.unavailable = true;
#endif
  if (stack.in_use) {
    work(context);
    return;
  }
  if (!stack.ready()) return run_on_own_stack(stack, work, context);
  Switch s;
  s.work = work;
  s.context = context;
  stack.in_use = true;
#ifdef TOVIK_SWITCHES_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack.base, stack.size);
#endif
  call_on_stack(stack.base + stack.size, run_switched_work, &s);
#ifdef TOVIK_SWITCHES_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  stack.in_use = false;
  stack.give_back_pages();
}

}  // namespace tovik
