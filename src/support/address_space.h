// What the memory limits leave the process, and the reservations sized
// from it.
//
// Two limits count memory that is mapped whether it is touched or not: the
// address-space limit (`ulimit -v`, RLIMIT_AS) counts every mapping, and
// the data limit (`ulimit -d`, RLIMIT_DATA) counts the heap and every
// private writable mapping (since Linux 4.7). Each of the reservations made
// ahead of a run counts against both: the heap's spare room, the memory
// reserve, a worker thread's stack (or the main thread's stack, grown to a
// worker's under the address-space limit, which alone counts that stack),
// the walker's deep stack (or the main thread's stack, grown further in its
// place), the machine's operand stack and frame records. Each is worth
// having, and each is taken early, before the run that the limits are meant
// for. Taken at a fixed size, a reservation that fits only under the larger
// of two limits leaves the run less room there than the smaller limit does,
// where it could not be made: a run would work under the smaller limit and
// fail under the larger. Sized from what is left at the moment it is made,
// it depends on what happened to be mapped just then (whether the heap had
// given its spare room back, say), and the same run works under one limit,
// fails under a slightly larger one and works again under a larger still.
//
// So each is a share of the room the limits left when they were first
// seen (at start, before any reservation), the least of what each limit
// leaves: a reservation then grows with the limits and never with anything
// else, the shares together stay well below the whole, and the room left
// to the run grows with the limits too. A run that works under some limits
// works under every larger ones; below the least it needs, it fails for
// want of memory and says so.
//
// Without a limit nothing changes: every reservation has its full size.
#pragma once

#include <cstddef>
#include <optional>

namespace tovik {

// The address space the process may still map: the address-space limit
// less what is mapped now; none without that limit. Where the mapped size
// cannot be read (no /proc), the whole limit. Allocates nothing.
std::optional<size_t> address_space_left() noexcept;

// What the memory limits leave the process now: the least of the
// address-space limit less everything mapped and the data limit less the
// heap and the private writable mappings; none without either limit. Where
// the use cannot be read (no /proc), the whole limit. Allocates nothing.
std::optional<size_t> memory_left() noexcept;

// What memory_left gave when the limits now in force were first seen (the
// first call in the process, or the first since a limit changed); none
// without a limit.
std::optional<size_t> memory_room() noexcept;

// `wanted`, or less under a limit: at most 1/`share` of memory_room().
size_t memory_share(size_t wanted, size_t share) noexcept;

// The share of the room each reservation takes at most; who holds which,
// and who gives it back and takes it back, is stated once atop
// support/memory_reserve.h.
inline constexpr size_t kHeapRoomShare = 4;
inline constexpr size_t kMemoryReserveShare = 16;
inline constexpr size_t kWorkerStackShare = 16;
inline constexpr size_t kDeepStackShare = 4;
inline constexpr size_t kMachineStackShare = kDeepStackShare;

// A thread that allocates gets a heap of its own (an arena of the C
// library), made of pieces of 64 MiB of address space (128 MiB while the
// first is placed), unless every thread is told to share the process's
// heap. Such a heap serves a script worse than the process's own, limit or
// not:
//   - a block grows where it stands only within its piece, and past that
//     the C library moves it to a mapping of its own and copies it at each
//     later growth: a text grown a piece at a time to 68 MB peaked at 128 MB
//     on a timed run's worker (--sandbox, --json-result, the agent server's
//     child) against 76 MB on the main thread, where the heap grows it in
//     place;
//   - under a memory limit its 64 MiB are taken whether used or not, and
//     only where the limit happens to leave room for them: a timed run's
//     worker would then have 64 MiB less under a limit than under a
//     slightly smaller one. Worse, a thread whose allocation fails in the
//     main heap just after a giver gave room back (support/memory_reserve.h)
//     is moved to a heap of its own made in that room, and stays there once
//     that heap is full: each allocation of the thread then first fails
//     there, trying to map another heap and a page, before the main heap
//     serves it.
// So every thread shares the one heap, which the few threads of the tool
// (a run's worker while its starter waits, a debug adapter's reader) ask
// seldom at the same time. Called at start, first thing in main
// (prefer_huge_pages_for_the_heap does), before any thread allocates, and
// again when the memory reserve is installed (a test's child that main did
// not prepare).
void share_one_heap() noexcept;

// Scripts allocate many small objects (a text, a list, an instance each),
// and where page faults are costly (a virtual machine's guest, say) faulting
// the heap in 4 KB at a time can take longer than the script itself. The
// heap is grown once at start with room to spare and that room is marked for
// huge pages, so where the kernel grants them on request it is faulted in
// 2 MB at a time; where it does not, nothing changes. Only address space is
// taken: pages still come when they are first written. Allocations up to
// the mmap threshold come from the heap, and a free top of the heap up to
// the room's size is kept for reuse instead of being given back and faulted
// in again. Under a memory limit the room counts against the limit, so it
// is a share of the room; and there what is freed must become room again
// for the stacks that gave it (support/memory_reserve.h), so a free joins
// its free neighbours at once (no fast bins, whose chunks stay apart until
// the heap gathers them) and a free top larger than the room goes back to
// the system. Under a limit too small for huge pages no room is made
// ahead, but the thresholds are the same: a free top up to the spare room
// (and at least 4 MiB) is kept, and a block up to the mmap threshold comes
// from the heap. Called
// once, first thing in main.
void prefer_huge_pages_for_the_heap() noexcept;

// Gives the system back what the heap holds free: the free top, what the
// heap's cache of freed small blocks keeps at the top for reuse, and the
// pages of free blocks below; the bytes the process holds less afterwards,
// mapped, counted by the data limit or resident, whichever fell most (0
// when nothing went back, or where the use cannot be read). For a session
// renewing its room after a failure (support/memory_reserve.h); where room
// is wanted now, give_heap_back_for_want_of_room. It allocates a little and
// starts a short-lived thread, so never from inside the allocator itself;
// the failure handler, which runs outside it once an allocation has failed,
// may call it.
size_t give_heap_back() noexcept;

// As give_heap_back, for the moment memory under a limit runs short (an
// allocation that failed, a mapping or a reserve that finds no room): a
// give-back that found nothing is not repeated until something was freed,
// and until then this gives back nothing and costs a count of what the
// heap holds free (heap_may_give_back: the C library walks its lists of
// free blocks for it).
size_t give_heap_back_for_want_of_room() noexcept;

// Whether give_heap_back_for_want_of_room would look for anything now:
// false from a give-back that found nothing until the heap holds more free
// than it did then, in all or at its top, by more than the pad a growth of
// the heap leaves free at its top. Memory taken from what the heap held
// free and freed again is not counted: it lies where it lay then, which
// gave nothing back for the limits. Allocates nothing.
bool heap_may_give_back() noexcept;

// Gives the blocks this thread's cache of freed small blocks keeps for its
// own reuse back to the heap, where they join the free room around them
// (and a free top larger than the spare room goes back to the system).
// Kept, they are the last ones freed, often at the heap's top: the next
// small blocks the thread asks for would be those, and what it keeps then
// would stand above all that was freed below. Allocates a little and
// starts a short-lived thread.
void give_thread_cache_back() noexcept;

// The bytes the heap has handed out and not had back (the blocks its cache
// of small blocks keeps count as handed out). Allocates nothing.
size_t heap_bytes_in_use() noexcept;

}  // namespace tovik
