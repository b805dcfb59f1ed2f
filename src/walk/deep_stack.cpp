#include "walk/deep_stack.h"

#include <alloca.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "support/address_space.h"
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
// Address space left to the run beyond the growth of the thread's own
// stack ahead of it (below): what another thread may map meanwhile.
constexpr size_t kGrowthMargin = size_t{256} << 10;
constexpr uintptr_t kPage = 4096;
// What the stack keeps free below the stack pointer while it grows.
constexpr uintptr_t kGrowthSlack = uintptr_t{32} << 10;

struct DeepStack {
  char* base = nullptr;  // lowest address of the mapping, guard pages first
  size_t size = 0;       // of the mapping
  bool unavailable = false;
  bool in_use = false;
  // Made smaller than kDeepStackSize, or not made, for a memory limit.
  bool cut_by_limit = false;
  // The lowest address the thread's own stack was grown to ahead of a run
  // (run_on_own_stack), 0 before.
  uintptr_t own_low = 0;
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

// Grows the thread's stack down to about `low` (kGrowthSlack above it at
// most) and returns the new lowest address of the stack. The stack pointer
// moves down there, and one write where it stands has the system extend
// the stack's mapping over the whole way at once, counted against the
// limits now. Nothing below `low` is touched: a signal that comes meanwhile
// has the slack for its frame. (Where the compiler probes every page of an
// alloca, stack-clash protection, the pages become resident too: more
// memory in use, the same address space.)
[[gnu::noinline]] uintptr_t grow_stack_to(uintptr_t low) {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here <= low + 2 * kGrowthSlack) return here & ~(kPage - 1);
  auto* bottom = static_cast<volatile char*>(alloca(here - low - kGrowthSlack));
  *bottom = 0;
  return reinterpret_cast<uintptr_t>(bottom) & ~(kPage - 1);
}

// Where the walker's guard must stop the work on the thread's own stack, 0
// for the system's bound. The main thread's stack is mapped as it grows, and
// under an address-space limit each page counts when it comes: once the
// run's heap has taken the room, the next page of stack is refused and the
// process ends by a signal, well above the bound the stack limit sets (which
// the guard reads). So on the main thread under that limit the stack is
// grown ahead of the run, by at most the deep stack's share (and no further
// than the stack limit lets it), and the guard stops the work there. The
// pages stay mapped for the thread's later runs; where less is left than
// the share, the stack grows by what is left and the recursion runs out of
// memory sooner, as it would on a deep stack made smaller.
uintptr_t grow_own_stack(DeepStack& stack) {
  const std::optional<size_t> left = address_space_left();
  if (!left || getpid() != gettid()) return 0;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~(kPage - 1);
  // Where the system does not tell the stack limit's bound, the guard does
  // not judge either.
  const uintptr_t system_low = thread_stack_low();
  if (system_low == 0 || system_low >= here) return 0;
  // The pages down to where the stack pointer stands are mapped.
  if (stack.own_low == 0 || here < stack.own_low) stack.own_low = here;
  const size_t wanted = std::min<size_t>(memory_share(kDeepStackSize, kDeepStackShare), here - system_low);
  // Above system_low, itself above 0: no underflow.
  const uintptr_t low = (here - wanted + kPage - 1) & ~(kPage - 1);
  if (low < stack.own_low) {
    const size_t room = *left > kGrowthMargin ? (*left - kGrowthMargin) & ~(kPage - 1) : 0;
    const uintptr_t reachable = stack.own_low - std::min<uintptr_t>(room, stack.own_low - low);
    stack.own_low = std::min(stack.own_low, grow_stack_to(reachable));
  }
  return stack.own_low;
}

// Runs the work on the thread's own stack, when no deep stack could be made.
void run_on_own_stack(DeepStack& stack, void (*work)(void*), void* context) {
  const uintptr_t low = grow_own_stack(stack);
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
