/*
 * Holds the tokenizer's constant tables for non-ASCII white space and full-width punctuation, and
 * answers lookups in them by binary search. Both searches depend on ascending order; the compiler
 * checks this for the punctuation table, while a new white-space entry has to be put at its
 * ordered place by hand.
 */
#include "frontend/lex/char_tables.h"

#include <algorithm>

namespace tovik {

namespace {

// White_Space code points above ASCII, ascending.
constexpr char32_t kWideWhite[] = {0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                   0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                   0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Ordered by written code point so that lookup is a binary search. Each mark
// is one token: two full-width equals signs are two "=" tokens, never "==".
constexpr FullWidthPunct kFullWidth[] = {
    {U'、', ','}, {U'《', '<'}, {U'》', '>'}, {U'【', '['}, {U'】', ']'}, {U'！', '!'},
    {U'＂', '"'}, {U'＃', '#'}, {U'％', '%'}, {U'＆', '&'}, {U'＇', '\''}, {U'（', '('},
    {U'）', ')'}, {U'＊', '*'}, {U'＋', '+'}, {U'，', ','}, {U'－', '-'}, {U'．', '.'},
    {U'／', '/'}, {U'：', ':'}, {U'；', ';'}, {U'＜', '<'}, {U'＝', '='}, {U'＞', '>'},
    {U'？', '?'}, {U'＠', '@'}, {U'［', '['}, {U'］', ']'}, {U'＾', '^'}, {U'＿', '_'},
    {U'｛', '{'}, {U'｜', '|'}, {U'｝', '}'}, {U'～', '~'}, {U'￥', '$'},
};

// Neighbours are compared with >=, so a repeated written character fails the build just as a
// misplaced one does.
constexpr bool full_width_sorted() {
  for (size_t i = 1; i < std::size(kFullWidth); ++i)
    if (kFullWidth[i - 1].written >= kFullWidth[i].written) return false;
  return true;
}
static_assert(full_width_sorted(), "the full-width table must stay ordered by code point");
static_assert(std::size(kFullWidth) == 35);

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
  // The bound also keeps c inside the 128-entry class array.
  if (c < 128) return (kAsciiClass[c] & char_class::kWhite) != 0;
  return std::binary_search(std::begin(kWideWhite), std::end(kWideWhite), c);
}

std::span<const FullWidthPunct> full_width_punctuation() noexcept { return kFullWidth; }

std::optional<char> full_width_to_ascii(char32_t c) noexcept {
  if (c < U'、' || c > U'￥') return std::nullopt;
  auto it = std::lower_bound(std::begin(kFullWidth), std::end(kFullWidth), c,
                             [](const FullWidthPunct& p, char32_t v) { return p.written < v; });
  // The search gives the first row not below c, which may be another mark: U+3002 lands on the row
  // of U+300A, and the equality test turns that into no result.
  if (it == std::end(kFullWidth) || it->written != c) return std::nullopt;
  return it->ascii;
}

}  // namespace tovik
