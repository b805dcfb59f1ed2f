// The comparison behind 对比: the ops of a few small cases, and the search
// by edit distance against the walk over the whole table, on random
// sequences with budgets small enough that every path is taken.
#include "stdlib/diff_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bounded_child.h"
#include "sanitized.h"

namespace tovik {
namespace {

// The whole (n+1)(m+1) table and the greedy walk over it, as plainly as
// the rule reads.
std::vector<DiffOp> whole_table_ops(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> L(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
  std::vector<DiffOp> ops;
  auto record = [&ops](DiffTag tag, size_t i, size_t j) {
    const size_t oe = tag == DiffTag::Insert ? i : i + 1, ne = tag == DiffTag::Delete ? j : j + 1;
    if (!ops.empty() && ops.back().tag == tag) {
      ops.back().old_end = oe;
      ops.back().new_end = ne;
    } else {
      ops.push_back({tag, i, oe, j, ne});
    }
  };
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) record(DiffTag::Equal, i++, j++);
    else if (L[i + 1][j] < L[i][j + 1]) record(DiffTag::Insert, i, j++);
    else record(DiffTag::Delete, i++, j);
  }
  for (; i < n; ++i) record(DiffTag::Delete, i, m);
  for (; j < m; ++j) record(DiffTag::Insert, n, j);
  std::vector<DiffOp> paired;
  for (size_t k = 0; k < ops.size(); ++k) {
    if (ops[k].tag == DiffTag::Delete && k + 1 < ops.size() && ops[k + 1].tag == DiffTag::Insert) {
      paired.push_back({DiffTag::Replace, ops[k].old_start, ops[k].old_end, ops[k + 1].new_start, ops[k + 1].new_end});
      ++k;
    } else {
      paired.push_back(ops[k]);
    }
  }
  return paired;
}

std::string shown(const std::vector<DiffOp>& ops) {
  static const char* kTags[] = {"equal", "delete", "insert", "replace"};
  std::string s;
  for (const DiffOp& op : ops)
    s += std::string(kTags[static_cast<int>(op.tag)]) + " " + std::to_string(op.old_start) + ":" +
         std::to_string(op.old_end) + " " + std::to_string(op.new_start) + ":" + std::to_string(op.new_end) + "; ";
  return s;
}

std::vector<uint32_t> symbols(std::string_view letters) { return {letters.begin(), letters.end()}; }

TEST(DiffOps, SmallCases) {
  const struct {
    const char* old_seq;
    const char* new_seq;
    const char* ops;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", "equal 0:3 0:3; "},
      {"", "ab", "insert 0:0 0:2; "},
      {"ab", "", "delete 0:2 0:0; "},
      {"abc", "aXc", "equal 0:1 0:1; replace 1:2 1:2; equal 2:3 2:3; "},
      {"xa", "ay", "delete 0:1 0:0; equal 1:2 0:1; insert 2:2 1:2; "},
      {"ax", "ya", "insert 0:0 0:1; equal 0:1 1:2; delete 1:2 2:2; "},
      {"abcd", "acd", "equal 0:1 0:1; delete 1:2 1:1; equal 2:4 1:3; "},
      // The walk takes equal items as it meets them, before a common tail
      // as anywhere.
      {"a", "baa", "insert 0:0 0:1; equal 0:1 1:2; insert 1:1 2:3; "},
      {"baa", "a", "delete 0:1 0:0; equal 1:2 0:1; delete 2:3 1:1; "},
      {"xyab", "ab", "delete 0:2 0:0; equal 2:4 0:2; "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(compute_diff_opcodes(symbols(c.old_seq), symbols(c.new_seq))), c.ops)
        << c.old_seq << " / " << c.new_seq;
}

// The search by distance against the whole table, on thousands of random
// pairs: unrelated sequences over small and large alphabets, edits of one
// another (changed, removed, inserted and moved runs), heads and tails in
// common, and empty ones; each with the default budget and with budgets so
// small that the levels are made again in stretches, down to one level.
TEST(DiffOps, SearchByDistanceGivesTheWholeTablesOps) {
  std::mt19937 rng(20261215);
  auto random_seq = [&rng](size_t length, uint32_t alphabet) {
    std::vector<uint32_t> seq(length);
    for (uint32_t& x : seq) x = rng() % alphabet;
    return seq;
  };
  for (int round = 0; round < 4000; ++round) {
    const uint32_t alphabet = round % 3 == 0 ? 2 + rng() % 3 : 2 + rng() % 40;
    std::vector<uint32_t> a = random_seq(rng() % 80, alphabet), b;
    switch (round % 4) {
      case 0:  // unrelated
        b = random_seq(rng() % 80, alphabet);
        break;
      case 1:  // a few changes, removals and insertions
      case 2:
        b = a;
        for (uint32_t e = rng() % 6; e-- > 0;) {
          const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
          const std::vector<uint32_t> piece = random_seq(rng() % 4, alphabet);
          const size_t cut = std::min<size_t>(rng() % 4, b.size() - std::min(at, b.size()));
          b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + cut));
          b.insert(b.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
        }
        break;
      default: {  // a run moved, between a common head and tail
        b = a;
        if (b.size() > 4) {
          const size_t from = rng() % (b.size() - 2), length = 1 + rng() % 3;
          std::vector<uint32_t> run(b.begin() + static_cast<ptrdiff_t>(from),
                                    b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), from + length)));
          b.erase(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + run.size()));
          const size_t to = rng() % (b.size() + 1);
          b.insert(b.begin() + static_cast<ptrdiff_t>(to), run.begin(), run.end());
        }
        const std::vector<uint32_t> head = random_seq(rng() % 5, alphabet), tail = random_seq(rng() % 5, alphabet);
        a.insert(a.begin(), head.begin(), head.end());
        b.insert(b.begin(), head.begin(), head.end());
        a.insert(a.end(), tail.begin(), tail.end());
        b.insert(b.end(), tail.begin(), tail.end());
      }
    }
    if (round % 2 == 1) std::swap(a, b);
    const std::string expected = shown(whole_table_ops(a, b));
    for (size_t budget : {kDiffDistanceEntries, size_t{1}, size_t{3}, size_t{40}})
      ASSERT_EQ(shown(compute_diff_opcodes(a, b, budget)), expected)
          << "round " << round << " budget " << budget;
  }
}

