/*
 * Checks, decodes, encodes and measures UTF-8. is_valid refuses a malformed text outright, while
 * decode steps over a bad sequence one byte at a time. lossy_unit instead groups the bytes of a
 * broken sequence, and decode_lossy and lossy_input_offset both advance by its units, which keeps
 * offsets in the decoded text in step with the bytes. char_count and offset_of_char look only at
 * byte patterns, so they give true character counts and places only for valid text.
 */
#include "support/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace tovik::utf8 {

bool is_valid(std::string_view s) noexcept {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; leads above F4
    // would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses values that fit a shorter form: E0 80 80 yields 0, below 0x800. Two-byte forms need
    // no such test, as a lead of C2 already gives at least 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    // Surrogates are no scalar values: ED A0 80 would give U+D800.
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += len;
  }
  return true;
}

char32_t decode(std::string_view s, size_t& pos) noexcept {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t len = sequence_length(c);
  // ASCII has already returned, so a length of 1 here means a stray continuation byte. The other
  // test catches a sequence cut off by the end of the text.
  if (len == 1 || pos + len > s.size()) {
    ++pos;
    return kReplacement;
  }
  // Keeps the lead's payload bits; each further byte adds six. E4 B8 80 gives 4, then 0x138, then
  // 0x4E00.
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[pos + k]);
    if ((cc & 0xC0) != 0x80) {
      // Only the lead is skipped, so the byte that broke the sequence gets its own turn: C3 41
      // gives U+FFFD and then A.
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  pos += len;
  return cp;
}

// Picks the shortest form for c: U+00E9 becomes C3 A9, from 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(char32_t c) {
  std::string s;
  append(s, c);
  return s;
}

size_t char_count(std::string_view s) noexcept {
  // Every byte but those that continue a character (10xxxxxx), eight bytes
  // a step: a byte continues one when its top bit is set and the next is
  // clear, which one shift of the word lines up for all eight at once; the
  // eight marks, moved to the bytes' low bits, are summed by one multiply.
  constexpr uint64_t kTops = 0x8080808080808080u;
  constexpr uint64_t kLows = 0x0101010101010101u;
  size_t continuing = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // The shift carries a bit from each byte into its neighbour's lowest bit, which kTops masks
    // away. The sum is at most 8, so it fits the top byte, and byte order does not matter to it.
    continuing += static_cast<size_t>((((word & ~(word << 1) & kTops) >> 7) * kLows) >> 56);
  }
  for (; i < s.size(); ++i) continuing += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return s.size() - continuing;
}

size_t offset_of_char(std::string_view s, size_t index) noexcept {
  size_t i = 0;
  while (index > 0 && i < s.size()) {
    i += sequence_length(static_cast<unsigned char>(s[i]));
    --index;
  }
  // An index past the last character ends at s.size(), as does a last sequence whose lead promises
  // more bytes than are left.
  return i < s.size() ? i : s.size();
}

LossyUnit lossy_unit(std::string_view bytes, size_t i) noexcept {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return {1, true};
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
  // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and values
  // above U+10FFFF (F4), so a wrong second byte ends the unit at once. E0 80 makes two invalid
  // units of one byte each.
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b == 0xE0) len = 3, lo = 0xA0;
  else if (b >= 0xE1 && b <= 0xEC) len = 3;
  else if (b == 0xED) len = 3, hi = 0x9F;
  else if (b >= 0xEE && b <= 0xEF) len = 3;
  else if (b == 0xF0) len = 4, lo = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) len = 4;
  else if (b == 0xF4) len = 4, hi = 0x8F;
  if (len == 0) return {1, false};
  const size_t n = bytes.size();
  size_t k = i + 1;
  if (k < n && byte(k) >= lo && byte(k) <= hi) {
    ++k;
    while (k < i + len && k < n && byte(k) >= 0x80 && byte(k) <= 0xBF) ++k;
  }
  // The unit is valid only if every byte the lead asks for was found. E4 B8 at the end of the
  // bytes is one invalid unit of length 2.
  return {k - i, k == i + len};
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t ascii_end = i;
    while (ascii_end < bytes.size() && static_cast<unsigned char>(bytes[ascii_end]) < 0x80) ++ascii_end;
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == bytes.size()) break;
    const LossyUnit unit = lossy_unit(bytes, i);
    if (unit.valid) out.append(bytes.substr(i, unit.length));
    else out += kReplacementBytes;
    i += unit.length;
  }
  return out;
}

size_t lossy_input_offset(std::string_view bytes, size_t decoded_offset) noexcept {
  size_t i = 0, decoded = 0;
  while (i < bytes.size()) {
    const LossyUnit unit = lossy_unit(bytes, i);
    const size_t next = decoded + (unit.valid ? unit.length : kReplacementBytes.size());
    // The first unit that ends beyond the offset holds it. For 61 FF 62, decoded as 61 EF BF BD
    // 62, offset 4 gives 2, and offset 2, inside the replacement, gives 1.
    if (next > decoded_offset) return i;
    decoded = next;
    i += unit.length;
  }
  return bytes.size();
}

}  // namespace tovik::utf8
