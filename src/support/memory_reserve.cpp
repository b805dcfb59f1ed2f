#include "support/memory_reserve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/address_space.h"

namespace tovik {

namespace {

// Enough for the unwinding, the report and a few small inputs after it.
constexpr size_t kReserveSize = size_t{16} << 20;
// The smallest reserve worth holding.
constexpr size_t kLeastReserve = size_t{256} << 10;

// The reserve held from the start is a mapping never touched: it takes no
// memory, not even a page, only address space.
std::atomic<void*> g_mapped{nullptr};
std::atomic<size_t> g_mapped_size{0};
// Taken again after a failure, it comes from the allocator's own heap: once
// the memory a run took is freed, it lies there, and a new mapping may find
// no address space left.
std::atomic<void*> g_allocated{nullptr};

void release_memory_reserve() noexcept {
  if (void* mapped = g_mapped.exchange(nullptr)) munmap(mapped, g_mapped_size.load());
  std::free(g_allocated.exchange(nullptr));
}

// The givers standing on this thread, the latest first.
thread_local GivingBackRoom* t_givers = nullptr;

size_t give_back_held_room() noexcept;

// The allocator calls this when it finds no memory: room held ahead and
// unused goes back first, and the allocation is tried again; when there is
// none, give the reserve back so that what follows the failure has room,
// and fail.
void on_allocation_failure() {
  if (give_back_held_room() > 0) return;
  release_memory_reserve();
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

}  // namespace

void install_memory_reserve() {
  std::set_new_handler(on_allocation_failure);
  if (g_mapped.load() != nullptr || g_allocated.load() != nullptr) return;
  const size_t size = memory_share(kReserveSize, kMemoryReserveShare);
  void* p = size >= kLeastReserve ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : MAP_FAILED;
  if (p != MAP_FAILED) {
    g_mapped_size.store(size);
    void* none = nullptr;
    if (!g_mapped.compare_exchange_strong(none, p)) munmap(p, size);
  } else {
    hold_memory_reserve();
  }
}

bool hold_memory_reserve() noexcept {
  if (g_mapped.load() != nullptr || g_allocated.load() != nullptr) return true;
  // Half of what can be had, up to the full size: a reserve made of the last
  // memory there is would leave a session that goes on after a failure
  // nothing to go on with, and a smaller reserve is better than none.
  // malloc, not new: what cannot be had fails here quietly instead of
  // calling the failure handler.
  for (size_t size = memory_share(kReserveSize, kMemoryReserveShare); size >= kLeastReserve; size /= 2) {
    void* room = std::malloc(size);
    void* held = room ? std::malloc(size) : nullptr;
    std::free(room);
    if (!held) continue;
    void* none = nullptr;
    if (!g_allocated.compare_exchange_strong(none, held)) std::free(held);
    return true;
  }
  return false;
}

void renew_held_room() noexcept {
  hold_memory_reserve();
  for (GivingBackRoom* scope = t_givers; scope != nullptr; scope = scope->next()) scope->giver().take_back_room();
}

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
  if (room == MAP_FAILED && errno == ENOMEM && ask_heap) {
    give_heap_back();
    room = mmap(at, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  }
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

const char* StackRoomShort::what() const noexcept { return "a stack capped by a memory limit has no room for the call"; }

}  // namespace tovik
