/*
 * Answers character property queries, maps case and trims white space, with lookups in the
 * generated tables. A property query reads one byte of bits for the code point; a case mapping
 * finds the run that holds it and applies the run's delta or takes an expansion entry. The text
 * functions decode forward with utf8::decode and append bytes or mappings to a new string.
 * Trimming and the final-sigma test also read backward through decode_before, and trimming returns
 * a view into its argument, so the caller's bytes must outlive it.
 */
#include "support/text/unicode.h"

#include <algorithm>

#include "support/text/unicode_tables.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

using namespace unicode_tables;

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

uint8_t properties(char32_t c) noexcept {
  if (c < 0x80) return kAsciiProperties[c];
  if (c > kMaxCodePoint) return 0;
  // The last run whose first code point is ≤ c; run 0 starts at U+0000, so
  // there is always one.
  const uint32_t key = (static_cast<uint32_t>(c) << 8) | 0xFF;
  // The 0xFF in the key's low byte sorts it at or after an entry that starts at c itself, whatever
  // that entry's bits are. For U+0085 the key is 0x85FF, so a run starting there still lies before
  // the upper bound and it[-1] finds it.
  const uint32_t* end = kPropertyRuns + kPropertyRunCount;
  const uint32_t* it = std::upper_bound(kPropertyRuns, end, key);
  return static_cast<uint8_t>(it[-1] & 0xFF);
}

bool has(char32_t c, uint8_t bits) noexcept { return (properties(c) & bits) != 0; }

// Whether c lies in one of the sorted, disjoint (first, last) ranges.
bool in_ranges(const uint32_t (*ranges)[2], size_t count, char32_t c) noexcept {
  const auto* end = ranges + count;
  // Finds the first range that starts after c. As the ranges are sorted and disjoint, only the one
  // before it can hold c; if there is none before it, c lies below them all.
  const auto* it = std::upper_bound(ranges, end, static_cast<uint32_t>(c),
                                    [](uint32_t cp, const uint32_t(&range)[2]) { return cp < range[0]; });
  return it != ranges && c <= (*(it - 1))[1];
}

CaseMapping single(char32_t c) noexcept { return CaseMapping{{c, 0, 0}, 1}; }

// Maps c through the last run that starts at or below it, or to itself when that run does not
// cover it. A run with first 0x100, step 2 and count 3 holds 0x100, 0x102 and 0x104: 0x101 fails
// the remainder test, and 0x106 gives 6 / 2 = 3, which is past the count.
CaseMapping map_case(const CaseRange* ranges, size_t count, const CaseMapping* expansions,
                     char32_t c) noexcept {
  const CaseRange* end = ranges + count;
  const CaseRange* it = std::upper_bound(
      ranges, end, c, [](char32_t v, const CaseRange& r) { return v < r.first; });
  if (it == ranges) return single(c);
  const CaseRange& r = it[-1];
  // Step 0 must be handled before the remainder below, which would otherwise divide by zero. Here
  // delta is an index into expansions, not a distance.
  if (r.step == 0) return c == r.first ? expansions[r.delta] : single(c);
  const uint32_t offset = c - r.first;
  if (offset % r.step != 0 || offset / r.step >= r.count) return single(c);
  // delta may be negative, so the sum is done in signed arithmetic.
  return single(static_cast<char32_t>(static_cast<int32_t>(c) + r.delta));
}

void append_mapping(std::string& out, const CaseMapping& m) {
  for (uint8_t i = 0; i < m.size; ++i) utf8::append(out, m.chars[i]);
}

// A character that maps to itself keeps its original bytes, so malformed
// bytes (decoded as U+FFFD) pass through unchanged.
void append_mapped(std::string& out, std::string_view bytes, char32_t c, const CaseMapping& m) {
  if (m.size == 1 && m.chars[0] == c)
    out.append(bytes);
  else
    append_mapping(out, m);
}

bool is_ascii(std::string_view s) noexcept {
  for (unsigned char b : s)
    if (b >= 0x80) return false;
  return true;
}

// Only the 26 letters change, by the fixed distance of 32 between the ASCII cases. Bytes of
// multi-byte characters fall outside both ranges whether char is signed or not.
char ascii_upper(char b) noexcept { return b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b; }
char ascii_lower(char b) noexcept { return b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b; }

// Decodes the character that ends just before s[pos] and moves pos to its
// start. A byte that does not end a well-formed sequence is taken alone and
// gives U+FFFD.
char32_t decode_before(std::string_view s, size_t& pos) noexcept {
  // pos must be above 0, since the byte before it is read at once.
  size_t start = pos - 1;
  // Steps back over continuation bytes to a possible lead byte, looking at no more than four
  // bytes, the longest sequence.
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  size_t next = start;
  char32_t c = utf8::decode(s, next);
  // The sequence found must end exactly at the old pos. In the bytes 61 80 with pos 2, the search
  // stops at 61, whose decoding ends at 1, so 80 is taken alone and pos becomes 1.
  if (next != pos) {
    pos -= 1;
    return utf8::kReplacement;
  }
  pos = start;
  return c;
}

