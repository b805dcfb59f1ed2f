#include "support/random/random_source.h"

#include <time.h>

#include <mutex>

namespace tovik {

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kSeedBeforeEpoch = 0x9E3779B97F4A7C15ULL;

uint64_t clock_seed() noexcept {
  struct timespec ts {};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return kSeedBeforeEpoch;
  const uint64_t nanos = static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
  return nanos | 1;
}

struct Source {
  std::mutex lock;
  uint64_t state = clock_seed();
};

// A function-local static: its initialisation is the once-only seeding.
Source& source() noexcept {
  static Source s;
  return s;
}

// 0 .. s-1 for 1 <= s < 2^64: draws are accepted up to the largest multiple
// of s, so every remainder is equally likely.
uint64_t below_u64(uint64_t s) noexcept {
  const uint64_t surplus = UINT64_MAX % s;  // (2^64 - 1) mod s
  const uint64_t last_accepted = UINT64_MAX - 1 - surplus;
  for (;;) {
    const uint64_t d = next_random_u64();
    if (d <= last_accepted) return d % s;
  }
}

u128 draw_u128() noexcept {
  const u128 high = next_random_u64();
  return (high << 64) | next_random_u64();
}

}  // namespace

uint64_t next_random_u64() noexcept {
  Source& s = source();
  std::lock_guard<std::mutex> guard(s.lock);
  return xorshift64star_step(s.state);
}

u128 random_up_to(u128 span) noexcept {
  if (span < UINT64_MAX) return below_u64(static_cast<uint64_t>(span) + 1);
  const u128 all = ~u128{0};
  if (span == all) return draw_u128();
  const u128 s = span + 1;
  const u128 last_accepted = all - 1 - all % s;
  for (;;) {
    const u128 d = draw_u128();
    if (d <= last_accepted) return d % s;
  }
}

}  // namespace tovik
