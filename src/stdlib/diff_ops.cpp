#include "stdlib/diff_ops.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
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

// A deletion directly followed by an insertion is one replacement. In
// place: the ops of a large comparison are not held twice.
void pair_deletes_and_inserts(std::vector<DiffOp>& ops) {
  size_t kept = 0;
  for (size_t k = 0; k < ops.size(); ++k) {
    if (ops[k].tag == DiffTag::Delete && k + 1 < ops.size() && ops[k + 1].tag == DiffTag::Insert) {
      ops[kept++] = {DiffTag::Replace, ops[k].old_start, ops[k].old_end, ops[k + 1].new_start, ops[k + 1].new_end};
      ++k;
    } else {
      ops[kept++] = ops[k];
    }
  }
  ops.resize(kept);
}

// The symbols both middles hold. An item whose symbol the other middle
// lacks can never be matched, so the search runs on the middles without
// such items (see Walker). Symbols as intern_texts numbers them are below
// the count of items, and a table of one byte each answers; far larger
// ones are looked up in their sorted list instead.
class SharedSymbols {
 public:
  SharedSymbols(std::span<const uint32_t> a, std::span<const uint32_t> b) {
    uint32_t top = 0;
    for (uint32_t s : a) top = std::max(top, s);
    for (uint32_t s : b) top = std::max(top, s);
    dense_ = top / 4 <= a.size() + b.size() + 1024;
    if (dense_) {
      flags_.assign(size_t{top} + 1, 0);
      for (uint32_t s : a) flags_[s] |= 1;
      for (uint32_t s : b) flags_[s] |= 2;
      return;
    }
    std::vector<uint32_t> x(a.begin(), a.end()), y(b.begin(), b.end());
    for (std::vector<uint32_t>* v : {&x, &y}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(sorted_));
  }

  bool shared(uint32_t s) const {
    return dense_ ? flags_[s] == 3 : std::binary_search(sorted_.begin(), sorted_.end(), s);
  }

 private:
  bool dense_ = true;
  std::vector<uint8_t> flags_;    // bit 1: in the old middle, bit 2: in the new one
  std::vector<uint32_t> sorted_;  // the shared symbols, when not dense
};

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

// What a kept level costs beside its entries, in entries: its frame, and
// its place in the list of kept levels (a pointer) with the room that list
// may hold while it grows. Counted against the budget with the entries, so
// that many small levels (inputs of very different lengths give millions
// of levels of one or two entries) stay within it as few large ones do.
constexpr size_t kLevelOverhead = 2 + 2 * sizeof(const Frontier*) / sizeof(Frontier);

// How levels are laid out in chunks, and what that allocates: chunks grow
// from small (most comparisons are of a few items) to a size where their
// ends waste little, and a level that does not fit in what is left of one
// starts the next. Separate from the store so that the cost of a stretch of
// levels can be known before it is made.
class LevelRoom {
 public:
  // Takes room for a level of `count` entries and its frame; gives the
  // chunk size to allocate when it starts a new one, else 0.
  size_t take(size_t count) {
    const size_t room = count + 2;
    size_t fresh = 0;
    if (chunk_size_ == 0 || used_ + room > chunk_size_) {
      chunk_size_ = std::max(room, std::min(std::max<size_t>(chunk_size_ * 2, 128), kMostChunkEntries));
      used_ = 0;
      fresh = chunk_size_;
      allocated_ += fresh;
    }
    used_ += room;
    return fresh;
  }
  // What taking room for `count` entries would allocate.
  size_t growth(size_t count) const { return LevelRoom(*this).take(count); }
  size_t allocated() const { return allocated_; }
  size_t used() const { return used_; }

 private:
  static constexpr size_t kMostChunkEntries = size_t{1} << 18;
  size_t chunk_size_ = 0;
  size_t used_ = 0;
  size_t allocated_ = 0;
};

