// Room held back for the moment memory runs out.
//
// When an allocation fails, the failure unwinds through destructors and ends
// in a handler that builds an error report, and a session that goes on (the
// REPL) runs its next input: all of that needs a little memory at the one
// moment none is left. So the process holds a reserve, allocated but never
// written (it takes no memory, it counts against an address-space, data or
// commit limit, and under the first two it is only a share of the room they
// leave: support/address_space.h), and the allocator's failure
// handler gives it back before it throws std::bad_alloc: the unwinding and
// the report then find room. Once released, the reserve stays released
// until someone holds it again; a session that goes on after the failure
// does so before its next input.
//
// A failure that finds the reserve already gone is thrown all the same: the
// code that reports it must still expect allocation to fail.
#pragma once

namespace tovik {

// Holds the reserve and makes every failed allocation of the process
// release it before std::bad_alloc is thrown. Called once, at start-up.
void install_memory_reserve();

// Takes the reserve again if it was released: half of the memory that can
// be had, up to its full size, so that as much again stays free. False when
// there is no room for any of it now (it is tried again at the next call).
bool hold_memory_reserve() noexcept;

}  // namespace tovik
