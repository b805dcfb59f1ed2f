// The shared random source: the generator step, the uniform reduction over
// ranges of every width, and draws from several threads at once.
#include "support/random/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <thread>
#include <vector>

namespace tovik {
namespace {

using u128 = unsigned __int128;

TEST(RandomSource, GeneratorStep) {
  uint64_t state = 1;
  EXPECT_EQ(xorshift64star_step(state), 0x47E4CE4B896CDD1DULL);
  EXPECT_EQ(state, 33554433u);
  static_assert([] {
    uint64_t s = 1;
    return xorshift64star_step(s);
  }() == 0x47E4CE4B896CDD1DULL);
}

TEST(RandomSource, RangesStayInBounds) {
  const u128 all = ~u128{0};
  const u128 spans[] = {0, 1, 6, 1000, UINT64_MAX - 1, UINT64_MAX, u128{1} << 64, (u128{1} << 127) + 5, all - 1, all};
  for (u128 span : spans)
    for (int i = 0; i < 200; ++i) EXPECT_LE(random_up_to(span), span);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(random_up_to(0), 0u);
}

// Wide ranges are drawn over their whole width, not pinned to an end: the
// high halves vary, and values beyond 64 bits come up.
TEST(RandomSource, WideRangesCoverTheirWidth) {
  for (u128 span : {u128{1} << 65, u128{1} << 100, ~u128{0}}) {
    std::set<uint64_t> high_halves;
    bool above_64_bits = false;
    for (int i = 0; i < 64; ++i) {
      const u128 r = random_up_to(span);
      high_halves.insert(static_cast<uint64_t>(r >> 64));
      above_64_bits = above_64_bits || (r >> 64) != 0;
    }
    EXPECT_TRUE(above_64_bits);
    if (span >= (u128{1} << 100)) {
      EXPECT_GT(high_halves.size(), 32u);
    }
  }
}

// Each of seven values: 70000 draws put about 10000 in each, give or take
// about 93 (one standard deviation). A skewed reduction would leave some
// value far outside the 5% allowed here, while a fair one strays that far
// (more than five standard deviations) too rarely to fail by chance.
TEST(RandomSource, SmallRangesAreUniform) {
  std::array<int, 7> counts{};
  for (int i = 0; i < 70000; ++i) ++counts[static_cast<size_t>(random_up_to(6))];
  for (int c : counts) {
    EXPECT_GT(c, 9500);
    EXPECT_LT(c, 10500);
  }
}

// The state advances under its lock: every draw of every thread is a
// different step of one stream, and the generator repeats no output within
// its period, so no two draws are equal.
TEST(RandomSource, ThreadsShareOneStream) {
  constexpr int kThreads = 4, kDraws = 20000;
  std::vector<std::vector<uint64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(next_random_u64());
    });
  for (std::thread& t : threads) t.join();
  std::vector<uint64_t> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace tovik
