#include "support/stack_guard.h"

#include <alloca.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "support/address_space.h"

namespace tovik {
namespace {

constexpr uintptr_t kPage = 4096;
// Address space left to the work beyond the growth of the stack ahead of
// it: what another thread may map meanwhile.
constexpr size_t kGrowthMargin = size_t{256} << 10;
// What the stack keeps free below the stack pointer while it grows.
constexpr uintptr_t kGrowthSlack = uintptr_t{32} << 10;

uintptr_t system_stack_low() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  uintptr_t result = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
  pthread_attr_destroy(&attr);
  return result;
}

// A hexadecimal digit of /proc/self/maps (lower case), 0 for anything else.
int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The lowest address of the mapping that holds `at` (the stack's pages
// mapped so far, counted against the limits already), read from
// /proc/self/maps without allocating; `at` itself where it cannot be read.
uintptr_t mapped_low(uintptr_t at) noexcept {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return at;
  uintptr_t found = at;
  char text[4096];
  size_t kept = 0;
  for (ssize_t n; (n = ::read(fd, text + kept, sizeof text - kept)) > 0;) {
    const size_t end = kept + static_cast<size_t>(n);
    size_t line = 0;
    for (size_t i = 0; i < end; ++i) {
      if (text[i] != '\n') continue;
      // "start-end perms ...": both in hexadecimal.
      uintptr_t start = 0, stop = 0;
      size_t j = line;
      for (; j < i && text[j] != '-'; ++j) start = start * 16 + static_cast<uintptr_t>(hex_digit(text[j]));
      for (++j; j < i && text[j] != ' '; ++j) stop = stop * 16 + static_cast<uintptr_t>(hex_digit(text[j]));
      if (start <= at && at < stop) found = start;
      line = i + 1;
    }
    // A line cut by the read goes first in the next one.
    kept = end - line;
    for (size_t i = 0; i < kept; ++i) text[i] = text[line + i];
    if (kept == sizeof text) kept = 0;
  }
  ::close(fd);
  return found;
}

// Grows the stack down to about `low` (kGrowthSlack above it at most) and
// returns the new lowest address of the stack. The stack pointer moves down
// there, and one write where it stands has the system extend the stack's
// mapping over the whole way at once, counted against the limits now.
// Nothing below `low` is touched: a signal that comes meanwhile has the
// slack for its frame. (Where the compiler probes every page of an alloca,
// stack-clash protection, the pages become resident too: more memory in
// use, the same address space.)
[[gnu::noinline]] uintptr_t grow_stack_to(uintptr_t low) {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here <= low + 2 * kGrowthSlack) return here & ~(kPage - 1);
  auto* bottom = static_cast<volatile char*>(alloca(here - low - kGrowthSlack));
  *bottom = 0;
  return reinterpret_cast<uintptr_t>(bottom) & ~(kPage - 1);
}

// The main thread's stack as grown ahead: the lowest address it is known to
// be mapped down to (0 before the first growth), and the stack limit's
// bound, read once. Only the main thread touches them.
uintptr_t g_main_grown_low = 0;
uintptr_t g_main_system_low = ~uintptr_t{0};
// Whether the last growth stopped short of what it was asked for.
bool g_main_grown_short = false;

}  // namespace

// The main thread's stack is mapped as it grows, and under an address-space
// limit each page counts when it comes: once the heap has taken the room,
// the next page of stack is refused and the process ends by a signal, well
// above the bound the stack limit sets. Growing it ahead makes the pages
// count now, while the room is there; where less is left than asked for,
// the stack grows by what is left and the guards stop work sooner.
uintptr_t grow_main_stack(size_t bytes, size_t leave) noexcept {
  const std::optional<size_t> left = address_space_left();
  if (!left || getpid() != gettid()) return 0;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~(kPage - 1);
  // The stack limit's bound, not one a scope has set.
  if (g_main_system_low == ~uintptr_t{0}) g_main_system_low = system_stack_low();
  const uintptr_t system_low = g_main_system_low;
  if (system_low == 0 || system_low >= here) return 0;
  // The pages of the stack's mapping are there already, below where the
  // stack pointer stands too: counted as room to grow, they would make a
  // small limit's growth look larger than it is, and stop work sooner than
  // under a smaller limit that grows nothing.
  if (g_main_grown_low == 0 || here < g_main_grown_low) g_main_grown_low = std::min(here, mapped_low(here));
  const size_t wanted = std::min<size_t>(bytes, here - system_low);
  // Above system_low, itself above 0: no underflow.
  const uintptr_t low = (here - wanted + kPage - 1) & ~(kPage - 1);
  if (low < g_main_grown_low) {
    const size_t kept = kGrowthMargin + leave;
    const size_t room = *left > kept ? (*left - kept) & ~(kPage - 1) : 0;
    const uintptr_t reachable = g_main_grown_low - std::min<uintptr_t>(room, g_main_grown_low - low);
    g_main_grown_low = std::min(g_main_grown_low, grow_stack_to(reachable));
  }
  // grow_stack_to stops a little short of where it is sent.
  g_main_grown_short = g_main_grown_low > low + 2 * kGrowthSlack;
  return g_main_grown_low;
}

bool stack_cut_by_memory_limit() noexcept {
  return g_main_grown_short && g_main_grown_low != 0 && thread_stack_low() == g_main_grown_low && getpid() == gettid();
}

namespace stack_guard_detail {

thread_local constinit uintptr_t t_stack_low = ~uintptr_t{0};

uintptr_t find_stack_low() noexcept {
  t_stack_low = system_stack_low();
  return t_stack_low;
}

}  // namespace stack_guard_detail

StackBoundScope::StackBoundScope(uintptr_t low) noexcept : saved_(thread_stack_low()) {
  stack_guard_detail::t_stack_low = low;
}

StackBoundScope::~StackBoundScope() { stack_guard_detail::t_stack_low = saved_; }

void move_stack_bound(uintptr_t low) noexcept { stack_guard_detail::t_stack_low = low; }

}  // namespace tovik