// Levels kept for the walk: their frontiers in chunks that never move, so
// views stay good while more levels are added.
class LevelStore {
 public:
  // Room for a level of `count` entries and its frame: where the first
  // entry goes.
  Frontier* add(size_t count) {
    if (const size_t fresh = room_.take(count); fresh > 0) chunks_.emplace_back(new Frontier[fresh]);
    return chunks_.back().get() + (room_.used() - (count + 2)) + 1;
  }
  const LevelRoom& room() const { return room_; }

 private:
  std::vector<std::unique_ptr<Frontier[]>> chunks_;
  LevelRoom room_;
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

  size_t entries() const { return x1.capacity() + x2.capacity(); }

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

// The greedy walk from the start of both sequences, over the whole of them,
// steered by the levels of the search below where the search is needed.
//
// The sequences are a common head, the two middles, and a common tail. In
// the middles, the walk's questions (see DistanceWalk) are answered by a
// search over the middles, or, when they hold more than a handful of items
// the other lacks, over their shared items alone: an old item the new
// middle lacks can be deleted without changing the common length ahead,
// L(i + 1, j) = L(i, j), so the walk deletes it on the spot, and around
// items only one side has L is that of the shared items. The distance d of
// the search is then counted over the shared items: it falls by one when
// the walk deletes or inserts a shared item, and stays when it inserts an
// item only the new middle has, so one level may steer several steps.
// When one middle holds the other's shared items in order, no search is
// made: that alone answers the questions (walk_old_holding_new,
// walk_new_holding_old).
//
// Once the walk has gone through one middle (i reaches the old middle's
// end, or j the new one's), what is left of the other side holds the rest
// of this side as a subsequence (both end with the common tail): a shortest
// path from there only inserts or only deletes, whichever the lengths left
// say, and takes equal items as it meets them. That is what the walk over
// the whole table does there too, so stripping the common tail before the
// search changes nothing: the walk runs on along the tail without a search.
class Walker {
 public:
  Walker(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t head, size_t old_end, size_t new_end,
         const SharedSymbols* shared, size_t shared_old, size_t shared_new)
      : a_(a),
        b_(b),
        old_end_(old_end),
        new_end_(new_end),
        shared_(shared),
        n_(static_cast<int64_t>(shared_old)),
        m_(static_cast<int64_t>(shared_new)),
        i_(head),
        j_(head) {
    if (head > 0) ops_.push_back({DiffTag::Equal, 0, head, 0, head});
  }

  // The distance between the middles' shared items, as the search found it.
  void start(int64_t distance) { d_ = distance; }

  // Goes as far as it can without a level; whether an edit follows there
  // that needs the level one below the distance left.
  bool wants_level() {
    for (;;) {
      while (i_ < a_.size() && j_ < b_.size() && a_[i_] == b_[j_]) {
        if (i_ < old_end_ && j_ < new_end_) {
          ++ir_;
          ++jr_;
        }
        record_step(ops_, DiffTag::Equal, i_++, j_++);
      }
      if (i_ >= old_end_ || j_ >= new_end_) return false;
      if (shared_ != nullptr && !shared_->shared(a_[i_])) {
        record_step(ops_, DiffTag::Delete, i_++, j_);
        continue;
      }
      if (d_ > 0) return true;
      // Nothing below distance 0: the new item is one only the new side has.
      record_step(ops_, DiffTag::Insert, i_, j_++);
    }
  }

  // The edits the level below the distance left steers: deletes when the
  // point after a deletion is within that level, and inserts otherwise,
  // until the distance falls or no level is wanted.
  void step(const LevelView& below) {
    for (;;) {
      const int64_t x = n_ - ir_ - 1, y = m_ - jr_;
      // With no more items left than the level, no search is needed (and
      // such points lie off the band the search keeps).
      const bool within = x + y <= below.d || (below.holds(x - y) && below.at(x - y) >= x);
      if (within) {
        record_step(ops_, DiffTag::Delete, i_++, j_);
        ++ir_;
        --d_;
        return;
      }
      const bool shared = shared_ == nullptr || shared_->shared(b_[j_]);
      record_step(ops_, DiffTag::Insert, i_, j_++);
      if (shared) {
        ++jr_;
        --d_;
        return;
      }
      if (!wants_level()) return;
    }
  }

