#include "stdlib/diff_ops.h"

#include <algorithm>
#include <cstdint>
#include <memory>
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

// A frontier counts old items left. Sequences are numbered in 32 bits (see
// intern_texts), and no two sequences of the module come near 2^31 items
// together (that would be tens of GB of texts), so a signed 32-bit count
// holds any frontier and any diagonal's end, and -1 can stand for "none".
using Frontier = int32_t;

// Where one level's frontiers are, and which diagonals they are for. The
// entries are framed by one -1 on either side (x[-1] and x[count()]), which
// is all the loop that makes the next levels reads past them.
struct LevelView {
  int64_t d = 0;
  int64_t lo = 0, hi = 0;  // diagonals lo, lo + 2, ..., hi
  const Frontier* x = nullptr;

  size_t count() const { return static_cast<size_t>((hi - lo) / 2 + 1); }
  bool holds(int64_t k) const { return k >= lo && k <= hi && (k - lo) % 2 == 0; }
  int64_t at(int64_t k) const { return x[(k - lo) / 2]; }
};

// Levels kept for the walk: their frontiers in chunks that never move, so
// views stay good while more levels are added. Chunks grow from small (most
// comparisons are of a few items) to a size where their ends waste little.
class LevelStore {
 public:
  // Room for a level of `count` entries and its frame: where the first
  // entry goes.
  Frontier* add(size_t count) {
    const size_t room = count + 2;
    if (chunks_.empty() || used_ + room > chunk_size_) {
      chunk_size_ = std::max(room, std::min(chunk_size_ * 2, kMostChunkEntries));
      chunks_.emplace_back(new Frontier[chunk_size_]);
      used_ = 0;
    }
    Frontier* at = chunks_.back().get() + used_ + 1;
    used_ += room;
    return at;
  }

 private:
  static constexpr size_t kMostChunkEntries = size_t{1} << 18;
  std::vector<std::unique_ptr<Frontier[]>> chunks_;
  size_t chunk_size_ = 128;
  size_t used_ = 0;
};

// The two levels before some level, held by value: where a stretch of
// levels is made from.
struct LevelPair {
  LevelView before2{}, before1{};
  std::vector<Frontier> x2, x1;  // framed as the views say

  LevelPair() = default;
  LevelPair(const LevelPair& other)
      : before2(other.before2), before1(other.before1), x2(other.x2), x1(other.x1) {
    before2.x = first_entry(x2);
    before1.x = first_entry(x1);
  }
  LevelPair(LevelPair&&) noexcept = default;  // the buffers move, the views stay good
  LevelPair& operator=(const LevelPair&) = delete;
  LevelPair& operator=(LevelPair&&) noexcept = default;

  size_t entries() const { return x1.size() + x2.size(); }

  // With `made` as the last level (its frontiers and frame copied).
  void push(const LevelView& made) {
    std::swap(x2, x1);
    before2 = before1;
    before2.x = first_entry(x2);
    x1.assign(made.x - 1, made.x + made.count() + 1);
    before1 = made;
    before1.x = first_entry(x1);
  }

 private:
  static const Frontier* first_entry(const std::vector<Frontier>& framed) {
    return framed.empty() ? nullptr : framed.data() + 1;
  }
};

// The greedy walk from the start of both sequences, steered by the levels
// of the search below.
class Walker {
 public:
  Walker(std::span<const uint32_t> a, std::span<const uint32_t> b) : a_(a), b_(b) {}

  // Takes the equal items ahead; whether an edit follows, which needs the
  // level one below the distance left here.
  bool wants_level() {
    while (i_ < a_.size() && j_ < b_.size() && a_[i_] == b_[j_]) record_step(ops_, DiffTag::Equal, i_++, j_++);
    return i_ < a_.size() && j_ < b_.size();
  }

  // One edit, given the level below the distance left: deletes when the
  // point after a deletion is within that level, and inserts otherwise.
  void step(const LevelView& below) {
    const int64_t x = static_cast<int64_t>(a_.size() - i_) - 1, y = static_cast<int64_t>(b_.size() - j_);
    // With no more items left than the level, no search is needed (and
    // such points lie off the band the search keeps).
    const bool within = x + y <= below.d || (below.holds(x - y) && below.at(x - y) >= x);
    if (within) {
      record_step(ops_, DiffTag::Delete, i_++, j_);
    } else {
      record_step(ops_, DiffTag::Insert, i_, j_++);
    }
  }

