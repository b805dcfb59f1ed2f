/*
 * Turns a name that could not be found into a suggestion sentence. A small table of exact
 * spellings is tried first and ends the search; otherwise each candidate is scored against the
 * name, those scoring at least 0.5 are sorted best first, and up to three go into the text. The
 * score rests on matching_char_count, which works on decoded characters.
 */
#include "runtime/name_hint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "support/text/utf8.h"

namespace tovik {

namespace {

struct FixedHint {
  std::string_view name;
  std::string_view hint;
};

constexpr std::array<FixedHint, 4> kFixedHints = {{
    {"null", "青简里空值写「空」，不是 null"},
    {"None", "青简里空值写「空」，不是 Python 的 None"},
    {"True", "青简里布尔值写「真」，不是 Python 的 True"},
    {"False", "青简里布尔值写「假」，不是 Python 的 False"},
}};

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is room enough.
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(utf8::decode(s, pos));
  return out;
}

// A score 2·M / T kept as a fraction, so that the 0.5 threshold and the
// ordering are exact.
struct Score {
  uint64_t num;
  uint64_t den;
};

// Cross-multiplying needs non-zero denominators: 2/3 is below 3/4 because 2·4 = 8 is less than 3·3
// = 9.
bool score_less(Score x, Score y) { return x.num * y.den < y.num * x.den; }

Score similarity(std::string_view candidate, std::string_view name) {
  if (candidate == name) return {1, 1};
  if (candidate.empty() || name.empty()) return {0, 1};
  std::u32string a = decode_all(candidate);
  std::u32string b = decode_all(name);
  // Lengths count characters, not bytes. For "abcd" and "bcde" the shared run "bcd" gives 2·3 / (4
  // + 4) = 6/8, which passes the threshold.
  return {2 * matching_char_count(a, b), a.size() + b.size()};
}

struct Ranked {
  std::string_view name;
  Score score;
};

template <class S>
std::optional<std::string> hint_for(std::string_view name, std::span<const S> candidates) {
  for (const FixedHint& fixed : kFixedHints)
    if (fixed.name == name) return std::string(fixed.hint);

  std::vector<Ranked> kept;
  for (const S& c : candidates) {
    std::string_view candidate(c);
    Score s = similarity(candidate, name);
    if (2 * s.num >= s.den) kept.push_back({candidate, s});  // at least 0.5
  }
  if (kept.empty()) return std::nullopt;
  // Best first; equal scores by name in descending byte order.
  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& x, const Ranked& y) {
    if (score_less(y.score, x.score)) return true;
    if (score_less(x.score, y.score)) return false;
    return x.name > y.name;
  });
  std::string hint = "你是不是想写「";
  size_t shown = std::min<size_t>(kept.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    if (i) hint += "」或「";
    hint += kept[i].name;
  }
  hint += "」？";
  return hint;
}

}  // namespace

// Takes the longest common run, counts it, then does the same to the left and right of it, from a
// work list rather than by recursion. For "abxcd" and "abcd" it takes "ab", then "cd" from what
// lies to the right, giving 4.
size_t matching_char_count(std::u32string_view a, std::u32string_view b) {
  // Positions of each character of b, ascending.
  std::unordered_map<char32_t, std::vector<size_t>> index;
  for (size_t j = 0; j < b.size(); ++j) index[b[j]].push_back(j);

  // Run lengths ending at each position of b for the previous and the current
  // row of a; only the touched entries are reset, so a search costs about
  // the number of character pairs it compares.
  std::vector<size_t> prev(b.size(), 0), cur(b.size(), 0);
  std::vector<size_t> prev_touched, cur_touched;

  struct Range {
    size_t alo, ahi, blo, bhi;
  };
  std::vector<Range> work{{0, a.size(), 0, b.size()}};
  size_t matched = 0;
  while (!work.empty()) {
    Range r = work.back();
    work.pop_back();
    size_t best_i = r.alo, best_j = r.blo, best_k = 0;
    for (size_t i = r.alo; i < r.ahi; ++i) {
      auto it = index.find(a[i]);
      if (it != index.end()) {
        const std::vector<size_t>& positions = it->second;
        for (auto p = std::lower_bound(positions.begin(), positions.end(), r.blo); p != positions.end(); ++p) {
          size_t j = *p;
          if (j >= r.bhi) break;
          // prev holds only entries written for this range, so j - 1 below r.blo reads 0 and no
          // run reaches back over the left edge.
          size_t k = (j > 0 ? prev[j - 1] : 0) + 1;
          cur[j] = k;
          cur_touched.push_back(j);
          // Strictly greater, so of equally long runs the earliest in a wins, then the earliest in
          // b.
          if (k > best_k) {
            best_i = i + 1 - k;
            best_j = j + 1 - k;
            best_k = k;
          }
        }
      }
      // The old row is zeroed before the swap because cur must start empty. A character absent
      // from b thereby leaves prev all zero, which ends every run.
      for (size_t j : prev_touched) prev[j] = 0;
      prev_touched.clear();
      std::swap(prev, cur);
      std::swap(prev_touched, cur_touched);
    }
    for (size_t j : prev_touched) prev[j] = 0;
    prev_touched.clear();

    if (best_k == 0) continue;
    matched += best_k;
    if (r.alo < best_i && r.blo < best_j) work.push_back({r.alo, best_i, r.blo, best_j});
    if (best_i + best_k < r.ahi && best_j + best_k < r.bhi)
      work.push_back({best_i + best_k, r.ahi, best_j + best_k, r.bhi});
  }
  return matched;
}

std::optional<std::string> unknown_name_hint(std::string_view name, std::span<const std::string> candidates) {
  return hint_for(name, candidates);
}

std::optional<std::string> unknown_name_hint(std::string_view name, std::span<const std::string_view> candidates) {
  return hint_for(name, candidates);
}

}  // namespace tovik