// Items only one side holds, among shared ones, in numbers that leave them
// in the search and that take them out of it, and symbols so large that
// they are not looked up in a table: against the whole table, with common
// heads and tails and budgets small enough to take every path.
TEST(DiffOps, ItemsOnlyOneSideHoldsGiveTheWholeTablesOps) {
  std::mt19937 rng(20261216);
  uint32_t next_private = 1000;
  auto random_seq = [&](size_t length, uint32_t alphabet, unsigned private_share) {
    std::vector<uint32_t> seq(length);
    for (uint32_t& x : seq) x = rng() % 100 < private_share ? next_private++ : rng() % alphabet;
    return seq;
  };
  for (int round = 0; round < 1500; ++round) {
    const uint32_t alphabet = 2 + rng() % 12;
    const unsigned private_share = round % 3 == 0 ? 5 : round % 3 == 1 ? 40 : 90;
    std::vector<uint32_t> a = random_seq(rng() % 70, alphabet, private_share),
                          b = random_seq(rng() % 70, alphabet, private_share);
    if (round % 2 == 0) {
      const std::vector<uint32_t> head = random_seq(rng() % 4, alphabet, 0), tail = random_seq(rng() % 4, alphabet, 0);
      a.insert(a.begin(), head.begin(), head.end());
      b.insert(b.begin(), head.begin(), head.end());
      a.insert(a.end(), tail.begin(), tail.end());
      b.insert(b.end(), tail.begin(), tail.end());
    }
    if (round % 4 >= 2) {
      for (uint32_t& x : a) x = x * 65537 + 3;
      for (uint32_t& x : b) x = x * 65537 + 3;
    }
    const std::string expected = shown(whole_table_ops(a, b));
    for (size_t budget : {kDiffDistanceEntries, size_t{1}, size_t{3}, size_t{40}})
      ASSERT_EQ(shown(compute_diff_opcodes(a, b, budget)), expected) << "round " << round << " budget " << budget;
  }
}

