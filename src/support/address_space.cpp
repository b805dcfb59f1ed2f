#include "support/address_space.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tovik {

namespace {

// What the process holds that the two limits count, in bytes: every mapping
// (VmSize) and the heap with the private writable mappings (VmData), read
// from /proc/self/status. Zero for what cannot be read.
struct MemoryUse {
  size_t mapped = 0;
  size_t data = 0;
  size_t resident = 0;  // VmRSS, which the limits do not count
};

// The number of kB after `key` in the status text, or zero.
size_t status_kib(std::string_view text, std::string_view key) noexcept {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return 0;
  size_t i = at + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t kib = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) kib = kib * 10 + static_cast<size_t>(text[i] - '0');
  return kib;
}

MemoryUse memory_use() noexcept {
  char text[4096];
  size_t got = 0;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  for (ssize_t n; got < sizeof text && (n = ::read(fd, text + got, sizeof text - got)) > 0;) got += static_cast<size_t>(n);
  ::close(fd);
  const std::string_view status(text, got);
  return {status_kib(status, "\nVmSize:") << 10, status_kib(status, "\nVmData:") << 10,
          status_kib(status, "\nVmRSS:") << 10};
}

// The soft limit of `resource`, none when there is none.
std::optional<size_t> soft_limit(int resource) noexcept {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<size_t>(limit.rlim_cur);
}

size_t left_under(size_t limit, size_t used) noexcept { return limit > used ? limit - used : 0; }

}  // namespace

std::optional<size_t> address_space_left() noexcept {
  const std::optional<size_t> limit = soft_limit(RLIMIT_AS);
  if (!limit) return std::nullopt;
  return left_under(*limit, memory_use().mapped);
}

std::optional<size_t> memory_left() noexcept {
  const std::optional<size_t> as = soft_limit(RLIMIT_AS), data = soft_limit(RLIMIT_DATA);
  if (!as && !data) return std::nullopt;
  const MemoryUse use = memory_use();
  size_t left = SIZE_MAX;
  if (as) left = std::min(left, left_under(*as, use.mapped));
  if (data) left = std::min(left, left_under(*data, use.data));
  return left;
}

std::optional<size_t> memory_room() noexcept {
  // The room, with the limits it was measured under.
  struct Room {
    bool measured = false;
    std::optional<size_t> as, data;
    std::optional<size_t> left;
  };
  static Room room;
  static pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER;
  const std::optional<size_t> as = soft_limit(RLIMIT_AS), data = soft_limit(RLIMIT_DATA);
  pthread_mutex_lock(&guard);
  if (!room.measured || room.as != as || room.data != data) room = {true, as, data, memory_left()};
  const std::optional<size_t> left = room.left;
  pthread_mutex_unlock(&guard);
  return left;
}

size_t memory_share(size_t wanted, size_t share) noexcept {
  const std::optional<size_t> room = memory_room();
  return room ? std::min(wanted, *room / std::max<size_t>(share, 1)) : wanted;
}

void share_one_heap() noexcept { mallopt(M_ARENA_MAX, 1); }

void prefer_huge_pages_for_the_heap() noexcept {
  // Freed small blocks kept apart in fast bins would sit between the larger
  // blocks freed with them, and a stretch freed whole could not go back
  // until the heap next gathered them: under a limit a free joins its free
  // neighbours at once.
  share_one_heap();
  const std::optional<size_t> limited = memory_room();
  if (limited) {
    mallopt(M_MXFAST, 0);
    // The C library keeps a little for good at the first thread a process
    // starts: started now, while the heap is small, that lands at its
    // bottom, not at the top of a full heap at the first give-back, where
    // it would keep everything below from ever going back.
    give_thread_cache_back();
  }
  constexpr size_t kRoom = size_t{256} << 20;
  constexpr size_t kLeastRoom = size_t{4} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const size_t room = limited ? std::min(kRoom, *limited / kHeapRoomShare) : kRoom;
  // The same thresholds whatever the room. Left to the C library's own,
  // which start at 128 KiB, a block past that size was mapped on its own
  // and a free top past it went back at once: a text grown a piece at a
  // time under a small limit had every copy of it faulted in afresh, page
  // by page, and ran many times slower than under a larger limit. A free
  // top of a few MiB is kept under the smallest limits too (it is no room
  // taken ahead, only what a script let go of, and a road that wants room
  // has the heap give it back): kept only up to the spare room's share, a
  // loop copying a text of some hundred KiB gave its top back at every
  // few steps, and faulted it in again.
  const size_t kept_top = std::max(room, kLeastRoom);
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, static_cast<int>(kept_top)) == 0) return;
  // The room made ahead for huge pages: worth it only where it holds some.
  if (room < kLeastRoom || mallopt(M_TOP_PAD, static_cast<int>(room)) == 0) return;
  // Larger than what the heap holds after start-up, so the heap grows now.
  void* first = malloc(size_t{1} << 20);
  // The default pad again once the room is made, whether the heap could
  // grow or not: left at the room, it would make every later growth of the
  // heap ask for that much more, and fail where the growth alone fits. Not
  // before the free below: a free trims the heap's top down to the pad, and
  // with the default pad it would give the whole room back.
  const auto default_pad = [] { mallopt(M_TOP_PAD, 128 << 10); };
  if (first == nullptr) return default_pad();
  const auto begin = (reinterpret_cast<uintptr_t>(first) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  free(first);
  default_pad();
}

