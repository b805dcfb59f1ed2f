// The process-wide pseudo-random source behind the 随机 module: a fast
// statistical generator for dice, sampling and shuffling, never for secrets
// (identifiers and keys draw from the operating system instead).
//
// The generator is xorshift64* (shifts 12, 25, 27; multiplier
// 0x2545F4914F6CDD1D) over one 64-bit state word. The state is created on
// the first draw in the process, exactly once however many threads draw
// first at the same moment, from the wall clock: seconds since 1970 times
// 10^9 plus the nanoseconds, modulo 2^64, with the lowest bit set so that it
// is odd and never 0 (0x9E3779B97F4A7C15 for a clock before 1970). Nothing
// reseeds it or reads it back.
//
// One mutex guards the state and is held for one step only: a caller that
// needs several draws (rejections, a shuffle) takes it once per draw, so the
// draws of other threads may interleave. All callers share one stream.
#pragma once

#include <cstdint>

namespace tovik {

// One step of the generator: advances `state` and returns the output.
constexpr uint64_t xorshift64star_step(uint64_t& state) noexcept {
  uint64_t x = state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state = x;
  return x * 0x2545F4914F6CDD1DULL;
}

// The next output of the shared source; callable from any thread.
uint64_t next_random_u64() noexcept;

// A number from 0 to span inclusive, every one equally likely: ranges of
// fewer than 2^64 values take draws from the source until one falls below
// the largest multiple of the range size (at least one draw, even for
// span 0); wider ranges draw 128 bits at a time the same way.
unsigned __int128 random_up_to(unsigned __int128 span) noexcept;

}  // namespace tovik
