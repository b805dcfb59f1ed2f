#include "runtime/text.h"

#include <array>
#include <cstdint>

#include "runtime/objects.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr size_t kStride = 64;  // characters between two recorded offsets

// Texts are valid UTF-8 inside the system; the walk still never steps past
// the end, so a stray byte counts as one character and nothing is read
// out of bounds.
inline size_t next_char(const std::string& s, size_t pos) noexcept {
  size_t next = pos + utf8::sequence_length(static_cast<unsigned char>(s[pos]));
  return next < s.size() ? next : s.size();
}

bool all_ascii(const std::string& s) noexcept {
  unsigned char acc = 0;
  for (unsigned char c : s) acc |= c;
  return acc < 0x80;
}

void index_text(const TextObject& t) {
  const std::string& s = t.data;
  if (all_ascii(s)) {
    t.char_count = static_cast<int64_t>(s.size());
    return;
  }
  // Offsets are 32-bit: a text of 4 GiB or more is walked from the start.
  const bool table = s.size() <= UINT32_MAX;
  std::vector<uint32_t> offsets;
  if (table) offsets.reserve(s.size() / kStride + 1);
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); pos = next_char(s, pos), ++count)
    if (table && count % kStride == 0) offsets.push_back(static_cast<uint32_t>(pos));
  t.offsets = std::move(offsets);
  t.char_count = static_cast<int64_t>(count);
}

}  // namespace

Value one_char_text(std::string_view bytes) {
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) {
    thread_local std::array<Value, 128> cache;
    Value& slot = cache[static_cast<unsigned char>(bytes[0])];
    if (slot.is_null()) slot = Value::text(bytes);
    return slot;
  }
  return Value::text(bytes);
}

size_t text_char_count(const TextObject& text) {
  if (text.char_count < 0) index_text(text);
  return static_cast<size_t>(text.char_count);
}

bool text_is_ascii(const TextObject& text) { return text_char_count(text) == text.data.size(); }

size_t text_byte_offset(const TextObject& text, size_t i) {
  const size_t count = text_char_count(text);
  const std::string& s = text.data;
  if (count == s.size()) return i < count ? i : count;
  if (i >= count) return s.size();
  size_t pos = 0;
  size_t left = i;
  if (!text.offsets.empty()) {
    pos = text.offsets[i / kStride];
    left = i % kStride;
  }
  for (; left > 0; --left) pos = next_char(s, pos);
  return pos;
}

size_t text_next_char(const TextObject& text, size_t byte_pos) {
  return byte_pos < text.data.size() ? next_char(text.data, byte_pos) : text.data.size();
}

std::string_view text_char_at(const TextObject& text, size_t i) {
  const size_t begin = text_byte_offset(text, i);
  const size_t end = text.char_count == static_cast<int64_t>(text.data.size()) ? begin + 1 : next_char(text.data, begin);
  return std::string_view(text.data).substr(begin, end - begin);
}

}  // namespace tovik