  // The walk through the middles when the old middle holds the shared
  // items of the new one in order (see holds_in_order). Every shared new
  // item is then matched, and stays matchable as the walk goes on, so at
  // its point L(i, j) is the count of shared items in new[j..]. Where the
  // items differ: a shared new[j] leaves L(i, j + 1) = L(i, j) - 1, never
  // more than L(i + 1, j), so the walk deletes; a new[j] the old middle
  // lacks leaves L(i, j + 1) = L(i, j), which L(i + 1, j) equals as long as
  // old[i + 1..] still holds the shared items of new[j..], that is while i
  // is before the place that the latest fit of those items in the old
  // middle gives the first of them. So the walk deletes up to that place
  // and there inserts the run of such new items; `meets` holds the place
  // for each run in turn (see latest_meets).
  void walk_old_holding_new(std::span<const size_t> meets) {
    size_t run = 0;
    while (i_ < old_end_ && j_ < new_end_) {
      if (a_[i_] == b_[j_]) {
        record_step(ops_, DiffTag::Equal, i_++, j_++);
      } else if (shared_->shared(b_[j_]) || i_ < meets[run]) {
        record_step(ops_, DiffTag::Delete, i_++, j_);
      } else {
        record_step(ops_, DiffTag::Insert, i_, j_++);
        if (j_ == new_end_ || shared_->shared(b_[j_])) ++run;
      }
    }
  }

  // The walk through the middles when the new middle holds the shared items
  // of the old one in order: L(i, j) is the count of shared items in
  // old[i..]. Where the items differ: an old[i] the new middle lacks leaves
  // L(i + 1, j) = L(i, j), so the walk deletes it; a shared old[i] leaves
  // L(i + 1, j) = L(i, j) - 1, while new[j + 1..] still holds the shared
  // items of old[i..] (the earliest fit puts old[i] after j), so
  // L(i, j + 1) = L(i, j) and the walk inserts.
  void walk_new_holding_old() {
    while (i_ < old_end_ && j_ < new_end_) {
      if (a_[i_] == b_[j_]) {
        record_step(ops_, DiffTag::Equal, i_++, j_++);
      } else if (!shared_->shared(a_[i_])) {
        record_step(ops_, DiffTag::Delete, i_++, j_);
      } else {
        record_step(ops_, DiffTag::Insert, i_, j_++);
      }
    }
  }

  std::vector<DiffOp> finish() && {
    // Along the tail (and what a cancelled search left: its ops are
    // dropped, they need only cover both sequences).
    while (i_ < a_.size() && j_ < b_.size()) {
      if (a_[i_] == b_[j_]) {
        record_step(ops_, DiffTag::Equal, i_++, j_++);
      } else if (a_.size() - i_ < b_.size() - j_) {
        record_step(ops_, DiffTag::Insert, i_, j_++);
      } else {
        record_step(ops_, DiffTag::Delete, i_++, j_);
      }
    }
    for (; i_ < a_.size(); ++i_) record_step(ops_, DiffTag::Delete, i_, b_.size());
    for (; j_ < b_.size(); ++j_) record_step(ops_, DiffTag::Insert, a_.size(), j_);
    pair_deletes_and_inserts(ops_);
    return std::move(ops_);
  }

