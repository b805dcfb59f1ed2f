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
//
// Some room is held ahead of need and can be given back in part: the
// machine's stacks are sized for the deepest recursion the limits allow,
// and most runs reach a small part of them. Before the reserve goes, the
// failure handler asks the givers standing on the failing thread (innermost
// first) for what they hold unused, and tries the allocation again when one
// gave something back. So a run that never goes deep has for its heap the
// room its stacks were sized for, and a deep one keeps what it reached.
#pragma once

#include <cstddef>

namespace tovik {

// Holds the reserve and makes every failed allocation of the process
// release it before std::bad_alloc is thrown. Called once, at start-up.
void install_memory_reserve();

// Takes the reserve again if it was released: half of the memory that can
// be had, up to its full size, so that as much again stays free. False when
// there is no room for any of it now (it is tried again at the next call).
bool hold_memory_reserve() noexcept;

// Room held ahead of need that can be given back in part.
class RoomGiver {
 public:
  // Gives back what is held and unused, and keeps only what is in use; the
  // bytes given back (0 when there is nothing to give). Called on the
  // giver's own thread, from inside a failed allocation: it must not
  // allocate.
  virtual size_t give_back_room() noexcept = 0;

 protected:
  ~RoomGiver() = default;
};

// Stands `giver` on the current thread for the failure handler while it
// lives; scopes nest.
class GivingBackRoom {
 public:
  explicit GivingBackRoom(RoomGiver& giver) noexcept;
  ~GivingBackRoom();
  GivingBackRoom(const GivingBackRoom&) = delete;
  GivingBackRoom& operator=(const GivingBackRoom&) = delete;
  RoomGiver& giver() const noexcept { return giver_; }
  GivingBackRoom* outer() const noexcept { return outer_; }

 private:
  RoomGiver& giver_;
  GivingBackRoom* outer_;
};

// Address space of its own for room a giver holds: `bytes` rounded up to
// whole pages, of which a tail can go back (unmap_room_tail). Where none can
// be had, the failure handler is called as an allocation would call it.
void* map_room(size_t bytes);
// Gives back the pages of a map_room mapping of `bytes` beyond the first
// `kept` (rounded up to a page); the bytes the mapping holds afterwards.
size_t unmap_room_tail(void* room, size_t bytes, size_t kept) noexcept;
// Gives back the whole of a map_room mapping of `bytes`.
void unmap_room(void* room, size_t bytes) noexcept;

}  // namespace tovik