// One sequence holding the other in order, so that the walk only deletes
// (or only inserts), against the whole table: items taken out one by one
// and in blocks from small alphabets where many items are equal, empty
// ones, and, beside them, items only one side holds (repeated ones too) on
// either side; some pairs have a common head and tail, drawn also from
// the symbols only one middle holds.
TEST(DiffOps, OneHoldingTheOtherGivesTheWholeTablesOps) {
  std::mt19937 rng(20270301);
  for (int round = 0; round < 4000; ++round) {
    const uint32_t alphabet = round % 3 == 0 ? 1 + rng() % 3 : 2 + rng() % 30;
    std::vector<uint32_t> a(rng() % 70), b;
    for (uint32_t& x : a) x = rng() % alphabet;
    const unsigned drop = 1 + rng() % 90;  // percent of the items taken out
    for (size_t i = 0; i < a.size();) {
      if (rng() % 100 < drop) {
        i += round % 2 == 0 ? 1 : 1 + rng() % 12;  // one item or a block
      } else {
        b.push_back(a[i++]);
      }
    }
    // Items only the holding side has, and items only the held side has
    // (from small pools of their own, so they repeat).
    auto sprinkle = [&rng](std::vector<uint32_t>& seq, uint32_t pool_base, unsigned percent) {
      std::vector<uint32_t> out;
      for (size_t i = 0; i <= seq.size(); ++i) {
        while (rng() % 100 < percent) out.push_back(pool_base + rng() % 3);
        if (i < seq.size()) out.push_back(seq[i]);
      }
      seq = std::move(out);
    };
    if (round % 5 >= 2) sprinkle(a, 1000, round % 5 == 2 ? 10 : 40);
    if (round % 5 >= 3) sprinkle(b, 2000, round % 5 == 3 ? 10 : 40);
    if (round % 4 == 1) {
      std::vector<uint32_t> head(rng() % 4), tail(rng() % 4);
      for (uint32_t& x : head) x = rng() % alphabet;
      for (uint32_t& x : tail) x = rng() % 2 == 0 ? rng() % alphabet : 1000 + rng() % 2000;
      a.insert(a.begin(), head.begin(), head.end());
      b.insert(b.begin(), head.begin(), head.end());
      a.insert(a.end(), tail.begin(), tail.end());
      b.insert(b.end(), tail.begin(), tail.end());
    }
    if (round % 8 >= 4) std::swap(a, b);
    ASSERT_EQ(shown(compute_diff_opcodes(a, b)), shown(whole_table_ops(a, b))) << "round " << round;
  }
}

// The ops are a shortest path: they cover both sequences in order, equal
// runs are of equal items, and they keep as many items as the shorter
// sequence holds of the longer.
void expect_shortest_cover(std::span<const uint32_t> a, std::span<const uint32_t> b, const std::vector<DiffOp>& ops,
                           size_t kept) {
  size_t i = 0, j = 0, equal = 0;
  for (const DiffOp& op : ops) {
    ASSERT_EQ(op.old_start, i);
    ASSERT_EQ(op.new_start, j);
    if (op.tag == DiffTag::Equal) {
      ASSERT_EQ(op.old_end - op.old_start, op.new_end - op.new_start);
      ASSERT_TRUE(std::equal(a.begin() + op.old_start, a.begin() + op.old_end, b.begin() + op.new_start));
      equal += op.old_end - op.old_start;
    }
    i = op.old_end;
    j = op.new_end;
  }
  EXPECT_EQ(i, a.size());
  EXPECT_EQ(j, b.size());
  EXPECT_EQ(equal, kept);
}

// The shapes that took the search by distance time growing with the square
// of the items taken out: 200,000 items drawn from 1,000 against every
// other one of them (a distance of 100,000, once some 30 s), and 10 blocks
// of 5,000 taken out of 200,000 drawn from 10 (once some 8 s); both ways,
// and with a few items of its own put into the held side.
TEST(DiffOps, LongSequencesHoldingOneAnother) {
  std::mt19937 rng(7);
  std::vector<uint32_t> drawn(200000), halved, blocks(200000), cut;
  for (uint32_t& x : drawn) x = rng() % 1000;
  for (size_t i = 0; i < drawn.size(); i += 2) halved.push_back(drawn[i]);
  for (uint32_t& x : blocks) x = rng() % 10;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (i % 20000 >= 5000) cut.push_back(blocks[i]);
  std::vector<uint32_t> halved_and_new = halved;
  for (size_t k = 1; k <= 10; ++k) halved_and_new.insert(halved_and_new.begin() + 9000 * k, 5000 + k);
  const struct {
    const std::vector<uint32_t>&longer, &shorter;
    size_t kept;
  } cases[] = {{drawn, halved, halved.size()}, {blocks, cut, cut.size()}, {drawn, halved_and_new, halved.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shorter.size());
    expect_shortest_cover(c.longer, c.shorter, compute_diff_opcodes(c.longer, c.shorter), c.kept);
    expect_shortest_cover(c.shorter, c.longer, compute_diff_opcodes(c.shorter, c.longer), c.kept);
  }
}