 private:
  std::span<const uint32_t> a_, b_;  // whole
  size_t old_end_, new_end_;         // where the middles end
  const SharedSymbols* shared_;  // none: every item of the middles counts as shared
  int64_t n_, m_;     // shared items of either middle
  size_t i_, j_;      // the walk's point
  int64_t ir_ = 0, jr_ = 0;  // shared items of either middle behind it
  int64_t d_ = 0;     // the distance of the shared items ahead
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
// of both sequences (here the middles, or their shared items: see Walker;
// x = n - i old and y = m - j new items left): on the diagonal k = x - y, the
// points with R <= d are the ones from the diagonal's start up to the
// frontier F_d(k), since R never shrinks along a diagonal away from the end.
// R has the parity of k, so level d holds the diagonals of its parity; each
// frontier comes from the level before (a step onto the diagonal from
// either neighbour), from two levels before, and then runs on along equal
// items. The search stops at the level D whose frontier reaches the start:
// D = R(0, 0).
//
// A level keeps only the diagonals with a point of x + y > d: on the others
// every point has R <= x + y <= d. That band, from d - 2m to 2n - d, holds
// every diagonal the next levels read from this one, and it narrows as d
// grows, so a level has at most min(d, n, m) + 1 entries: the whole search
// costs about the lengths times D, and never much more than the table of
// n times m would.
//
// The walk reads the levels from D - 1 down to 0, the search makes them
// from 0 up. When all of them fit in `budget` entries (a level costs its
// entries, its frame and its place in the list, kLevelOverhead, and the
// chunks it is kept in are counted as allocated) they are kept as the
// search makes them. Otherwise the search keeps only checkpoints, the two
// levels before every stretch of about half the budget (fewer and longer
// stretches when the checkpoints themselves, counted with what holds them,
// pass half the budget), and the stretches are made again from them, the
// last first. A stretch that does not fit is halved: its lower half run
// through to find the two levels the upper half starts from, the upper half
// served first. At most a budget of levels and half a budget of checkpoints
// are held at once (and two levels for each halving), and the levels are
// made about twice in all.
class DistanceWalk {
 public:
  DistanceWalk(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t budget, Walker& walker)
      : a_(a),
        b_(b),
        n_(static_cast<int64_t>(a.size())),
        m_(static_cast<int64_t>(b.size())),
        budget_(std::max<size_t>(budget, 1)),
        walker_(walker) {}

  void run() {
    std::vector<const Frontier*> kept;
    LevelStore store;
    std::vector<Checkpoint> checkpoints;
    const int64_t top = search(kept, store, checkpoints);
    // A cancelled run ends here at once: the walk finishes as it stands,
    // and the caller drops its ops.
    if (top < 0) return;
    walker_.start(top);
    if (!kept.empty()) {
      // The levels were kept; the walk reads them from D - 1 down.
      for (int64_t d = top - 1; d >= 0 && walker_.wants_level(); --d)
        walker_.step(view(d, kept[static_cast<size_t>(d)]));
      return;
    }
    for (int64_t end = top; !checkpoints.empty(); checkpoints.pop_back()) {
      const Checkpoint& from = checkpoints.back();
      if (from.d < end) serve(from.d, end - 1, from.start);
      end = from.d;
    }
  }

 private:
  // Where the levels from d on are made from.
  struct Checkpoint {
    int64_t d;
    LevelPair start;
  };
  // What a checkpoint costs beside its levels' entries: itself, and its
  // place in the list of checkpoints with the room that list may hold, and
  // the heap blocks of its two levels.
  static constexpr size_t kCheckpointOverhead = (3 * sizeof(Checkpoint) + 64) / sizeof(Frontier);
  static size_t checkpoint_cost(const LevelPair& pair) { return pair.entries() + kCheckpointOverhead; }

