#include "stdlib/diff_ops.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/cancel.h"

namespace tovik {

namespace {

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

  // One step of the walk: a run of one tag grows, a new tag starts an op.
  void record(DiffTag tag, size_t i, size_t j) {
    const size_t old_end = tag == DiffTag::Insert ? i : i + 1;
    const size_t new_end = tag == DiffTag::Delete ? j : j + 1;
    if (!ops_.empty() && ops_.back().tag == tag && ops_.back().old_end == i && ops_.back().new_end == j) {
      ops_.back().old_end = old_end;
      ops_.back().new_end = new_end;
      return;
    }
    ops_.push_back({tag, i, old_end, j, new_end});
  }

  // A deletion directly followed by an insertion is one replacement.
  std::vector<DiffOp> pair_replacements() {
    std::vector<DiffOp> paired;
    paired.reserve(ops_.size());
    for (size_t k = 0; k < ops_.size(); ++k) {
      if (ops_[k].tag == DiffTag::Delete && k + 1 < ops_.size() && ops_[k + 1].tag == DiffTag::Insert) {
        paired.push_back({DiffTag::Replace, ops_[k].old_start, ops_[k].old_end, ops_[k + 1].new_start,
                          ops_[k + 1].new_end});
        ++k;
      } else {
        paired.push_back(ops_[k]);
      }
    }
    return paired;
  }

  std::span<const uint32_t> a_, b_;
  size_t n_, m_;
  size_t block_cells_;
  std::vector<DiffOp> ops_;
  CancelPoll poll_{64};  // a row is up to the new sequence's length of work
  bool cancelled_ = false;
};

}  // namespace

std::vector<DiffOp> compute_diff_opcodes(std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq,
                                         size_t block_cells) {
  return DiffWalk(old_seq, new_seq, block_cells).run();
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