// Nearly equal inputs far beyond what a table of their product could hold:
// a million symbols with a change near either end, and two long sequences
// of one repeated symbol whose lengths differ.
TEST(DiffOps, LongNearlyEqualInputs) {
  std::vector<uint32_t> a(1000000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i % 1013);
  std::vector<uint32_t> b = a;
  b[10] = 5000;
  b.erase(b.begin() + 999990);
  const std::vector<DiffOp> ops = compute_diff_opcodes(a, b);
  ASSERT_EQ(ops.size(), 5u) << shown(ops);
  EXPECT_EQ(ops[1], (DiffOp{DiffTag::Replace, 10, 11, 10, 11}));
  EXPECT_EQ(ops[3], (DiffOp{DiffTag::Delete, 999990, 999991, 999990, 999990}));

  const std::vector<uint32_t> many(300000, 7), fewer(299998, 7);
  EXPECT_EQ(shown(compute_diff_opcodes(many, fewer)), "equal 0:299998 0:299998; delete 299998:300000 299998:299998; ");
  EXPECT_EQ(shown(compute_diff_opcodes(fewer, many)), "equal 0:299998 0:299998; insert 299998:299998 299998:300000; ");
}

// Many changes: 3,000 items replaced among 40,000 periodic ones, a distance
// of 6,000 whose levels pass the default budget, so they are made again in
// stretches; a small budget halves them many more times. Each replaced item
// is one "replace" at its place.
TEST(DiffOps, ManyChanges) {
  std::vector<uint32_t> a(40000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i % 1013);
  std::vector<uint32_t> b = a;
  for (uint32_t k = 0; k < 3000; ++k) b[13 * k + 5] = 100000 + k;
  for (size_t budget : {kDiffDistanceEntries, size_t{1} << 16}) {
    const std::vector<DiffOp> ops = compute_diff_opcodes(a, b, budget);
    ASSERT_EQ(ops.size(), 6001u) << budget;
    for (uint32_t k = 0; k < 3000; ++k)
      ASSERT_EQ(ops[2 * k + 1], (DiffOp{DiffTag::Replace, 13 * k + 5, 13 * k + 6, 13 * k + 5, 13 * k + 6})) << k;
  }

  // Against the whole table where it is still cheap: 2,000 items, 300 of
  // them replaced, removed or moved, with budgets that fit all or little.
  std::mt19937 rng(50);
  std::vector<uint32_t> c(2000), d;
  for (uint32_t& x : c) x = rng() % 30;
  for (size_t i = 0; i < c.size(); ++i) {
    const unsigned roll = rng() % 20;
    if (roll == 0) d.push_back(rng() % 30);
    if (roll != 1) d.push_back(roll == 2 ? 30 + rng() % 5 : c[i]);
  }
  const std::string expected = shown(whole_table_ops(c, d));
  for (size_t budget : {kDiffDistanceEntries, size_t{5000}, size_t{100}})
    EXPECT_EQ(shown(compute_diff_opcodes(c, d, budget)), expected) << budget;
}

// Lengths far apart: the search keeps only the diagonals a shortest path
// can use, so a few items against half a million cost about their product.
TEST(DiffOps, LengthsFarApart) {
  std::vector<uint32_t> few = {1, 2, 3}, many(500000, 0);
  many[100] = 1;
  many[250000] = 2;
  many[499999] = 3;
  const std::string expected =
      "insert 0:0 0:100; equal 0:1 100:101; insert 1:1 101:250000; equal 1:2 250000:250001; "
      "insert 2:2 250001:499999; equal 2:3 499999:500000; ";
  EXPECT_EQ(shown(compute_diff_opcodes(few, many)), expected);
  EXPECT_EQ(shown(compute_diff_opcodes(few, many, 1000)), expected);
  const std::vector<DiffOp> back = compute_diff_opcodes(many, few);
  ASSERT_EQ(back.size(), 6u);
  EXPECT_EQ(back[0], (DiffOp{DiffTag::Delete, 0, 100, 0, 0}));
  EXPECT_EQ(back[5], (DiffOp{DiffTag::Equal, 499999, 500000, 2, 3}));
}

