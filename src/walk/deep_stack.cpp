#include "walk/deep_stack.h"

#include <sys/mman.h>

#include <cstdint>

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
// limits leave (support/address_space.h), so that the run has the rest.
// A smaller stack than this is not worth the switch: the work runs on the
// thread's own.
constexpr size_t kLeastSize = size_t{16} << 20;
constexpr uintptr_t kPage = 4096;

// While a run is on it, the stack stands for the failure handler
// (support/memory_reserve.h): when the heap finds no room, the pages below
// the running frame, less a margin for the unwinding and the report, go
// back, the guard pages and the walker's bound move up above them, and the
// recursion may go no deeper than that. Sized for the deepest recursion a
// limit allows, the stack would otherwise keep from a run that never goes
// deep the room its heap needs (and a limit just large enough for the stack
// to be made would leave the run less than a smaller one, where the work
// runs on the thread's own stack).
struct DeepStack final : RoomGiver {
  char* base = nullptr;  // lowest address of the mapping, guard pages first
  size_t size = 0;       // of the mapping
  bool unavailable = false;
  bool in_use = false;
  // Made smaller than kDeepStackSize, or not made, for a memory limit.
  bool cut_by_limit = false;
  DeepStack() = default;
  DeepStack(const DeepStack&) = delete;
  DeepStack& operator=(const DeepStack&) = delete;
  ~DeepStack() {
    if (base) munmap(base, size);
  }

  bool ready() {
    if (base) return true;
    if (unavailable) return false;
    const size_t wanted = memory_share(kDeepStackSize, kDeepStackShare) & ~(kGuardSize - 1);
    cut_by_limit = wanted < kDeepStackSize;
    void* p = wanted < kLeastSize ? MAP_FAILED
                                  : mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED || mprotect(p, kGuardSize, PROT_NONE) != 0) {
      if (p != MAP_FAILED) munmap(p, wanted);
      // Refused for want of room: the limits left less than the share.
      if (p == MAP_FAILED && memory_room()) cut_by_limit = true;
      unavailable = true;
      return false;
    }
    base = static_cast<char*>(p);
    size = wanted;
    // A deep recursion walks down tens of megabytes of fresh stack; in
    // small pages each 4 KiB is a fault of its own, and those faults cost
    // more than the calls. The kernel gives stacks no huge pages unless
    // asked (where it cannot, the advice is ignored).
    madvise(base + kGuardSize, size - kGuardSize, MADV_HUGEPAGE);
    return true;
  }

  void give_back_pages() { madvise(base + kGuardSize, size - kGuardSize - kKeptSize, MADV_DONTNEED); }

  size_t give_back_room() noexcept override {
    if (!in_use || base == nullptr) return 0;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto low = reinterpret_cast<uintptr_t>(base) + kGuardSize;
    const auto high = reinterpret_cast<uintptr_t>(base) + size;
    if (here <= low || here >= high || here - low < kKeptSize + kGuardSize + kPage) return 0;
    const uintptr_t new_guard = ((here - kKeptSize) & ~(kPage - 1)) - kGuardSize;
    if (new_guard <= reinterpret_cast<uintptr_t>(base) ||
        mprotect(reinterpret_cast<void*>(new_guard), kGuardSize, PROT_NONE) != 0)
      return 0;
    const size_t given = new_guard - reinterpret_cast<uintptr_t>(base);
    if (munmap(base, given) != 0) return 0;
    base = reinterpret_cast<char*>(new_guard);
    size -= given;
    cut_by_limit = true;
    raise_stack_bound(new_guard + kGuardSize);
    return given;
  }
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

bool walker_stack_cut_by_limit() noexcept { return t_stack.cut_by_limit; }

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
  GivingBackRoom giving_back(stack);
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