namespace {

// The blocks a thread's cache of freed small blocks can hold: up to seven
// of each size up to about 1 KiB, the C library's own bound, which these
// follow.
constexpr size_t kCachedSizes = 64;
constexpr size_t kCachedEach = 7;
constexpr size_t kCachedBlocks = kCachedSizes * kCachedEach;

struct CachedBlocks {
  void* at[kCachedBlocks];
  size_t count = 0;
};

void* free_blocks(void* blocks) {
  auto& taken = *static_cast<CachedBlocks*>(blocks);
  for (size_t i = 0; i < taken.count; ++i) free(taken.at[i]);
  return nullptr;
}

}  // namespace

void give_thread_cache_back() noexcept {
  // The blocks a thread's cache keeps are in use as far as the heap knows:
  // the last ones freed, often at the heap's very top, where a few of them
  // keep every free page below from going back. Taken out of this thread's
  // cache, they are freed by a thread that lives only for that: what its
  // own cache takes of them goes to the heap when it ends (the cache too,
  // made from the one heap all threads share under a limit), so they join
  // the free room around them. Where no thread can be made, they go back
  // into the cache.
  CachedBlocks taken;
  for (size_t size = 0; size < kCachedSizes; ++size)
    for (size_t i = 0; i < kCachedEach; ++i)
      if (void* block = malloc(24 + 16 * size)) taken.at[taken.count++] = block;
  // The thread's stack comes from the heap: a mapping of its own (and the
  // C library keeps a finished thread's stack mapped for the next thread)
  // could land in the very hole a stack wants to take back.
  constexpr size_t kFreeingStack = size_t{64} << 10;
  void* stack = malloc(kFreeingStack);
  pthread_attr_t attr;
  bool freed = false;
  if (stack != nullptr && pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstack(&attr, stack, kFreeingStack) == 0) {
      sigset_t all, saved;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &saved);
      pthread_t thread;
      if (pthread_create(&thread, &attr, free_blocks, &taken) == 0) {
        pthread_join(thread, nullptr);
        freed = true;
      }
      pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    pthread_attr_destroy(&attr);
  }
  if (!freed) free_blocks(&taken);
  free(stack);
}

namespace {

// What the heap holds free as the C library counts it: all of it, and its
// free top (the main heap's), which a give-back can trim. Allocates nothing.
struct HeapFree {
  size_t all = 0;
  size_t top = 0;
};

HeapFree heap_free_now() noexcept {
  const struct mallinfo2 info = mallinfo2();
  return {info.fordblks, info.keepcost};
}

// The pad the heap leaves free at its top when it grows (the C library's
// default, which the room made at start puts back), and a page: free bytes
// the heap holds for that reason alone were not freed.
constexpr size_t kGrowthPad = (size_t{128} << 10) + 4096;

// Where the last give-back left the heap: whether it found nothing to give,
// and what the heap held free once it was done. Read and written under the
// lock by every thread that asks the heap.
struct LastGiveBack {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool found_nothing = false;
  HeapFree free_after;
};
LastGiveBack g_last_give_back;

}  // namespace

size_t give_heap_back() noexcept {
  const MemoryUse before = memory_use();
  malloc_trim(0);
  give_thread_cache_back();
  malloc_trim(0);
  const MemoryUse after = memory_use();
  const auto less = [](size_t was, size_t is) { return was > is ? was - is : 0; };
  const size_t given = std::max({less(before.mapped, after.mapped), less(before.data, after.data),
                                 less(before.resident, after.resident)});
  const HeapFree free_after = heap_free_now();
  pthread_mutex_lock(&g_last_give_back.lock);
  g_last_give_back.found_nothing = given == 0;
  g_last_give_back.free_after = free_after;
  pthread_mutex_unlock(&g_last_give_back.lock);
  return given;
}

bool heap_may_give_back() noexcept {
  pthread_mutex_lock(&g_last_give_back.lock);
  const bool found_nothing = g_last_give_back.found_nothing;
  const HeapFree then = g_last_give_back.free_after;
  pthread_mutex_unlock(&g_last_give_back.lock);
  if (!found_nothing) return true;
  const HeapFree now = heap_free_now();
  return now.all > then.all + kGrowthPad || now.top > then.top + kGrowthPad;
}

size_t give_heap_back_for_want_of_room() noexcept {
  // Asked again at every allocation that fails near a limit (every step of
  // a loop whose steps still find room among what the last ones let go of,
  // say), a give-back that finds nothing would cost more than the work it
  // leaves room for.
  return heap_may_give_back() ? give_heap_back() : 0;
}

size_t heap_bytes_in_use() noexcept {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace tovik