  std::vector<DiffOp> finish() {
    wants_level();  // the equal items after the last edit
    for (; i_ < a_.size(); ++i_) record_step(ops_, DiffTag::Delete, i_, b_.size());
    for (; j_ < b_.size(); ++j_) record_step(ops_, DiffTag::Insert, a_.size(), j_);
    return pair_deletes_and_inserts(ops_);
  }

 private:
  std::span<const uint32_t> a_, b_;
  size_t i_ = 0, j_ = 0;
  std::vector<DiffOp> ops_;
};

// The ops of the greedy walk over the table of common lengths L(i, j) (see
// diff_ops.h), found without the table. R(i, j), the fewest deletions and
// insertions that turn old[i..] into new[j..], is n - i + m - j - 2 L(i, j);
// so where the table walk inserts because L(i + 1, j) < L(i, j + 1), here
// R(i + 1, j) > R(i, j + 1), and a tie deletes as there. The walk stays on
// a shortest edit path: at a point of distance d, equal items keep d, and
// it deletes exactly when R(i + 1, j) <= d - 1.
//
// Those questions are answered from the frontiers of a search from the end
// of both sequences (x = n - i old and y = m - j new items left): on the
// diagonal k = x - y, the points with R <= d are the ones from the
// diagonal's start up to the frontier F_d(k), since R never shrinks along a
// diagonal away from the end. R has the parity of k, so level d holds the
// diagonals of its parity; each frontier comes from the level before
// (a step onto the diagonal from either neighbour), from two levels before,
// and then runs on along equal items. The search stops at the level D whose
// frontier reaches the start: D = R(0, 0).
//
// A level keeps only the diagonals with a point of x + y > d: on the others
// every point has R <= x + y <= d. That band, from d - 2m to 2n - d, holds
// every diagonal the next levels read from this one, and it narrows as d
// grows, so a level has at most min(d, n, m) + 1 entries: the whole search
// costs about the lengths times D, and never much more than the table of
// n times m would.
//
// The walk reads the levels from D - 1 down to 0, the search makes them
// from 0 up. When all of them fit in `budget` entries they are kept as the
// search makes them. Otherwise the search keeps only checkpoints, the two
// levels before every stretch of about half the budget (fewer and longer
// stretches when the checkpoints themselves pass half the budget), and the
// stretches are made again from them, the last first. A stretch that does
// not fit is halved: its lower half run through to find the two levels the
// upper half starts from, the upper half served first. At most a budget of
// levels and half a budget of checkpoints are held at once (and two levels
// for each halving), and the levels are made about twice in all.
class DistanceWalk {
 public:
  DistanceWalk(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t budget)
      : a_(a),
        b_(b),
        n_(static_cast<int64_t>(a.size())),
        m_(static_cast<int64_t>(b.size())),
        budget_(std::max<size_t>(budget, 1)),
        walker_(a, b) {}

  std::vector<DiffOp> run() {
    std::vector<LevelView> kept;
    LevelStore store;
    std::vector<Checkpoint> checkpoints;
    const int64_t top = search(kept, store, checkpoints);
    if (top >= 0 && !kept.empty()) {
      // The levels were kept; the walk reads them from D - 1 down.
      for (int64_t d = top - 1; d >= 0 && walker_.wants_level(); --d) walker_.step(kept[static_cast<size_t>(d)]);
    } else if (top >= 0) {
      for (int64_t end = top; !checkpoints.empty(); checkpoints.pop_back()) {
        const Checkpoint& from = checkpoints.back();
        if (from.d < end) serve(from.d, end - 1, from.start);
        end = from.d;
      }
    }
    // A cancelled run ends here at once: its ops still cover both
    // sequences, and the caller drops them.
    return walker_.finish();
  }

 private:
  // Where the levels from d on are made from.
  struct Checkpoint {
    int64_t d;
    LevelPair start;
  };

