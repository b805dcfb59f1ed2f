#include "runtime/stack_guard.h"

#include <pthread.h>

namespace tovik {

namespace {

// The lowest usable address of the calling thread's own stack (0 when the
// system does not tell), found once per thread.
uintptr_t thread_stack_low() noexcept {
  thread_local uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* addr = nullptr;
    size_t size = 0;
    uintptr_t result = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
    return result;
  }();
  return low;
}

// Set while the thread runs on a stack it made itself.
thread_local uintptr_t t_announced_low = 0;

}  // namespace

bool machine_stack_left(uintptr_t reserve) noexcept {
  const uintptr_t low = t_announced_low ? t_announced_low : thread_stack_low();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return low == 0 || here < low || here - low > reserve;
}

StackBoundsScope::StackBoundsScope(uintptr_t low) noexcept : saved_(t_announced_low) { t_announced_low = low; }

StackBoundsScope::~StackBoundsScope() { t_announced_low = saved_; }

}  // namespace tovik
