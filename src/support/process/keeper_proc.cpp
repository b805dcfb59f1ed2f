// Who the call's processes are, as /proc lists them: the keeper's
// children (the kernel's list of each thread's children, or where it keeps
// none, every process whose parent /proc names as the keeper) and the
// children of each of them, and a process's parent now. Nothing is cached:
// every answer is read at the moment it is asked. The rules it keeps:
// keeper_parts.h.
#include <fcntl.h>

#include <cerrno>
#include <cstddef>

#include "support/process/keeper_parts.h"

namespace tovik::keeper {

namespace {

// Decimal digits of a positive number into `out`; the count.
size_t put_number(char* out, long n) noexcept {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// Appends to `found` (up to `most`) the pids of a space-separated list read
// from the file at `path`; false when it cannot be opened.
bool append_listed(const char* path, long* found, long& count, long most) noexcept {
  const long fd = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[512];
  long pid = 0;
  for (long n; (n = sys(SYS_read, fd, ptr(chunk), sizeof chunk)) > 0 || n == -EINTR;) {
    for (long i = 0; i < n; ++i) {
      if (chunk[i] >= '0' && chunk[i] <= '9') {
        pid = pid * 10 + (chunk[i] - '0');
      } else {
        if (pid > 0 && count < most) found[count++] = pid;
        pid = 0;
      }
    }
  }
  if (pid > 0 && count < most) found[count++] = pid;
  sys(SYS_close, fd);
  return true;
}

// The parent's pid in the text of /proc/<pid>/stat, 0 when it cannot be
// read: "pid (name) state ppid ...", where the name may hold anything.
long parent_in_stat(const char* stat, long size) noexcept {
  long close = -1;
  for (long i = 0; i < size; ++i)
    if (stat[i] == ')') close = i;
  long at = close + 4;  // past ") S "
  if (close < 0 || at >= size) return 0;
  long parent = 0;
  for (; at < size && stat[at] >= '0' && stat[at] <= '9'; ++at) parent = parent * 10 + (stat[at] - '0');
  return parent;
}

// Calls `each(pid, parent)` for every process /proc lists; false without
// /proc.
template <typename Each>
bool for_each_process(const Each& each) noexcept {
  const long dir = sys(SYS_openat, AT_FDCWD, ptr("/proc"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char entries[4096];
  long n;
  while ((n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries)) > 0) {
    for (long at = 0; at < n;) {
      const DirEntry* entry = reinterpret_cast<const DirEntry*>(entries + at);
      at += entry->size;
      const long pid = number_in(entry->name);
      if (pid <= 0) continue;
      if (const long parent = parent_of(pid); parent > 0) each(pid, parent);
    }
  }
  sys(SYS_close, dir);
  return n == 0;
}

}  // namespace

long parent_of(long pid) noexcept {
  char path[40] = "/proc/";
  size_t used = 6 + put_number(path + 6, pid);
  const char tail[] = "/stat";
  for (size_t i = 0; i < sizeof tail; ++i) path[used + i] = tail[i];
  const long fd = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char stat[512];
  const long size = sys(SYS_read, fd, ptr(stat), sizeof stat);
  sys(SYS_close, fd);
  return size > 0 ? parent_in_stat(stat, size) : 0;
}

long signal_children_found_in_proc(long self, int signal) noexcept {
  long signalled = 0;
  const bool listed = for_each_process([&](long pid, long parent) {
    if (parent != self) return;
    sys(SYS_kill, pid, signal);
    ++signalled;
  });
  return listed ? signalled : -1;
}

long kill_children(long self) noexcept {
  char path[64] = "/proc/self/task/";
  size_t used = 16 + put_number(path + 16, self);
  const char tail[] = "/children";
  for (size_t i = 0; i < sizeof tail; ++i) path[used + i] = tail[i];
  long found[kMostListed];
  long count = 0;
  if (!append_listed(path, found, count, kMostListed)) return signal_children_found_in_proc(self, SIGKILL);
  for (long i = 0; i < count; ++i) sys(SYS_kill, found[i], SIGKILL);
  return count;
}

bool append_children(long pid, long* found, long& count, long most) noexcept {
  char path[80] = "/proc/";
  size_t used = 6 + put_number(path + 6, pid);
  const char task[] = "/task";
  for (size_t i = 0; i < sizeof task; ++i) path[used + i] = task[i];
  used += sizeof task - 1;
  const long dir = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  path[used++] = '/';
  bool listed = true;
  alignas(8) char entries[1024];
  long n = 0;
  while (listed && (n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries)) > 0) {
    for (long at = 0; at < n && listed;) {
      const DirEntry* entry = reinterpret_cast<const DirEntry*>(entries + at);
      at += entry->size;
      const long thread = number_in(entry->name);
      if (thread <= 0) continue;
      size_t end = used + put_number(path + used, thread);
      const char tail[] = "/children";
      for (size_t i = 0; i < sizeof tail; ++i) path[end + i] = tail[i];
      listed = append_listed(path, found, count, most);
    }
  }
  sys(SYS_close, dir);
  return listed && n == 0;
}

}  // namespace tovik::keeper