  std::pair<int64_t, int64_t> band(int64_t d) const { return {std::max(-d, d - 2 * m_), std::min(d, 2 * n_ - d)}; }
  size_t entries(int64_t d) const {
    const auto [lo, hi] = band(d);
    return static_cast<size_t>((hi - lo) / 2 + 1);
  }

  // From (x, y), on along items equal from the end.
  int64_t run_on(int64_t x, int64_t y) const {
    while (x < n_ && y < m_ && equal_from_end(x, y)) {
      ++x;
      ++y;
    }
    return x;
  }
  // Whether the items x and y places from the ends are equal (x < n, y < m).
  bool equal_from_end(int64_t x, int64_t y) const {
    return a_[static_cast<size_t>(n_ - 1 - x)] == b_[static_cast<size_t>(m_ - 1 - y)];
  }

  // Level d, its entries and frame written from `out` - 1, made from the
  // two before it (those below 0 are not read). Empty when the run is
  // cancelled: a cancelled run stops making levels, and the walk is left to
  // finish as it stands.
  std::optional<LevelView> make_level(int64_t d, const LevelView& before1, const LevelView& before2, Frontier* out) {
    if (cancelled_ || (cancel_requested() && (cancelled_ = true))) return std::nullopt;
    const auto [lo, hi] = band(d);
    const LevelView made{d, lo, hi, out};
    out[-1] = -1;
    out[made.count()] = -1;
    // Each diagonal k starts from the farthest of: its own start (|k|
    // steps, R <= d); one more old item than the frontier of k - 1 before
    // (up to the diagonal's end); one more new item than that of k + 1; its
    // own frontier two levels before. The band of level d lies within one
    // diagonal of the band before and two of the one before that, so the
    // frames stand in for the neighbours outside them.
    if (d < 2) {
      auto frontier = [](const LevelView& level, bool present, int64_t k) -> int64_t {
        return present && level.holds(k) ? level.at(k) : -1;
      };
      for (int64_t k = lo; k <= hi; k += 2) {
        int64_t best = std::max<int64_t>(k, 0);
        best = std::max(best, std::min({frontier(before1, d >= 1, k - 1) + 1, n_, m_ + k}));
        best = std::max(best, std::min(frontier(before1, d >= 1, k + 1), m_ + k));
        *out++ = static_cast<Frontier>(run_on(best, best - k));
      }
      return made;
    }
    const Frontier* below = before1.x + ((lo - 1 - before1.lo) >> 1);  // at k - 1; k + 1 is next
    const Frontier* same = before2.x + ((lo - before2.lo) >> 1);       // at k
    // First the starting points, in a loop the compiler can vectorize (all
    // of them below 2^31: see Frontier), then the runs along equal items.
    const size_t count = made.count();
    const int32_t n = static_cast<int32_t>(n_), m = static_cast<int32_t>(m_), first = static_cast<int32_t>(lo);
    for (size_t e = 0; e < count; ++e) {
      const int32_t k = first + 2 * static_cast<int32_t>(e);
      const int32_t end = std::min(n, m + k);  // where the diagonal ends
      const int32_t from_below = std::min(below[e] + 1, end);
      const int32_t from_above = std::min(below[e + 1], end);
      out[e] = std::max(std::max(std::max(k, 0), same[e]), std::max(from_below, from_above));
    }
    for (size_t e = 0; e < count; ++e) {
      const int64_t x = out[e], y = x - (lo + 2 * static_cast<int64_t>(e));
      if (x < n_ && y < m_ && equal_from_end(x, y)) out[e] = static_cast<Frontier>(run_on(x + 1, y + 1));
    }
    return made;
  }

