#include "support/address_space.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tovik {

namespace {

// The size of every mapping of the process, what the limit counts: the
// first number of /proc/self/statm, in pages. Zero when it cannot be read.
size_t mapped_bytes() noexcept {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  size_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<size_t>(page > 0 ? page : 4096);
}

}  // namespace

std::optional<size_t> address_space_left() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const size_t mapped = mapped_bytes();
  return limit.rlim_cur > mapped ? static_cast<size_t>(limit.rlim_cur - mapped) : 0;
}

size_t address_space_share(size_t wanted, size_t share) noexcept {
  const std::optional<size_t> left = address_space_left();
  return left ? std::min(wanted, *left / std::max<size_t>(share, 1)) : wanted;
}

void prefer_huge_pages_for_the_heap() noexcept {
  constexpr size_t kRoom = size_t{256} << 20;
  constexpr size_t kLeastRoom = size_t{4} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const size_t room = address_space_share(kRoom, 4);
  if (room < kLeastRoom) return;
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, static_cast<int>(room)) == 0 ||
      mallopt(M_TOP_PAD, static_cast<int>(room)) == 0)
    return;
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

}  // namespace tovik
