// A large machine stack for the tree walker.
//
// Every call of a script function nests the walker on the machine stack, a
// few hundred bytes to a couple of kilobytes per call. A thread's own stack
// (8 MiB on the main thread) would end a script's recursion near 5 000
// calls, where the virtual machine, which keeps its frames on the heap,
// allows kMaxCallDepth. So the walker's entry points run their work on a
// stack of their own: kDeepStackSize bytes of address space reserved once
// per thread (under a memory limit a share of the room the limits leave,
// support/memory_reserve.h), with pages taken from the system only
// as the recursion reaches them and handed back after a run. The switch is
// a change of the stack pointer around one call (x86-64; elsewhere the work
// runs where it is called); an entry made while already on that stack (a
// debugger hook evaluating an expression, say) runs where it is.
//
// Under a memory limit the stack's room is shared with the heap: the heap
// may take what a run does not reach, and the stack takes it back when it
// is free again (the rules: support/memory_reserve.h).
//
// The stack is announced to support/stack_guard.h while it is in use, so the
// walker's guard measures what is left of it. When the stack cannot be made
// (no address space, or too little for it to be worth the switch), the
// work runs on the thread's own stack, where the guard still stops it
// before the end: under an address-space limit, which would refuse the
// main thread's stack its next page once the heap has taken the room, that
// stack is first grown by what the deep stack's share allows, and the
// guard stops the work where the growth ended.
#pragma once

#include <cstddef>

namespace tovik {

inline constexpr size_t kDeepStackSize = size_t{1} << 30;

// Runs work(context) on the thread's deep stack and returns when it is done.
void run_on_deep_stack(void (*work)(void* context), void* context);

// Whether a memory limit made this thread's deep stack smaller than
// kDeepStackSize, or left too little room for it, or the heap took part of
// it: a recursion that runs out of that stack has run out of memory, which
// a larger limit would give it.
bool walker_stack_cut_by_limit() noexcept;

// For a call on the deep stack that found less than `headroom` bytes below
// it: takes back room the stack gave the heap (support/memory_reserve.h),
// as far as the limits leave room for it; whether the call has its
// headroom now.
bool take_back_walker_stack(size_t headroom) noexcept;

}  // namespace tovik
