#include "support/memory_reserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>

#include "support/address_space.h"

namespace tovik {

namespace {

// Enough for the unwinding, the report and a few small inputs after it.
constexpr size_t kReserveSize = size_t{16} << 20;
// The smallest reserve worth holding.
constexpr size_t kLeastReserve = size_t{256} << 10;

// The reserve is a mapping of its own, never touched: it takes no memory,
// not even a page, only the room the limits count. Taken again after a
// failure it is a mapping too: from the heap it would sit at the heap's
// top, where everything freed below it could never go back to the system.
std::atomic<void*> g_reserve{nullptr};
std::atomic<size_t> g_reserve_size{0};

void release_memory_reserve() noexcept {
  if (void* reserve = g_reserve.exchange(nullptr)) munmap(reserve, g_reserve_size.load());
}

// Set when memory ran short, until a renewal finds less than
// kWorthGivingBack to give back: the heap then has freed memory to give
// back before the session's next input.
std::atomic<bool> g_ran_short{false};
constexpr size_t kWorthGivingBack = size_t{1} << 20;

// The givers standing on this thread, the latest first.
thread_local GivingBackRoom* t_givers = nullptr;
// The ShortageHandedOn scopes open on this thread.
thread_local int t_handing_on = 0;

size_t give_back_held_room() noexcept;

// Where the heap last gave back for a failed allocation on this thread: the
// bytes it had handed out then, and the handler's frame. While both are the
// same, no allocation has succeeded since and the same one is being tried
// again: the heap has nothing new to give it, and asking again would try
// it again for ever.
thread_local size_t t_heap_asked_in_use = SIZE_MAX;
thread_local const void* t_heap_asked_from = nullptr;

// The heap gives back what it holds free, once for each failed allocation;
// whether anything went back.
bool heap_gave_back_for(const void* failure) noexcept {
  if (heap_bytes_in_use() == t_heap_asked_in_use && failure == t_heap_asked_from) return false;
  const size_t given = give_heap_back_for_want_of_room();
  t_heap_asked_in_use = heap_bytes_in_use();
  t_heap_asked_from = failure;
  return given > 0;
}

// The allocator calls this when it finds no memory. What the heap holds
// free goes back first, then the room givers hold ahead and do not use,
// and the allocation is tried again after each that gave something; when
// neither has anything, the reserve goes back so that what follows the
// failure has room, and the allocation fails. Each step gives only what it
// has not given for this allocation already, so the retries end.
void on_allocation_failure() {
  g_ran_short.store(true, std::memory_order_relaxed);
  if (heap_gave_back_for(__builtin_frame_address(0))) return;
  if (t_handing_on > 0) throw std::bad_alloc();
  if (give_back_held_room() > 0) return;
  release_memory_reserve();
  for (GivingBackRoom* scope = t_givers; scope != nullptr; scope = scope->next())
    if (scope->giver().holds_a_deep_run()) throw StackRoomShort();
  throw std::bad_alloc();
}

size_t page_size() noexcept {
  static const size_t size = [] {
    const long found = sysconf(_SC_PAGESIZE);
    return found > 0 ? static_cast<size_t>(found) : size_t{4096};
  }();
  return size;
}

size_t whole_pages(size_t bytes) noexcept {
  const size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

// Maps the reserve, at the place it was held before where that is free:
// released at a failure, its room is the first that later mappings of the
// run take, before the holes the givers left; back at its place it leaves
// those holes to the givers that take them back. The pages are never
// touched.
void* map_reserve(size_t size) noexcept {
  static std::atomic<void*> place{nullptr};
  void* at = place.load();
  void* room = at != nullptr ? map_fresh(at, size, MAP_FIXED_NOREPLACE, false) : MAP_FAILED;
  if (room != at && room != MAP_FAILED) munmap(room, size);
  if (room != at) room = map_fresh(nullptr, size, 0, false);
  if (room != MAP_FAILED) place.store(room);
  return room;
}

bool keep_reserve(void* room, size_t size) noexcept {
  if (room == MAP_FAILED) return false;
  g_reserve_size.store(size);
  void* none = nullptr;
  if (!g_reserve.compare_exchange_strong(none, room)) munmap(room, size);
  return true;
}

}  // namespace

void install_memory_reserve() {
  std::set_new_handler(on_allocation_failure);
  // A command line run in a process that main did not prepare (a test's
  // child) shares one heap all the same.
  share_one_heap();
  if (g_reserve.load() != nullptr) return;
  // At start the reserve takes its whole share where it can, with no
  // second share kept free beside it.
  const size_t size = whole_pages(memory_share(kReserveSize, kMemoryReserveShare));
  if (size < kLeastReserve || !keep_reserve(map_reserve(size), size)) hold_memory_reserve();
}

bool hold_memory_reserve() noexcept {
  if (g_reserve.load() != nullptr) return true;
  // Half of what can be had, up to the full size: a reserve made of the last
  // memory there is would leave a session that goes on after a failure
  // nothing to go on with, and a smaller reserve is better than none. The
  // heap is asked for what it holds free once, when the first try finds too
  // little.
  bool heap_asked = false;
  for (size_t size = memory_share(kReserveSize, kMemoryReserveShare); size >= kLeastReserve; size /= 2) {
    const size_t whole = whole_pages(size);
    std::optional<size_t> left = memory_left();
    if (left && *left < 2 * whole && !heap_asked) {
      heap_asked = true;
      give_heap_back_for_want_of_room();
      left = memory_left();
    }
    if (left && *left < 2 * whole) continue;
    if (keep_reserve(map_reserve(whole), whole)) return true;
  }
  return false;
}

void renew_held_room() noexcept {
  // What the failed input held and let go of goes back to the system, so
  // that the reserve and the givers, and the next input, find it; and at
  // the renewals that follow, as long as they find much to give back: what
  // an input held on purpose (a document, a bound list) is let go of later.
  if (g_ran_short.load(std::memory_order_relaxed)) {
    if (give_heap_back() < kWorthGivingBack) g_ran_short.store(false, std::memory_order_relaxed);
  } else if (memory_room()) {
    // Under a limit, the input starts with no cached blocks of the last
    // one's: what it keeps lands below what the last one let go of.
    give_thread_cache_back();
  }
  // The givers first: their room comes back only at its own place, where a
  // reserve that found its own place taken could land.
  for (GivingBackRoom* scope = t_givers; scope != nullptr; scope = scope->next()) scope->giver().take_back_room();
  hold_memory_reserve();
}

ShortageHandedOn::ShortageHandedOn() noexcept { ++t_handing_on; }

ShortageHandedOn::~ShortageHandedOn() { --t_handing_on; }

GivingBackRoom::GivingBackRoom(RoomGiver& giver) noexcept : giver_(giver), next_(t_givers) {
  if (next_ != nullptr) next_->prev_ = this;
  t_givers = this;
}

GivingBackRoom::~GivingBackRoom() {
  if (prev_ != nullptr) prev_->next_ = next_;
  else t_givers = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
}

namespace {

size_t give_back_held_room() noexcept {
  size_t given = 0;
  for (GivingBackRoom* scope = t_givers; scope != nullptr; scope = scope->next()) given += scope->giver().give_back_room();
  return given;
}

}  // namespace

void* map_fresh(void* at, size_t size, int flags, bool ask_heap) noexcept {
  void* room = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (room == MAP_FAILED && errno == ENOMEM && ask_heap && give_heap_back_for_want_of_room() > 0)
    room = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  return room;
}

void* map_room(size_t bytes) {
  const size_t size = whole_pages(bytes == 0 ? 1 : bytes);
  for (;;) {
    void* room = map_fresh(nullptr, size, 0);
    if (room != MAP_FAILED) return room;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

size_t unmap_room_tail(void* room, size_t bytes, size_t kept) noexcept {
  const size_t held = whole_pages(bytes);
  // A page stays, so the mapping stays one and its start stays valid.
  const size_t keep = std::max(whole_pages(kept), page_size());
  if (room == nullptr || keep >= held) return held;
  if (munmap(static_cast<char*>(room) + keep, held - keep) != 0) return held;
  return keep;
}

size_t map_room_tail(void* room, size_t bytes, size_t wanted, size_t least) noexcept {
  const size_t held = whole_pages(bytes);
  const size_t most = whole_pages(wanted);
  const size_t need = std::max(whole_pages(least), held);
  if (room == nullptr || most <= held) return held;
  // All that was given back if it can be had, else halves of it down to
  // what the caller needs: a part is better than a failed call. The heap
  // is asked once, before the halves.
  for (size_t to = most;; to = std::max(need, held + (to - held) / 2 / page_size() * page_size())) {
    if (to > held && map_room_at(static_cast<char*>(room) + held, to - held, false, to == most)) return to;
    if (to <= need) return held;
  }
}

bool map_room_at(void* at, size_t bytes, bool for_stack, bool ask_heap) noexcept {
  const size_t size = whole_pages(bytes);
  if (size == 0) return true;
  const int flags = MAP_FIXED_NOREPLACE | (for_stack ? MAP_NORESERVE | MAP_STACK : 0);
  void* room = map_fresh(at, size, flags, ask_heap);
  if (room == MAP_FAILED) return false;
  // A kernel that knows no MAP_FIXED_NOREPLACE takes the address as a hint
  // and may map elsewhere.
  if (room != at) {
    munmap(room, size);
    return false;
  }
  return true;
}

void unmap_room(void* room, size_t bytes) noexcept {
  if (room != nullptr) munmap(room, whole_pages(bytes == 0 ? 1 : bytes));
}

StackRoomShort::StackRoomShort() noexcept { g_ran_short.store(true, std::memory_order_relaxed); }

const char* StackRoomShort::what() const noexcept { return "a stack capped by a memory limit has no room for the call"; }

}  // namespace tovik
