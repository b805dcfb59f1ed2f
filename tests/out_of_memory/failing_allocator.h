// Memory that runs out at a chosen allocation, for tests that follow a run
// down the road an allocation failure takes without setting a memory limit
// (which the address sanitizer, with its shadow memory, cannot run under).
//
// This test executable replaces the global operator new: every allocation
// through it is counted on the thread that makes it, and the one named by
// fail_allocation fails as an allocation fails when memory is short: the
// new handler is called (the tool's memory reserve gives its room back and
// throws std::bad_alloc). The allocations after it succeed again, as they
// do once the reserve and what the unwinding frees are there.
#pragma once

#include <cstdint>

namespace tovik::test {

// Starts counting this thread's allocations afresh; the `nth` from now (1
// for the next) fails. 0: none fails. With `every_try`, that allocation
// fails again each time the new handler has it tried again (after a giver
// gave back room), until the handler throws: memory that what is given
// back does not make up for.
void fail_allocation(uint64_t nth, bool every_try = false) noexcept;

// This thread's allocations since the last fail_allocation.
uint64_t allocations_counted() noexcept;

}  // namespace tovik::test
