#include "stdlib/diff_ops.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/cancel.h"

namespace tovik {

namespace {

// One step of a walk: a run of one tag grows, a new tag starts an op.
void record_step(std::vector<DiffOp>& ops, DiffTag tag, size_t i, size_t j) {
  const size_t old_end = tag == DiffTag::Insert ? i : i + 1;
  const size_t new_end = tag == DiffTag::Delete ? j : j + 1;
  if (!ops.empty() && ops.back().tag == tag && ops.back().old_end == i && ops.back().new_end == j) {
    ops.back().old_end = old_end;
    ops.back().new_end = new_end;
    return;
  }
  ops.push_back({tag, i, old_end, j, new_end});
}

// A deletion directly followed by an insertion is one replacement.
std::vector<DiffOp> pair_deletes_and_inserts(const std::vector<DiffOp>& ops) {
  std::vector<DiffOp> paired;
  paired.reserve(ops.size());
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

// Counters hold common lengths, at most the shorter sequence's length: a
// sequence of 2^32 items would take 16 GB of symbols before getting here.
using Count = uint32_t;

class DiffWalk {
 public:
  DiffWalk(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t block_cells)
      : a_(a), b_(b), n_(a.size()), m_(b.size()), block_cells_(std::max<size_t>(block_cells, 4)) {}

  std::vector<DiffOp> run() {
    const std::vector<Count> last_row(m_ + 1, 0);
    auto [i, j] = walk(0, 0, n_, last_row);
    for (; i < n_; ++i) record(DiffTag::Delete, i, m_);
    for (; j < m_; ++j) record(DiffTag::Insert, n_, j);
    return pair_replacements();
  }

 private:
  // Row r of the table over the columns [j0, m] (index j - j0), from row
  // r + 1 over the same columns.
  // Once the run is cancelled rows are no longer computed: the walk then
  // ends quickly, and the caller drops its ops.
  void fill_row(size_t r, size_t j0, const Count* below, Count* out) {
    if (cancelled_ || (poll_.cancelled() && (cancelled_ = true))) return;
    const size_t width = m_ - j0;
    out[width] = 0;
    const uint32_t old_item = a_[r];
    for (size_t c = width; c-- > 0;)
      out[c] = old_item == b_[j0 + c] ? below[c + 1] + 1 : std::max(below[c], out[c + 1]);
  }

  // Walks from (i, j) while i < stop and j < m, given the table's row `stop`
  // over the columns [j, m]; gives the point where the walk left.
  std::pair<size_t, size_t> walk(size_t i, size_t j, size_t stop, std::span<const Count> stop_row) {
    if (i == stop || j == m_) return {i, j};
    const size_t width = m_ - j + 1;
    const size_t rows = stop - i + 1;
    if (stop - i == 1 || rows <= block_cells_ / width) return walk_block(i, j, stop, stop_row);

    // Row `mid` from row `stop`, two rows at a time; the walk then crosses
    // the upper half and goes on through the lower one from where it left.
    const size_t mid = i + (stop - i) / 2;
    std::vector<Count> below(stop_row.begin(), stop_row.end());
    std::vector<Count> row(width);
    for (size_t r = stop; r-- > mid;) {
      fill_row(r, j, below.data(), row.data());
      below.swap(row);
    }
    row = {};
    auto [i2, j2] = walk(i, j, mid, below);
    below = {};
    if (j2 == m_) return {i2, j2};
    return walk(mid, j2, stop, stop_row.subspan(j2 - j));
  }

  // The rows i .. stop over the columns [j, m] held whole.
  std::pair<size_t, size_t> walk_block(size_t i, size_t j, size_t stop, std::span<const Count> stop_row) {
    const size_t top = i;
    const size_t left = j;
    const size_t width = m_ - j + 1;
    std::vector<Count> table((stop - i + 1) * width);
    std::copy(stop_row.begin(), stop_row.end(), table.begin() + static_cast<ptrdiff_t>((stop - top) * width));
    for (size_t r = stop; r-- > top;)
      fill_row(r, left, table.data() + (r + 1 - top) * width, table.data() + (r - top) * width);
    auto cell = [&](size_t r, size_t c) { return table[(r - top) * width + (c - left)]; };
    while (i < stop && j < m_) {
      if (a_[i] == b_[j]) {
        record(DiffTag::Equal, i++, j++);
      } else if (cell(i + 1, j) < cell(i, j + 1)) {
        record(DiffTag::Insert, i, j++);
      } else {
        record(DiffTag::Delete, i++, j);
      }
    }
    return {i, j};
  }

  void record(DiffTag tag, size_t i, size_t j) { record_step(ops_, tag, i, j); }
  std::vector<DiffOp> pair_replacements() { return pair_deletes_and_inserts(ops_); }

  std::span<const uint32_t> a_, b_;
  size_t n_, m_;
  size_t block_cells_;
  std::vector<DiffOp> ops_;
  CancelPoll poll_{64};  // a row is up to the new sequence's length of work
  bool cancelled_ = false;
};

// The same walk, steered by edit distances instead of the table. R(i, j),
// the fewest deletions and insertions that turn old[i..] into new[j..], is
// n - i + m - j - 2 L(i, j); so where the table walk inserts because
// L(i + 1, j) < L(i, j + 1), here R(i + 1, j) > R(i, j + 1), and a tie
// deletes as there. The walk stays on a shortest edit path: at a point of
// distance d, equal items keep d, and it deletes exactly when
// R(i + 1, j) <= d - 1.
//
// Those questions are answered from the frontiers of a search from the end
// of both sequences (x = n - i old and y = m - j new items left): on the
// diagonal k = x - y, the points with R <= d are the ones from the
// diagonal's start up to the frontier F_d(k), since R never shrinks along a
// diagonal away from the end. R has the parity of k, so level d holds the
// diagonals of its parity; each frontier comes from the level before
// (a step onto the diagonal from either neighbour), from two levels before,
// and then runs on along equal items. The search stops at the level whose
// frontier reaches the start: that level is R(0, 0).
//
// Time grows with (n + m) times the distance and memory with the square of
// the distance, so nearly equal inputs of any length are quick; when the
// levels would pass `budget` entries, the search gives up and the table walk
// takes over.
class DistanceWalk {
 public:
  DistanceWalk(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t budget)
      : a_(a), b_(b), n_(static_cast<int64_t>(a.size())), m_(static_cast<int64_t>(b.size())), budget_(budget) {}

  std::optional<std::vector<DiffOp>> run() {
    if (!search()) return std::nullopt;
    std::vector<DiffOp> ops;
    size_t i = 0, j = 0;
    int64_t d = static_cast<int64_t>(levels_.size()) - 1;
    const size_t n = a_.size(), m = b_.size();
    while (i < n && j < m) {
      if (a_[i] == b_[j]) {
        record_step(ops, DiffTag::Equal, i++, j++);
      } else if (within(d - 1, n_ - static_cast<int64_t>(i) - 1, m_ - static_cast<int64_t>(j))) {
        record_step(ops, DiffTag::Delete, i++, j);
        --d;
      } else {
        record_step(ops, DiffTag::Insert, i, j++);
        --d;
      }
    }
    for (; i < n; ++i) record_step(ops, DiffTag::Delete, i, m);
    for (; j < m; ++j) record_step(ops, DiffTag::Insert, n, j);
    return pair_deletes_and_inserts(ops);
  }

 private:
  // The diagonals of level d: lo, lo + 2, ..., hi; frontiers_[first + (k - lo) / 2].
  struct Level {
    int64_t lo, hi;
    size_t first;
  };

  Level level_shape(int64_t d) const {
    int64_t lo = std::max(-d, -m_);
    int64_t hi = std::min(d, n_);
    if ((lo - d) % 2 != 0) ++lo;
    if ((hi - d) % 2 != 0) --hi;
    return {lo, hi, frontiers_.size()};
  }

  // Whether level holds diagonal k: within its range, of its parity.
  bool holds(const Level& level, int64_t k) const { return k >= level.lo && k <= level.hi && (k - level.lo) % 2 == 0; }
  int64_t frontier(const Level& level, int64_t k) const {
    return frontiers_[level.first + static_cast<size_t>((k - level.lo) / 2)];
  }

  // From (x, y), on along items equal from the end.
  int64_t run_on(int64_t x, int64_t y) const {
    while (x < n_ && y < m_ && a_[static_cast<size_t>(n_ - 1 - x)] == b_[static_cast<size_t>(m_ - 1 - y)]) {
      ++x;
      ++y;
    }
    return x;
  }

  bool search() {
    // Frontiers are kept in 32 bits; longer sequences go to the table walk.
    if (n_ > INT32_MAX || m_ > INT32_MAX) return false;
    for (int64_t d = 0;; ++d) {
      // A level is at most the lengths' worth of work; a cancelled run hands
      // over to the table walk, which stops at its first row.
      if (cancel_requested()) return false;
      const Level level = level_shape(d);
      const size_t count = static_cast<size_t>((level.hi - level.lo) / 2 + 1);
      if (frontiers_.size() + count > budget_) return false;
      for (int64_t k = level.lo; k <= level.hi; k += 2) {
        int64_t best = std::max<int64_t>(k, 0);  // the diagonal's start: |k| steps, R <= d
        if (d >= 1) {
          const Level& before = levels_[static_cast<size_t>(d - 1)];
          if (holds(before, k - 1)) {  // one more old item, from the diagonal below
            const int64_t x = std::min({frontier(before, k - 1) + 1, n_, m_ + k});
            if (x >= 1 && x - k >= 0) best = std::max(best, x);
          }
          if (holds(before, k + 1)) {  // one more new item, from the diagonal above
            const int64_t x = std::min(frontier(before, k + 1), m_ + k);
            if (x >= 0 && x - k - 1 >= 0) best = std::max(best, x);
          }
        }
        if (d >= 2 && holds(levels_[static_cast<size_t>(d - 2)], k))
          best = std::max(best, frontier(levels_[static_cast<size_t>(d - 2)], k));
        frontiers_.push_back(static_cast<uint32_t>(run_on(best, best - k)));
      }
      levels_.push_back(level);
      if (holds(level, n_ - m_) && frontier(level, n_ - m_) >= n_) return true;
    }
  }

  // Whether R <= d at the point with x old and y new items left.
  bool within(int64_t d, int64_t x, int64_t y) const {
    if (d < 0) return false;
    const Level& level = levels_[static_cast<size_t>(d)];
    const int64_t k = x - y;
    return holds(level, k) && frontier(level, k) >= x;
  }

  std::span<const uint32_t> a_, b_;
  int64_t n_, m_;
  size_t budget_;
  std::vector<Level> levels_;
  std::vector<uint32_t> frontiers_;
};

}  // namespace

std::vector<DiffOp> compute_diff_opcodes(std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq,
                                         size_t block_cells, size_t distance_budget) {
  // Both walks take equal items at once, so a common head is one equal run
  // whatever follows it; the rest is compared on its own and shifted.
  size_t head = 0;
  while (head < old_seq.size() && head < new_seq.size() && old_seq[head] == new_seq[head]) ++head;
  const std::span<const uint32_t> a = old_seq.subspan(head), b = new_seq.subspan(head);
  std::optional<std::vector<DiffOp>> rest = DistanceWalk(a, b, distance_budget).run();
  if (!rest) rest = DiffWalk(a, b, block_cells).run();
  std::vector<DiffOp> ops;
  ops.reserve(rest->size() + 1);
  if (head > 0) ops.push_back({DiffTag::Equal, 0, head, 0, head});
  for (const DiffOp& op : *rest)
    ops.push_back({op.tag, op.old_start + head, op.old_end + head, op.new_start + head, op.new_end + head});
  return ops;
}

InternedPair intern_texts(std::span<const std::string_view> old_texts, std::span<const std::string_view> new_texts) {
  std::unordered_map<std::string_view, uint32_t> symbols;
  auto symbols_of = [&symbols](std::span<const std::string_view> texts) {
    std::vector<uint32_t> seq;
    seq.reserve(texts.size());
    for (std::string_view t : texts) seq.push_back(symbols.try_emplace(t, static_cast<uint32_t>(symbols.size())).first->second);
    return seq;
  };
  InternedPair pair;
  pair.old_seq = symbols_of(old_texts);
  pair.new_seq = symbols_of(new_texts);
  return pair;
}

}  // namespace tovik
