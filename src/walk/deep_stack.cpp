#include "walk/deep_stack.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>

#include "runtime/stack_guard.h"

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

struct DeepStack {
  char* base = nullptr;  // lowest address of the mapping, guard pages first
  bool unavailable = false;
  bool in_use = false;
  DeepStack() = default;
  DeepStack(const DeepStack&) = delete;
  DeepStack& operator=(const DeepStack&) = delete;
  ~DeepStack() {
    if (base) munmap(base, kDeepStackSize);
  }

  bool ready() {
    if (base) return true;
    if (unavailable) return false;
    void* p = mmap(nullptr, kDeepStackSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED || mprotect(p, kGuardSize, PROT_NONE) != 0) {
      if (p != MAP_FAILED) munmap(p, kDeepStackSize);
      unavailable = true;
      return false;
    }
    base = static_cast<char*>(p);
    return true;
  }

  void give_back_pages() { madvise(base + kGuardSize, kDeepStackSize - kGuardSize - kKeptSize, MADV_DONTNEED); }
};

thread_local DeepStack t_stack;

// One switch onto the deep stack and back.
struct Switch {
  void (*work)(void*) = nullptr;
  void* context = nullptr;
  ucontext_t caller{};
  ucontext_t callee{};
  const void* caller_bottom = nullptr;  // the thread's own stack, for the sanitizer
  size_t caller_size = 0;
};

thread_local Switch* t_switch = nullptr;

void run_switched_work() {
  Switch& s = *t_switch;
#ifdef TOVIK_SWITCHES_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s.caller_bottom, &s.caller_size);
#endif
  {
    StackBoundsScope bounds(reinterpret_cast<uintptr_t>(t_stack.base + kGuardSize));
    s.work(s.context);
  }
#ifdef TOVIK_SWITCHES_FIBERS
  // Leaving for good: the context ends and uc_link takes over.
  __sanitizer_start_switch_fiber(nullptr, s.caller_bottom, s.caller_size);
#endif
}

}  // namespace

void run_on_deep_stack(void (*work)(void* context), void* context) {
  DeepStack& stack = t_stack;
  if (stack.in_use || !stack.ready()) {
    work(context);
    return;
  }
  Switch s;
  s.work = work;
  s.context = context;
  if (getcontext(&s.callee) != 0) {
    work(context);
    return;
  }
  s.callee.uc_stack.ss_sp = stack.base;
  s.callee.uc_stack.ss_size = kDeepStackSize;
  s.callee.uc_link = &s.caller;
  makecontext(&s.callee, run_switched_work, 0);

  Switch* outer = t_switch;
  t_switch = &s;
  stack.in_use = true;
#ifdef TOVIK_SWITCHES_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, stack.base, kDeepStackSize);
#endif
  swapcontext(&s.caller, &s.callee);
#ifdef TOVIK_SWITCHES_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  stack.in_use = false;
  t_switch = outer;
  stack.give_back_pages();
}

}  // namespace tovik
