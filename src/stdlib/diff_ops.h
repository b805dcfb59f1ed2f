// The comparison behind the 对比 module: two sequences of texts (lines, or
// the characters of a text) turned into runs of equal, deleted, inserted and
// replaced items along one longest common subsequence.
//
// The path is fixed by a greedy walk from the start over the table of
// common-suffix lengths L(i, j) (the longest common subsequence of old[i..]
// and new[j..]): equal items are taken at once; otherwise the walk inserts
// when L(i + 1, j) < L(i, j + 1) and deletes on a tie, so a changed stretch
// reads as its deletions before its insertions and every stretch where items
// were both removed and added is one "replace".
//
// The path is found without the table. A common head is taken off first
// (the walk takes it whole); a common tail is left to the walk, which goes
// along it without a search. Of the middles between them, items whose
// symbol the other middle lacks can never be matched; when there are more
// than a handful they are left out of the search, and the walk deletes or
// inserts them where it meets them. When one middle holds the other's
// shared items in order (a text with lines taken out of it, and maybe new
// ones put in), the walk needs no search: it keeps every shared item of the
// held side, and where it must put a new item in is read off the latest
// fit of the shared new items in the old middle; this costs time in
// proportion to the middles and a word for each run of new lines the old
// middle lacks. Otherwise a search by edit distance from the end of what
// is left answers the walk's other questions (see diff_ops.cpp):
// time grows with the lengths times the number D of deleted and inserted
// items among what is searched, and never much past the product of the
// lengths; memory stays within one and a half times kDiffDistanceEntries
// frontier entries, everything a level holds counted (and a few times
// D log D), beside four bytes an item searched when some were left out and
// what tells the shared symbols (a byte for each number up to the largest,
// or a sorted list when the numbers run far past the lengths). So a text
// against an empty one, against one of its own lines or against one it
// shares no item with costs little beyond the inputs and time in proportion
// to them, nearly equal inputs of a million lines are quick, inputs of
// hundreds of thousands of lines that differ in thousands take well under a
// second, and so does a text against itself with any number of its lines
// taken out.
// The ops are exactly those the whole table would give.
// The search stops early when the run is cancelled (support/cancel.h); its
// ops then cover both sequences but mean nothing, and the caller, which sees
// cancel_requested(), drops them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tovik {

enum class DiffTag : uint8_t { Equal, Delete, Insert, Replace };

// Half-open ranges of the old and the new sequence. A Delete's new range is
// empty at the position where the old items were removed; an Insert's old
// range is empty at the position where the new items come in. The ops of
// one comparison cover both sequences in order, without gaps.
struct DiffOp {
  DiffTag tag;
  size_t old_start, old_end;
  size_t new_start, new_end;
  bool operator==(const DiffOp&) const = default;
};

// The most levels' frontier entries the search by distance holds at once
// (64 MB), each level's frame and place among the others counted with its
// entries: all of them for up to some 5,800 deleted and inserted items;
// past that the search makes them again in stretches that fit, from
// checkpoints that take at most half as much again.
inline constexpr size_t kDiffDistanceEntries = size_t{1} << 24;

// The ops for two sequences of symbols, equal symbols standing for equal
// items (see intern_texts). Tests pass a smaller budget to reach every path.
std::vector<DiffOp> compute_diff_opcodes(std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq,
                                         size_t distance_budget = kDiffDistanceEntries);

// The symbols of two text sequences, for compute_diff_opcodes, which only
// compares an item of one with an item of the other: equal texts of the
// two sequences get equal numbers. Only the shorter sequence's texts are
// tabled; a text of the longer one that the shorter lacks gets a number
// of its own, no text of the shorter has it (so repeats of such a text may
// get different numbers). All numbers are below the two lengths together.
struct InternedPair {
  std::vector<uint32_t> old_seq;
  std::vector<uint32_t> new_seq;
};
InternedPair intern_texts(std::span<const std::string_view> old_texts, std::span<const std::string_view> new_texts);

}  // namespace tovik
