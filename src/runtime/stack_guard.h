// How much machine stack the running code has left. Both executors nest on
// the machine stack where a script makes them (the virtual machine for
// natives that call back, the tree walker for every call) and refuse to go
// deeper, with an error, before the stack runs out.
//
// The bounds are those of the thread's own stack, found once per thread,
// unless code running on a stack it made itself has announced that stack
// with StackBoundsScope.
#pragma once

#include <cstdint>

namespace tovik {

// Whether more than `reserve` bytes of stack are left below the caller.
// True when the system does not say where the stack ends.
bool machine_stack_left(uintptr_t reserve) noexcept;

// Announces, for the life of the object, that the calling thread runs on
// the stack whose lowest usable address is `low`.
class StackBoundsScope {
 public:
  explicit StackBoundsScope(uintptr_t low) noexcept;
  ~StackBoundsScope();
  StackBoundsScope(const StackBoundsScope&) = delete;
  StackBoundsScope& operator=(const StackBoundsScope&) = delete;

 private:
  uintptr_t saved_;
};

}  // namespace tovik