// Whether the first character, in the given direction, that is not
// case-ignorable is cased. The two directions together make the final-sigma
// test; a character that is both cased and case-ignorable is skipped.
bool cased_after_ignorables_before(std::string_view s, size_t pos) noexcept {
  while (pos > 0) {
    const uint8_t p = properties(decode_before(s, pos));
    if (!(p & kPropCaseIgnorable)) return (p & kPropCased) != 0;
  }
  // Only ignorable characters, or none, lie before pos: no cased letter was found, so a sigma that
  // opens a text is not final.
  return false;
}

bool cased_after_ignorables_after(std::string_view s, size_t pos) noexcept {
  while (pos < s.size()) {
    const uint8_t p = properties(utf8::decode(s, pos));
    if (!(p & kPropCaseIgnorable)) return (p & kPropCased) != 0;
  }
  return false;
}

// start and end enclose the sigma itself, so neither scan sees it. In ΑΣ the sigma is final; in
// ΑΣΑ a cased letter follows, and in a lone Σ none precedes, so neither is.
bool is_final_sigma(std::string_view s, size_t start, size_t end) noexcept {
  return cased_after_ignorables_before(s, start) && !cased_after_ignorables_after(s, end);
}

}  // namespace

std::string_view unicode_version() noexcept { return kVersion; }

bool is_white_space(char32_t c) noexcept { return has(c, kPropWhiteSpace); }
bool is_alphabetic(char32_t c) noexcept { return has(c, kPropAlphabetic); }
bool is_numeric(char32_t c) noexcept { return has(c, kPropNumeric); }
bool is_decimal_digit(char32_t c) noexcept { return has(c, kPropDecimalDigit); }
// has() is true when one of the given bits is set, so joining the two masks means either property,
// not both.
bool is_alphanumeric(char32_t c) noexcept { return has(c, kPropAlphabetic | kPropNumeric); }
bool is_uppercase(char32_t c) noexcept { return has(c, kPropUppercase); }
bool is_lowercase(char32_t c) noexcept { return has(c, kPropLowercase); }
bool is_cased(char32_t c) noexcept { return has(c, kPropCased); }
bool is_case_ignorable(char32_t c) noexcept { return has(c, kPropCaseIgnorable); }

bool is_format_or_separator(char32_t c) noexcept { return in_ranges(kFormatRanges, kFormatRangeCount, c); }

bool is_default_ignorable(char32_t c) noexcept { return in_ranges(kIgnorableRanges, kIgnorableRangeCount, c); }

bool is_unseen_when_named(char32_t c) noexcept {
  // The White_Space test comes with an exception for the plain space, which has that property too
  // but is not to be escaped.
  return is_display_control(c) || is_format_or_separator(c) || is_default_ignorable(c) ||
         (c != ' ' && is_white_space(c));
}

CaseMapping char_to_upper(char32_t c) noexcept {
  if (c < 0x80) return single(static_cast<char32_t>(ascii_upper(static_cast<char>(c))));
  return map_case(kUpperRanges, kUpperRangeCount, kUpperExpansions, c);
}

CaseMapping char_to_lower(char32_t c) noexcept {
  if (c < 0x80) return single(static_cast<char32_t>(ascii_lower(static_cast<char>(c))));
  return map_case(kLowerRanges, kLowerRangeCount, kLowerExpansions, c);
}

void append_upper(std::string& out, char32_t c) { append_mapping(out, char_to_upper(c)); }
void append_lower(std::string& out, char32_t c) { append_mapping(out, char_to_lower(c)); }

std::string utf8_to_upper(std::string_view s) {
  std::string out;
  // A first guess only, as a mapping can change the number of bytes; the string grows when needed.
  out.reserve(s.size());
  if (is_ascii(s)) {
    for (char b : s) out.push_back(ascii_upper(b));
    return out;
  }
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      out.push_back(ascii_upper(s[pos++]));
      continue;
    }
    const size_t start = pos;
    const char32_t c = utf8::decode(s, pos);
    append_mapped(out, s.substr(start, pos - start), c, char_to_upper(c));
  }
  return out;
}

std::string utf8_to_lower(std::string_view s) {
  std::string out;
  // The result can be longer than the input: İ takes two bytes, its mapping i + U+0307 three.
  out.reserve(s.size());
  if (is_ascii(s)) {
    for (char b : s) out.push_back(ascii_lower(b));
    return out;
  }
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      out.push_back(ascii_lower(s[pos++]));
      continue;
    }
    const size_t start = pos;
    const char32_t c = utf8::decode(s, pos);
    // Tested before the table is asked, because char_to_lower sees no neighbours. The scans read
    // the input s rather than out, so letters already lowered do not affect the answer.
    if (c == kCapitalSigma) {
      utf8::append(out, is_final_sigma(s, start, pos) ? kFinalSigma : kSmallSigma);
      continue;
    }
    append_mapped(out, s.substr(start, pos - start), c, char_to_lower(c));
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) noexcept {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!is_white_space(utf8::decode(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  // Stopping at begin keeps prev above 0 for decode_before. A text of white space alone leaves
  // begin at s.size(), so this loop does not run and the result is empty.
  while (end > begin) {
    size_t prev = end;
    if (!is_white_space(decode_before(s, prev))) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tovik
