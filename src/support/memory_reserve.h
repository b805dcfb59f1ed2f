// Memory held back under a memory limit: the one page of its rules. Every
// other header that holds, gives back or takes back room points here.
//
// WHO HOLDS WHAT. Under an address-space or data limit (`ulimit -v`, `-d`)
// every reservation made ahead of a run is a fixed share of the room the
// limits left at start (support/address_space.h measures it, and says why
// a share and not what happens to be left), so that a run that works under
// some limits works under every larger ones:
//
//   the heap's spare room      1/4    support/address_space.cpp, kept at
//                                     the heap's top for huge pages
//   the memory reserve         1/16   here: a mapping of its own, never
//                                     touched (from the heap it would sit
//                                     at the heap's top and keep all that
//                                     was freed below from going back)
//   a worker thread's stack    1/16   support/process/worker_thread.h (at
//                                     least what the parser needs), or the
//                                     main thread's stack grown ahead by as
//                                     much (support/stack_guard.h)
//   the run's stacks           1/4    the machine's (vm/vm.cpp: its frame
//                                     records 1/6, its operand stack 1/12)
//                                     or, one in the other's place, the
//                                     walker's deep stack
//                                     (walk/deep_stack.h), or the main
//                                     thread's stack grown by as much where
//                                     no deep stack could be made
//
// The rest, at least 3/8, is the run's heap. Without a limit nothing is a
// share (each has its full size) and no stack gives back or takes back;
// the heap still gives back what it holds free when an allocation fails,
// when a session renews its room after a failure and when a debug
// adapter's run has ended.
//
// WHO GIVES BACK, AND WHEN. An allocation that finds no memory calls the
// failure handler installed here, on every thread (C++ allocations, and a
// text's blocks, which are allocated and grown as operator new would). First
// the heap gives back what it holds free, the failing thread's cache of
// small blocks included (give_heap_back_for_want_of_room, which looks only
// where something was freed since it last found nothing: below); then every
// giver standing on the failing thread (RoomGiver) gives the room it holds
// and does not use: the machine's stacks what lies beyond the deepest call
// reached, the walker's deep stack what lies below the running frame (all
// but its top while no run stands on it). The allocation is tried again
// after each that gave something. Only when neither has anything left does
// the handler give the reserve back and throw std::bad_alloc (StackRoomShort
// where a giver holds a run so deep that the depth of its calls is what the
// memory went to), so that the unwinding and the report find room. A
// thread that hands what it ran short for to another thread
// (ShortageHandedOn: the debug adapter's reader, which hands a frame it
// has no room for to the main thread) throws at once after the heap gave
// nothing: the reserve stays for the thread that takes the work on, whose
// givers and reserve stand behind it, and which answers the failure. The
// retries end: the heap is asked once for each failed allocation (the bytes
// it has handed out and the handler's frame tell a retry of it from the next
// one), and a giver gives only what it holds, which it takes back at no
// retry. The heap gives back what is freed: under a limit a free joins its
// neighbours at once, and a free stretch at the heap's top larger than the
// spare room goes back to the system (support/address_space.cpp). What the
// heap cannot give back is what lies below a block still in use: a brk heap
// shrinks from its top only. Every thread takes its blocks from that one
// heap (share_one_heap in support/address_space.h): under a limit a heap of
// a thread's own, made in the room a giver just gave, would keep its 64 MiB
// for good and send each later allocation of the thread there first.
//
// THE ROADS INTO THE HEAP'S GIVE-BACK, and what each promises:
//   - the failure handler, above, on any thread: the allocation is tried
//     again if the heap gave something;
//   - map_fresh, when the limits leave no room for a mapping (unless its
//     caller says not to ask): map_room (the machine's stacks, a giver's
//     room), map_room_at and so map_room_tail (a stack taking its room back
//     at its place, at a call that reaches its cap or at a renewal; the
//     first try only, not its smaller parts), the walker's deep stack when
//     it is made, a command's keeper: the mapping is tried once more if the
//     heap gave something, and map_room then calls the failure handler;
//   - hold_memory_reserve, once a call, when what is left is less than
//     twice the reserve: the reserve is held at the size that fits;
//   - a worker thread whose stack finds no room under a limit
//     (support/process/worker_thread.h): started once more if the heap gave
//     something;
//   - renew_held_room after memory ran short (below); the debug adapter's
//     main thread renews before it finishes a frame its reader handed on
//     (dap/transport.h);
//   - a debug adapter's run that has ended (dap/launch.cpp): the adapter
//     lets go of the run, its session included, and the heap gives back
//     before the adapter sits idle until the next request.
// Each give-back ends one of three ways. It gave something (the process
// holds less, mapped, counted by the data limit or resident): the caller
// tries again. It found nothing: that is noted with what the heap then
// holds free, and the caller goes on as refused (the handler to the
// givers, then the reserve and the failure; a mapping fails, so a stack
// takes back less and a call at its cap fails as StackRoomShort; the
// reserve is held smaller or not at all; a worker is not started; a
// renewal goes on to the givers). Or, on the first three roads, which want
// room now and come again at every step of a loop near a limit, it does
// not look: a give-back that found nothing is not repeated until something
// was freed, that is until the heap holds more free than it did then, in
// all or at its top, by more than the pad a growth of the heap leaves at
// its top (give_heap_back_for_want_of_room). Until then it costs a look at
// the heap's count of free bytes and ends as one that found nothing. So
// the next allocation that fails with nothing freed since asks the givers
// and fails without searching the heap again; the next after a free asks
// the heap again. A thread's start, a session's renewal and an adapter's
// run that has ended, which come at most once for each thread, input or
// run, always look: a session's next input finds the heap asked at its
// renewal after a failure, whatever the failure found, for what the failed
// input let go of when it unwound and what the session lets go of later is
// found there, resident pages too.
//
// WHO TAKES BACK, AND WHEN. A give-back caps a stack softly:
//   - the call that reaches the cap takes the room back at its place
//     (map_room_at), up to the size a fresh start gives it, before it
//     fails; only where that room cannot be had (the heap holds it,
//     something else was mapped there) does the call fail, as memory run
//     short at that depth (StackRoomShort, whose report names the stack's
//     room, not large values);
//   - a run on the walker's deep stack starts with the stack whole again;
//   - a session that goes on after a failure starts its next input with
//     renew_held_room: the REPL before each input, the debugger before each
//     command at a stop, the debug adapter before each request, the agent
//     server and the language server before each message. After a failure
//     the heap first gives back what the failed input held and let go of,
//     and again at each renewal that follows while it finds much to give
//     (what the session held on purpose, a document, a bound list, is let
//     go of later); under a limit the thread's cache of small blocks goes
//     back at every renewal, so that the input's first blocks do not come
//     from the heap's top, above all the last input let go of. Then every
//     giver of the thread takes its room back, at its own place, and last
//     the reserve is held again, at the place it had where that is free:
//     mapped first, it could land in a hole a giver left. So the input
//     finds the room a fresh start would give it.
// The main thread's stack grown ahead and a worker's stack are never given
// back: they are small, and the work on them stands on them.
//
// A failure that finds the reserve already gone is thrown all the same: the
// code that reports it must still expect allocation to fail. The unwinding
// of a script's run uses the room too: on its way out the failure runs the
// script's 最终 parts (and so its 用 exits), each of which may fail again.
// Where the runtime finds no room even to throw (under the smallest limits
// the program starts under, before the reserve is held), the command line's
// terminate handler makes its last report without allocating (cli/cli.h).
#pragma once