  std::pair<int64_t, int64_t> band(int64_t d) const { return {std::max(-d, d - 2 * m_), std::min(d, 2 * n_ - d)}; }
  size_t entries(int64_t d) const {
    const auto [lo, hi] = band(d);
    return static_cast<size_t>((hi - lo) / 2 + 1);
  }
  LevelView view(int64_t d, const Frontier* x) const {
    const auto [lo, hi] = band(d);
    return {d, lo, hi, x};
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
    const LevelView made = view(d, out);
    const int64_t lo = made.lo, hi = made.hi;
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
  // (their frontiers in `store`, where each starts in `kept`); past it only
  // checkpoints are.
  int64_t search(std::vector<const Frontier*>& kept, LevelStore& store, std::vector<Checkpoint>& checkpoints) {
    LevelPair last;  // once the levels are no longer kept
    std::vector<Frontier> scratch;
    size_t since = 0, held = 0;
    size_t stretch = std::max<size_t>(budget_ / 2, 1);
    bool keeping = true;
    for (int64_t d = 0;; ++d) {
      const size_t count = entries(d);
      const size_t kept_cost = store.room().allocated() + store.room().growth(count) +
                               (kept.size() + 1) * (kLevelOverhead - 2);
      if (keeping && kept_cost > budget_) {
        keeping = false;
        if (d >= 2) last.push(view(d - 2, kept[static_cast<size_t>(d - 2)]));
        if (d >= 1) last.push(view(d - 1, kept[static_cast<size_t>(d - 1)]));
        kept = {};
        store = {};
        checkpoints.push_back({0, LevelPair{}});
        checkpoints.push_back({d, last});
        held = checkpoint_cost(checkpoints.front().start) + checkpoint_cost(last);
        since = 0;
      } else if (!keeping && since >= stretch) {
        checkpoints.push_back({d, last});
        held += checkpoint_cost(last);
        since = 0;
        if (held > budget_ / 2) {
          // Every other checkpoint goes, the first one (at 0) stays.
          size_t kept_points = 0;
          held = 0;
          for (size_t c = 0; c < checkpoints.size(); c += 2) {
            held += checkpoint_cost(checkpoints[c].start);
            checkpoints[kept_points++] = std::move(checkpoints[c]);
          }
          checkpoints.resize(kept_points);
          stretch *= 2;
        }
      }
      std::optional<LevelView> made;
      if (keeping) {
        made = make_level(d, d >= 1 ? view(d - 1, kept.back()) : LevelView{},
                          d >= 2 ? view(d - 2, kept[kept.size() - 2]) : LevelView{}, store.add(count));
        if (made) kept.push_back(made->x);
      } else {
        since += count + kLevelOverhead;
        scratch.resize(count + 2);
        made = make_level(d, last.before1, last.before2, scratch.data() + 1);
        if (made) last.push(*made);
      }
      if (!made) return -1;
      if (made->holds(n_ - m_) && made->at(n_ - m_) >= n_) return d;
    }
  }

  // What the levels `from` to `to` cost when kept at once, stopping as soon
  // as that passes the budget.
  size_t stretch_cost(int64_t from, int64_t to) const {
    LevelRoom room;
    size_t levels = 0;
    for (int64_t d = from; d <= to && room.allocated() + levels * (kLevelOverhead - 2) <= budget_; ++d) {
      room.take(entries(d));
      ++levels;
    }
    return room.allocated() + levels * (kLevelOverhead - 2);
  }

  // Hands the walk the levels `to` down to `from`, made from `start`, the
  // two levels before `from`.
  void serve(int64_t from, int64_t to, const LevelPair& start) {
    if (cancelled_ || !walker_.wants_level()) return;
    if (from == to || stretch_cost(from, to) <= budget_) {
      LevelStore store;
      std::vector<const Frontier*> block;
      block.reserve(static_cast<size_t>(to - from + 1));
      LevelView before1 = start.before1, before2 = start.before2;
      for (int64_t d = from; d <= to; ++d) {
        const std::optional<LevelView> made = make_level(d, before1, before2, store.add(entries(d)));
        if (!made) return;
        block.push_back(made->x);
        before2 = before1;
        before1 = *made;
      }
      for (int64_t d = to; d >= from && walker_.wants_level(); --d)
        walker_.step(view(d, block[static_cast<size_t>(d - from)]));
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
  Walker& walker_;
  bool cancelled_ = false;
};

size_t count_shared(std::span<const uint32_t> seq, const SharedSymbols& shared) {
  return static_cast<size_t>(std::count_if(seq.begin(), seq.end(), [&shared](uint32_t s) { return shared.shared(s); }));
}

// The items of `seq` whose symbols both middles hold, `count` of them.
std::vector<uint32_t> shared_items(std::span<const uint32_t> seq, const SharedSymbols& shared, size_t count) {
  std::vector<uint32_t> kept;
  kept.reserve(count);
  for (uint32_t s : seq)
    if (shared.shared(s)) kept.push_back(s);
  return kept;
}

// Whether the shared items of `inner` come in `outer` in order, each
// matched to the earliest item that fits. Items `outer` lacks are passed
// over; an item of `outer` that `inner` lacks matches no shared item.
bool holds_in_order(std::span<const uint32_t> outer, std::span<const uint32_t> inner, const SharedSymbols& shared) {
  size_t p = 0;
  for (uint32_t s : inner) {
    if (!shared.shared(s)) continue;
    while (p < outer.size() && outer[p] != s) ++p;
    if (p == outer.size()) return false;
    ++p;
  }
  return true;
}

// For walk_old_holding_new, when the old middle a[head, old_end) holds the
// new middle's shared items in order: for each run of new items in
// b[head, new_end) that the old middle lacks, in order, where the latest
// fit of the shared new items in the old middle puts the first shared one
// after the run (old_end when none follows). The latest fit is found from
// the end, each item matched to the latest old item that fits.
std::vector<size_t> latest_meets(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t head,
                                 size_t old_end, size_t new_end, const SharedSymbols& shared) {
  std::vector<size_t> meets;
  size_t p = old_end;
  for (size_t j = new_end; j-- > head;) {
    if (shared.shared(b[j])) {
      do --p;
      while (a[p] != b[j]);
    } else if (j + 1 == new_end || shared.shared(b[j + 1])) {
      meets.push_back(p);
    }
  }
  std::reverse(meets.begin(), meets.end());
  return meets;
}

}  // namespace

std::vector<DiffOp> compute_diff_opcodes(std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq,
                                         size_t distance_budget) {
  // The walk takes equal items at once, so a common head is one equal run
  // whatever follows it. A common tail is left to the walk, which goes
  // along it without a search (see Walker).
  const size_t n = old_seq.size(), m = new_seq.size();
  size_t head = 0;
  while (head < n && head < m && old_seq[head] == new_seq[head]) ++head;
  size_t tail = 0;
  while (head + tail < n && head + tail < m && old_seq[n - 1 - tail] == new_seq[m - 1 - tail]) ++tail;
  const std::span<const uint32_t> a = old_seq.subspan(head, n - tail - head), b = new_seq.subspan(head, m - tail - head);
  if (a.empty() || b.empty()) return Walker(old_seq, new_seq, head, n - tail, m - tail, nullptr, 0, 0).finish();

  // When one middle holds the other's shared items in order (one text
  // with lines taken out of it, and maybe new ones put in), the walk's
  // choices follow from that alone: they are made in time linear in the
  // middles, where the search would take the lengths times the items taken
  // out. Once through a middle, the walk runs on along the tail as always.
  const SharedSymbols shared(a, b);
  if (holds_in_order(b, a, shared)) {
    Walker walker(old_seq, new_seq, head, n - tail, m - tail, &shared, 0, 0);
    walker.walk_new_holding_old();
    return std::move(walker).finish();
  }
  if (holds_in_order(a, b, shared)) {
    Walker walker(old_seq, new_seq, head, n - tail, m - tail, &shared, 0, 0);
    walker.walk_old_holding_new(latest_meets(old_seq, new_seq, head, n - tail, m - tail, shared));
    return std::move(walker).finish();
  }

  // Items only one middle holds are left out of the search when they are
  // more than a few: each would cost the search a level, and leaving them
  // out costs a copy of the rest. A handful among many (a changed line in a
  // long file) are cheaper searched over.
  const size_t shared_a = count_shared(a, shared), shared_b = count_shared(b, shared);
  const size_t unshared = a.size() - shared_a + b.size() - shared_b;
  const bool reduce = unshared >= 32 || unshared * 64 >= a.size() + b.size();
  std::vector<uint32_t> reduced_a, reduced_b;
  if (reduce) {
    reduced_a = shared_items(a, shared, shared_a);
    reduced_b = shared_items(b, shared, shared_b);
  }
  const std::span<const uint32_t> ar = reduce ? std::span<const uint32_t>(reduced_a) : a;
  const std::span<const uint32_t> br = reduce ? std::span<const uint32_t>(reduced_b) : b;
  Walker walker(old_seq, new_seq, head, n - tail, m - tail, reduce ? &shared : nullptr, ar.size(), br.size());
  if (!ar.empty() && !br.empty()) DistanceWalk(ar, br, distance_budget, walker).run();
  walker.wants_level();  // what needs no level: what the last level leaves
  return std::move(walker).finish();
}

InternedPair intern_texts(std::span<const std::string_view> old_texts, std::span<const std::string_view> new_texts) {
  // Only the shorter sequence's texts go into the table; a text of the
  // longer one that the table lacks matches nothing and gets a number of
  // its own. A diff of a short text against a long one then costs little
  // beyond the long one's numbers.
  const bool old_shorter = old_texts.size() <= new_texts.size();
  const std::span<const std::string_view> shorter = old_shorter ? old_texts : new_texts;
  const std::span<const std::string_view> longer = old_shorter ? new_texts : old_texts;
  std::vector<uint32_t> short_seq, long_seq;
  short_seq.reserve(shorter.size());
  long_seq.reserve(longer.size());

  // An open-addressing table, at most two thirds full, of the shorter
  // sequence's distinct texts: each slot the place of the text's first
  // occurrence (plus one; 0 for an empty slot) and the low half of its
  // hash. Eight bytes a slot, and no allocation per text.
  struct Slot {
    uint32_t place;
    uint32_t hash;
  };
  size_t capacity = 16;
  while (capacity < shorter.size() + shorter.size() / 2) capacity *= 2;
  std::vector<Slot> table(shorter.empty() ? 0 : capacity, Slot{0, 0});
  const size_t mask = capacity - 1;
  const std::hash<std::string_view> hasher;
  // The slot holding `text`, or the empty one where it would go.
  auto slot_of = [&](std::string_view text, size_t hash) -> Slot& {
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = table[at];
      if (slot.place == 0) return slot;
      if (slot.hash == static_cast<uint32_t>(hash) && shorter[slot.place - 1] == text) return slot;
    }
  };
  uint32_t next = 0;
  for (size_t k = 0; k < shorter.size(); ++k) {
    const size_t hash = hasher(shorter[k]);
    Slot& slot = slot_of(shorter[k], hash);
    if (slot.place == 0) {
      slot = {static_cast<uint32_t>(k + 1), static_cast<uint32_t>(hash)};
      short_seq.push_back(next++);
    } else {
      short_seq.push_back(short_seq[slot.place - 1]);
    }
  }
  for (std::string_view text : longer) {
    if (table.empty()) {
      long_seq.push_back(next++);
      continue;
    }
    const Slot& slot = slot_of(text, hasher(text));
    long_seq.push_back(slot.place != 0 ? short_seq[slot.place - 1] : next++);
  }
  InternedPair pair;
  pair.old_seq = std::move(old_shorter ? short_seq : long_seq);
  pair.new_seq = std::move(old_shorter ? long_seq : short_seq);
  return pair;
}

}  // namespace tovik
