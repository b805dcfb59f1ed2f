// Every descriptor but the kept ones closed, in the keeper as it starts and
// in the command before it execs: by close_range(2) where the kernel has it
// (5.9 on) and no system-call filter refuses it, else by the list of the
// process's descriptors in /proc, else, without /proc, by poll(2) over
// every number below the descriptor limit. The rules it keeps:
// keeper_parts.h.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <cstdint>

#include "support/process/keeper_parts.h"

namespace tovik::keeper {

namespace {

bool is_kept(long fd, const int* kept, int count) noexcept {
  for (int i = 0; i < count; ++i)
    if (kept[i] == fd) return true;
  return false;
}

// Closes every descriptor not kept, as listed in /proc/self/fd (this
// process's own table: the keeper and the command each have their own);
// false when the list cannot be read. Passes go on until one finds nothing
// left to close.
bool close_listed(const int* kept, int count) noexcept {
  const long dir = sys(SYS_openat, AT_FDCWD, ptr("/proc/self/fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char entries[1024];
  bool done = false;
  for (;;) {
    bool closed = false;
    long n;
    while ((n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries)) > 0) {
      for (long at = 0; at < n;) {
        const DirEntry* entry = reinterpret_cast<const DirEntry*>(entries + at);
        at += entry->size;
        const long fd = number_in(entry->name);
        if (fd < 0 || fd == dir || is_kept(fd, kept, count)) continue;
        sys(SYS_close, fd);
        closed = true;
      }
    }
    if (n < 0) break;
    if (!closed) {
      done = true;
      break;
    }
    sys(SYS_lseek, dir, 0, SEEK_SET);
  }
  sys(SYS_close, dir);
  return done;
}

// Closes every descriptor not kept, found without /proc: poll(2) says of a
// whole batch of numbers at once which are no open descriptor (POLLNVAL),
// up to the descriptor limit, above which none can have been opened.
void close_polled(const int* kept, int count) noexcept {
  struct {
    uint64_t soft, hard;
  } limit{65536, 65536};
  sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, ptr(&limit));
  const long top = limit.soft < (uint64_t{1} << 30) ? static_cast<long>(limit.soft) : long{1} << 30;
  constexpr long kBatch = 256;
  struct pollfd probe[kBatch];
  for (long first = 0; first < top; first += kBatch) {
    const long n = top - first < kBatch ? top - first : kBatch;
    for (long i = 0; i < n; ++i) probe[i] = {static_cast<int>(first + i), 0, 0};
    const bool asked = sys(SYS_poll, ptr(probe), n, 0) >= 0;
    for (long i = 0; i < n; ++i) {
      const bool open = !asked || (probe[i].revents & POLLNVAL) == 0;
      if (open && !is_kept(first + i, kept, count)) sys(SYS_close, first + i);
    }
  }
}

}  // namespace

void close_all_but(const int* kept, int count) noexcept {
  int next = 0;
  bool ranged = true;
  for (int i = 0; i < count && ranged; ++i) {
    if (kept[i] < next) continue;
    if (kept[i] > next) ranged = sys(SYS_close_range, next, kept[i] - 1, 0) == 0;
    next = kept[i] + 1;
  }
  if (ranged && sys(SYS_close_range, next, ~0U, 0) == 0) return;
  if (!close_listed(kept, count)) close_polled(kept, count);
}

}  // namespace tovik::keeper