  // Makes the levels from 0 until one reaches the start, and gives D, or -1
  // when cancelled. While the levels fit the budget they are all kept
  // (views in `kept`, frontiers in `store`); past it only checkpoints are.
  int64_t search(std::vector<LevelView>& kept, LevelStore& store, std::vector<Checkpoint>& checkpoints) {
    LevelPair last;  // once the levels are no longer kept
    std::vector<Frontier> scratch;
    size_t kept_entries = 0, since = 0, held = 0;
    size_t stretch = std::max<size_t>(budget_ / 2, 1);
    bool keeping = true;
    for (int64_t d = 0;; ++d) {
      const size_t count = entries(d);
      if (keeping && kept_entries + count > budget_) {
        keeping = false;
        if (d >= 2) last.push(kept[static_cast<size_t>(d - 2)]);
        if (d >= 1) last.push(kept[static_cast<size_t>(d - 1)]);
        kept = {};
        store = {};
        checkpoints.push_back({0, LevelPair{}});
        checkpoints.push_back({d, last});
        held = last.entries();
        since = 0;
      } else if (!keeping && since >= stretch) {
        checkpoints.push_back({d, last});
        held += last.entries();
        since = 0;
        if (held > budget_ / 2) {
          // Every other checkpoint goes, the first one (at 0) stays.
          size_t kept_points = 0;
          held = 0;
          for (size_t c = 0; c < checkpoints.size(); c += 2) {
            held += checkpoints[c].start.entries();
            checkpoints[kept_points++] = std::move(checkpoints[c]);
          }
          checkpoints.resize(kept_points);
          stretch *= 2;
        }
      }
      std::optional<LevelView> made;
      if (keeping) {
        kept_entries += count;
        made = make_level(d, d >= 1 ? kept.back() : LevelView{}, d >= 2 ? kept[kept.size() - 2] : LevelView{},
                          store.add(count));
        if (made) kept.push_back(*made);
      } else {
        since += count;
        scratch.resize(count + 2);
        made = make_level(d, last.before1, last.before2, scratch.data() + 1);
        if (made) last.push(*made);
      }
      if (!made) return -1;
      if (made->holds(n_ - m_) && made->at(n_ - m_) >= n_) return d;
    }
  }

  // Hands the walk the levels `to` down to `from`, made from `start`, the
  // two levels before `from`.
  void serve(int64_t from, int64_t to, const LevelPair& start) {
    if (cancelled_ || !walker_.wants_level()) return;
    size_t total = 0;
    for (int64_t d = from; d <= to && total <= budget_; ++d) total += entries(d);
    if (total <= budget_ || from == to) {
      LevelStore store;
      std::vector<LevelView> block;
      LevelView before1 = start.before1, before2 = start.before2;
      for (int64_t d = from; d <= to; ++d) {
        const std::optional<LevelView> made = make_level(d, before1, before2, store.add(entries(d)));
        if (!made) return;
        block.push_back(*made);
        before2 = before1;
        before1 = *made;
      }
      for (int64_t d = to; d >= from && walker_.wants_level(); --d) walker_.step(block[static_cast<size_t>(d - from)]);
      return;
    }
    const int64_t mid = from + (to - from + 1) / 2;
    {
      LevelPair at_mid = start;
      std::vector<Frontier> scratch;
      for (int64_t d = from; d < mid; ++d) {
        scratch.resize(entries(d) + 2);
        const std::optional<LevelView> made = make_level(d, at_mid.before1, at_mid.before2, scratch.data() + 1);
        if (!made) return;
        at_mid.push(*made);
      }
      serve(mid, to, at_mid);
    }
    serve(from, mid - 1, start);
  }

  std::span<const uint32_t> a_, b_;
  int64_t n_, m_;
  size_t budget_;
  Walker walker_;
  bool cancelled_ = false;
};

}  // namespace

std::vector<DiffOp> compute_diff_opcodes(std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq,
                                         size_t distance_budget) {
  // The walk takes equal items at once, so a common head is one equal run
  // whatever follows it; the rest is compared on its own and shifted.
  size_t head = 0;
  while (head < old_seq.size() && head < new_seq.size() && old_seq[head] == new_seq[head]) ++head;
  const std::span<const uint32_t> a = old_seq.subspan(head), b = new_seq.subspan(head);
  const std::vector<DiffOp> rest = DistanceWalk(a, b, distance_budget).run();
  std::vector<DiffOp> ops;
  ops.reserve(rest.size() + 1);
  if (head > 0) ops.push_back({DiffTag::Equal, 0, head, 0, head});
  for (const DiffOp& op : rest)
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