// A text of millions of lines against none, against one of its own lines,
// or against as many lines none of which it holds: the ops cost next to
// nothing beyond the inputs (a table of one byte a symbol at most), however
// many levels the distance between the two has. Inputs whose search keeps
// millions of levels of a few entries each (a few lines against millions
// made of them) stay within the budget's promise, everything a level
// holds counted.
TEST(DiffOps, OneSidedAndUnrelatedInputsStayInBoundedMemory) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const size_t kLines = size_t{4} << 20, kMiB = size_t{1} << 20;
  std::vector<uint32_t> many(kLines), others(kLines / 2);
  for (size_t i = 0; i < kLines; ++i) many[i] = static_cast<uint32_t>(i + 10);
  for (size_t i = 0; i < others.size(); ++i) others[i] = static_cast<uint32_t>(kLines + 10 + i);
  const std::span<const uint32_t> first_half(many.data(), kLines / 2);
  const std::vector<uint32_t> none, middle_one = {many[kLines / 2]};
  const std::string l = std::to_string(kLines), h = std::to_string(kLines / 2), h1 = std::to_string(kLines / 2 + 1);
  const struct {
    std::span<const uint32_t> old_seq, new_seq;
    std::string ops;
  } cases[] = {
      {none, many, "insert 0:0 0:" + l + "; "},
      {many, none, "delete 0:" + l + " 0:0; "},
      {middle_one, many, "insert 0:0 0:" + h + "; equal 0:1 " + h + ":" + h1 + "; insert 1:1 " + h1 + ":" + l + "; "},
      {many, middle_one, "delete 0:" + h + " 0:0; equal " + h + ":" + h1 + " 0:1; delete " + h1 + ":" + l + " 1:1; "},
      {others, first_half, "replace 0:" + h + " 0:" + h + "; "},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(test::succeeds_within(16 * kMiB, [&] { return shown(compute_diff_opcodes(c.old_seq, c.new_seq)) == c.ops; }))
        << c.ops;
  }

  // Ten symbols against two million drawn from them: a distance of about
  // two million, each level two to eleven entries.
  const std::vector<uint32_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint32_t> drawn(size_t{2} << 20);
  for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<uint32_t>((i * 7) % 10);
  EXPECT_TRUE(test::succeeds_within(3 * kDiffDistanceEntries * sizeof(int32_t) / 2 + 16 * kMiB, [&] {
    const std::vector<DiffOp> ops = compute_diff_opcodes(ten, drawn);
    return !ops.empty() && ops.back().old_end == 10 && ops.back().new_end == drawn.size();
  }));
}

// Equal texts of the two sequences share a number; a text of the longer
// sequence that the shorter lacks matches nothing, and its number is one no
// text of the shorter has.
TEST(DiffOps, InternedTextsShareSymbols) {
  const std::vector<std::string_view> old_texts = {"a", "b", "a"}, new_texts = {"b", "c", "c", "a", "d"};
  for (bool swapped : {false, true}) {
    const InternedPair p = swapped ? intern_texts(new_texts, old_texts) : intern_texts(old_texts, new_texts);
    const std::vector<uint32_t>& short_seq = swapped ? p.new_seq : p.old_seq;
    const std::vector<uint32_t>& long_seq = swapped ? p.old_seq : p.new_seq;
    EXPECT_EQ(short_seq, (std::vector<uint32_t>{0, 1, 0}));
    ASSERT_EQ(long_seq.size(), 5u);
    EXPECT_EQ(long_seq[0], 1u);
    EXPECT_EQ(long_seq[3], 0u);
    for (size_t k : {1, 2, 4}) EXPECT_GT(long_seq[k], 1u) << k;
  }
}

}  // namespace
}  // namespace tovik
