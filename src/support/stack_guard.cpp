#include "support/stack_guard.h"

#include <pthread.h>

namespace tovik {
namespace {

uintptr_t system_stack_low() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  uintptr_t result = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
  pthread_attr_destroy(&attr);
  return result;
}

}  // namespace

namespace stack_guard_detail {

thread_local constinit uintptr_t t_stack_low = ~uintptr_t{0};

uintptr_t find_stack_low() noexcept {
  t_stack_low = system_stack_low();
  return t_stack_low;
}

}  // namespace stack_guard_detail

StackBoundScope::StackBoundScope(uintptr_t low) noexcept : saved_(thread_stack_low()) {
  stack_guard_detail::t_stack_low = low;
}

StackBoundScope::~StackBoundScope() { stack_guard_detail::t_stack_low = saved_; }

}  // namespace tovik