#include <cstddef>
#include <new>

namespace tovik {

// Holds the reserve and makes every failed allocation of the process
// release it before std::bad_alloc is thrown. Called once, at start-up.
void install_memory_reserve();

// Takes the reserve again if it was released: half of the memory that can
// be had, up to its full size, so that as much again stays free. False when
// there is no room for any of it now (it is tried again at the next call).
bool hold_memory_reserve() noexcept;

// Before a session's next input: after a failure the heap giving back
// what it holds free (under a limit, the thread's cache of small blocks
// every time), every giver standing on this thread taking back the room it
// gave, as far as the limits leave room for it, and the reserve held
// again.
void renew_held_room() noexcept;

// Room held ahead of need that can be given back in part and taken back.
class RoomGiver {
 public:
  // Gives back what is held and unused, and keeps only what is in use; the
  // bytes given back (0 when there is nothing to give). Called on the
  // giver's own thread, from inside a failed allocation: it must not
  // allocate.
  virtual size_t give_back_room() noexcept = 0;
  // Maps again what was given back, up to the size a fresh start gives,
  // as far as the limits leave room; the bytes taken back. On the giver's
  // own thread, never inside an allocation.
  virtual size_t take_back_room() noexcept = 0;
  // Whether the run that stands on this room is so deep that memory found
  // short now ran short for the depth of its calls (a recursion without
  // end, whose calls hold the heap too): the failure is then thrown as
  // StackRoomShort, whose report names the room of the calls, not large
  // values. Called on the giver's own thread, from inside a failed
  // allocation: it must not allocate.
  virtual bool holds_a_deep_run() const noexcept { return false; }

