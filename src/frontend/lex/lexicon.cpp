#include "frontend/lex/lexicon.h"

#include <algorithm>
#include <cstdint>

namespace tovik {

namespace {

// Keywords are compared as up to four characters of the Basic Multilingual
// Plane packed into one integer (first character in the high bits, absent
// ones zero), so a lookup is a binary search over integers. The packed
// tables are derived from the text tables at compile time.
constexpr uint64_t pack(std::u32string_view chars) {
  uint64_t key = 0;
  for (size_t i = 0; i < 4; ++i) key = key << 16 | (i < chars.size() ? chars[i] & 0xFFFF : 0);
  return key;
}

// Decodes a keyword of the tables (three-byte UTF-8 characters only).
constexpr uint64_t pack_utf8(std::string_view word) {
  char32_t chars[4] = {};
  size_t n = 0;
  for (size_t i = 0; i + 2 < word.size() && n < 4; i += 3) {
    chars[n++] = static_cast<char32_t>((static_cast<unsigned char>(word[i]) & 0x0F) << 12 |
                                       (static_cast<unsigned char>(word[i + 1]) & 0x3F) << 6 |
                                       (static_cast<unsigned char>(word[i + 2]) & 0x3F));
  }
  return pack(std::u32string_view(chars, n));
}

template <size_t N>
constexpr std::array<uint64_t, N> packed_sorted(const std::array<std::string_view, N>& words) {
  std::array<uint64_t, N> keys{};
  for (size_t i = 0; i < N; ++i) keys[i] = pack_utf8(words[i]);
  std::sort(keys.begin(), keys.end());
  return keys;
}

constexpr auto kKeywordKeys = packed_sorted(kKeywords);
constexpr auto kGlueKeys = packed_sorted(kGlueCheckedKeywords);
constexpr uint64_t kElseIfKey = pack_utf8("否则如果");

static_assert(std::adjacent_find(kKeywordKeys.begin(), kKeywordKeys.end()) == kKeywordKeys.end(),
              "keywords must pack to distinct keys");

bool packable(std::u32string_view chars) {
  if (chars.empty() || chars.size() > 4) return false;
  for (char32_t c : chars)
    if (c == 0 || c > 0xFFFF) return false;
  return true;
}

template <size_t N>
bool contains(const std::array<uint64_t, N>& keys, uint64_t key) {
  return std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace

bool is_keyword_chars(std::u32string_view name) noexcept {
  return packable(name) && contains(kKeywordKeys, pack(name));
}

bool is_keyword(std::string_view word) noexcept {
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

std::string_view glued_keyword(std::u32string_view name) noexcept {
  if (name.size() > 4 && packable(name.substr(0, 4)) && pack(name.substr(0, 4)) == kElseIfKey) return "否则如果";
  if (name.size() < 3 || !packable(name.substr(0, 2))) return {};
  const uint64_t head = pack(name.substr(0, 2));
  if (!contains(kGlueKeys, head)) return {};
  for (std::string_view kw : kGlueCheckedKeywords)
    if (pack_utf8(kw) == head) return kw;
  return {};
}

}  // namespace tovik
