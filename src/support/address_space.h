// What an address-space limit (`ulimit -v`, RLIMIT_AS) leaves the process.
//
// Such a limit counts every mapping, touched or not: the heap's spare room,
// the memory reserve, a thread's stack, the walker's deep stack. Each of
// those is worth having, and each is taken early, before the run that the
// limit is meant for. Taken at a fixed size, a reservation that fits only
// under the larger of two limits leaves the run less room there than the
// smaller limit does, where it could not be made: a run would work under
// the smaller limit and fail under the larger. So each is sized from what
// the limit leaves at the moment it is made, a share of it at most, and
// the room left to the run then grows with the limit.
//
// Without a limit nothing changes: every reservation has its full size.
#pragma once

#include <cstddef>
#include <optional>

namespace tovik {

// The address space the process may still map: its limit less what it has
// mapped now; none without a limit. Where the mapped size cannot be read
// (no /proc), the whole limit. Allocates nothing.
std::optional<size_t> address_space_left() noexcept;

// `wanted`, or less under a limit: at most 1/`share` of what it leaves.
size_t address_space_share(size_t wanted, size_t share) noexcept;

// Scripts allocate many small objects (a text, a list, an instance each),
// and where page faults are costly (a virtual machine's guest, say) faulting
// the heap in 4 KB at a time can take longer than the script itself. The
// heap is grown once at start with room to spare and that room is marked for
// huge pages, so where the kernel grants them on request it is faulted in
// 2 MB at a time; where it does not, nothing changes. Only address space is
// taken: pages still come when they are first written. Allocations up to
// the mmap threshold come from the heap, and the free top of the heap is kept
// for reuse instead of being given back and faulted in again. Under an
// address-space limit the room counts against the limit, so it is a share
// of what the limit leaves. Called once, first thing in main.
void prefer_huge_pages_for_the_heap() noexcept;

}  // namespace tovik