 protected:
  ~RoomGiver() = default;
};

// While it lives, an allocation that fails on the current thread, after the
// heap gave back nothing, throws std::bad_alloc at once: no giver is asked
// and the reserve is not given back. For a thread that hands what it ran
// short for to another thread, whose givers and reserve stand behind the
// work and which answers the failure (the debug adapter's reader). Scopes
// nest.
class ShortageHandedOn {
 public:
  ShortageHandedOn() noexcept;
  ~ShortageHandedOn();
  ShortageHandedOn(const ShortageHandedOn&) = delete;
  ShortageHandedOn& operator=(const ShortageHandedOn&) = delete;
};

// Stands `giver` on the current thread for the failure handler and for
// renew_held_room while it lives. Scopes may end in any order.
class GivingBackRoom {
 public:
  explicit GivingBackRoom(RoomGiver& giver) noexcept;
  ~GivingBackRoom();
  GivingBackRoom(const GivingBackRoom&) = delete;
  GivingBackRoom& operator=(const GivingBackRoom&) = delete;
  RoomGiver& giver() const noexcept { return giver_; }
  GivingBackRoom* next() const noexcept { return next_; }

 private:
  RoomGiver& giver_;
  GivingBackRoom* prev_ = nullptr;
  GivingBackRoom* next_ = nullptr;
};

// Address space of its own for room a giver holds: `bytes` rounded up to
// whole pages, of which a tail can go back (unmap_room_tail) and come back
// (map_room_tail). Where none can be had, the heap gives back what it
// holds free, and then the failure handler is called as an allocation
// would call it.
void* map_room(size_t bytes);
// Gives back the pages of a map_room mapping of `bytes` beyond the first
// `kept` (rounded up to a page); the bytes the mapping holds afterwards.
size_t unmap_room_tail(void* room, size_t bytes, size_t kept) noexcept;
// Takes back pages beyond a map_room mapping that holds `bytes` now: up to
// `wanted` bytes in all, or as many as can be had of them, and none unless
// at least `least` can; the bytes the mapping holds afterwards.
size_t map_room_tail(void* room, size_t bytes, size_t wanted, size_t least) noexcept;
// Gives back the whole of a map_room mapping of `bytes`.
void unmap_room(void* room, size_t bytes) noexcept;

// A fresh private mapping of `size` bytes (whole pages), writable, with
// the mmap `flags` besides, at `at` when that is not null; MAP_FAILED where
// none can be had. Where the limits leave no room for it, the heap gives
// back what it holds free (give_heap_back_for_want_of_room) and, if it gave
// something, it is tried once more, unless `ask_heap` is false. It never
// calls the failure handler.
void* map_fresh(void* at, size_t size, int flags, bool ask_heap = true) noexcept;

// Maps `bytes` of fresh, writable room exactly at `at` (both whole pages),
// where a giver had given it back; false where it cannot be had there (no
// room under the limits even after the heap gave back what it holds free,
// or something else was mapped there since). A caller that tries smaller
// parts after a first refusal asks the heap with the first try only.
bool map_room_at(void* at, size_t bytes, bool for_stack, bool ask_heap = true) noexcept;

// A call that found no room left on a stack a memory limit had made
// smaller or capped, and could not take the room back: memory run short at
// that depth, which a larger limit would give. It goes the way of every
// allocation that fails, past every handler of the script.
class StackRoomShort final : public std::bad_alloc {
 public:
  // Marks memory as run short, as a failed allocation does: the session's
  // next renewal has the heap give back what the run let go of.
  StackRoomShort() noexcept;
  const char* what() const noexcept override;
};

}  // namespace tovik
