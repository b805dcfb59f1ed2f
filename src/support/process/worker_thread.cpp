#include "support/process/worker_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "support/address_space.h"
#include "support/stack_guard.h"

namespace tovik {

namespace {

// The worker's machine stack: the main thread's usual 8 MiB, or the stack
// limit when that is larger (a raised stack limit asks for deeper nesting
// of values), up to kMostWorkerStack, which is also what no limit gives.
// The stack is mapped whole when the thread starts, and the system refuses
// a mapping much larger than its memory whatever is free: taken from the
// limit alone, `ulimit -s 25000000` could start no worker where a smaller
// limit could. So it is also at most a share of the machine's memory, and
// the same for every limit from there up. Under a memory limit it is no
// more than its share of the room (support/memory_reserve.h), but never
// less than the compiler and the machine need at the deepest nesting they
// accept. Their guards stop deeper work with an error before the stack
// ends.
constexpr size_t kWorkerStack = size_t{8} << 20;
constexpr size_t kMostWorkerStack = size_t{1} << 30;
// Room a thread takes beyond its stack (guard page, thread block), and a
// margin: a thread refused while less than its stack and this much memory
// is left was refused for want of memory.
constexpr size_t kThreadOverhead = size_t{1} << 20;

// Starts a thread running body(arg) on a worker's stack, detached or to be
// joined; the error number when no thread could be made.
int start_thread(void* (*body)(void*), void* arg, bool detached, pthread_t& thread) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return err;
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int err = pthread_attr_setstacksize(&attr, worker_stack_size());
  if (err == 0) err = pthread_create(&thread, &attr, body, arg);
  // No room for the stack under a memory limit: the heap gives back what it
  // holds free (support/memory_reserve.h), and the thread is tried again.
  if (err == EAGAIN && memory_room() && give_heap_back() > 0) err = pthread_create(&thread, &attr, body, arg);
  pthread_attr_destroy(&attr);
  return err;
}

bool main_stack_is_below(size_t bytes) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes;
}

// The work handed to the worker's thread.
struct HandOff {
  int (*work)(void*);
  void* context;
  sigset_t mask;  // the signals the work's thread takes, as main had them
  int status = 0;
};

void run_handed_off(void* context) {
  HandOff& handed = *static_cast<HandOff*>(context);
  pthread_sigmask(SIG_SETMASK, &handed.mask, nullptr);
  handed.status = handed.work(handed.context);
}

// Runs the work on the main thread's own stack. Under an address-space
// limit the stack limit's promise does not hold: the limit refuses the
// stack its next page once the heap has taken the room. So the stack is
// grown ahead to hold a worker's stack (as far as the room allows), and
// every guard stops work where the growth ended.
int run_on_main_stack(int (*work)(void* context), void* context) {
  // The room the run's stacks and the memory reserve take once the work
  // has started stays for them: taken by the stack under a small limit, it
  // would leave the work nothing to run a script with.
  const size_t later = address_space_left()
                           ? memory_share(SIZE_MAX, kMachineStackShare) + memory_share(SIZE_MAX, kMemoryReserveShare)
                           : 0;
  const uintptr_t low = grow_main_stack(worker_stack_size(), later);
  if (low == 0) return work(context);
  StackBoundScope bound(low);
  return work(context);
}

}  // namespace

size_t worker_stack_size() {
  size_t wanted = kMostWorkerStack;
  if (rlimit limit{}; ::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    wanted = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, kMostWorkerStack));
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0)
    wanted = std::min(wanted, static_cast<size_t>(pages) / kWorkerStackShare * static_cast<size_t>(page_size));
  wanted = std::max(wanted, kWorkerStack);
  return std::max(kLeastWorkerStack, memory_share(wanted, kWorkerStackShare));
}

int start_worker_thread(void* (*body)(void* arg), void* arg) {
  pthread_t thread;
  return start_thread(body, arg, true, thread);
}

int run_on_worker_thread(void (*work)(void* context), void* context) {
  struct Call {
    void (*work)(void*);
    void* context;
  } call{work, context};
  const auto body = [](void* p) -> void* {
    const Call& c = *static_cast<Call*>(p);
    c.work(c.context);
    return nullptr;
  };
  pthread_t thread;
  if (const int err = start_thread(body, &call, false, thread); err != 0) return err;
  pthread_join(thread, nullptr);
  return 0;
}

bool worker_refused_for_memory(int err) {
  const std::optional<size_t> left = memory_left();
  return err == EAGAIN && left && *left < worker_stack_size() + kThreadOverhead;
}

HandedOffWork run_on_a_usable_stack(int (*work)(void* context), void* context) {
  if (!main_stack_is_below(worker_stack_size())) return {run_on_main_stack(work, context), 0};
  HandOff handed{work, context, {}};
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &handed.mask);
  const int err = run_on_worker_thread(run_handed_off, &handed);
  if (err == 0) return {handed.status, 0};
  pthread_sigmask(SIG_SETMASK, &handed.mask, nullptr);
  if (!main_stack_is_below(kLeastWorkerStack)) return {run_on_main_stack(work, context), 0};
  return {0, err};
}

}  // namespace tovik
