#include "runtime/text.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "runtime/objects.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr size_t kStride = 64;  // characters between two recorded offsets

// What a text knows of its characters, in its object's spare word: one of
// these marks, or the count of characters of a text that is not all ASCII.
constexpr uint32_t kUnknown = UINT32_MAX;         // not looked at yet
constexpr uint32_t kAscii = UINT32_MAX - 1;       // every character one byte
constexpr uint32_t kCountAside = UINT32_MAX - 2;  // too many to note here: the side block has the count

// The side block of a text that is not all ASCII and has more than kStride
// characters: its count, and the byte offset of every kStride-th character
// (none for a text of 4 GiB or more, whose offsets would not fit: it is
// walked from the start).
struct TextIndex {
  uint64_t count = 0;
  std::vector<uint32_t> offsets;
};

// malloc or realloc, failing as operator new fails: the new handler (the
// tool's memory reserve, support/memory_reserve.h) is asked for room until
// it has none and throws std::bad_alloc. A failed realloc leaves the old
// block as it was.
void* resize_block(void* old, size_t bytes) {
  for (;;) {
    if (void* block = old != nullptr ? std::realloc(old, bytes) : std::malloc(bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// The layout of a text's block: the header, the bytes, a NUL, and for a
// text longer than kStride bytes (which alone can have more than kStride
// characters) the slot of its side block, aligned, at the end.
struct TextBlock {
  // The largest text a block is made for; beyond it the sizes below would
  // overflow.
  static constexpr size_t kMaxBytes = SIZE_MAX / 4;

  static size_t bytes_for(size_t size) {
    if (size > kMaxBytes) throw std::bad_alloc();
    const size_t end = sizeof(TextObject) + size + 1;
    if (size <= kStride) return end;
    return (end + alignof(TextIndex*) - 1) / alignof(TextIndex*) * alignof(TextIndex*) + sizeof(TextIndex*);
  }

  static char* bytes(TextObject* t) noexcept { return reinterpret_cast<char*>(t + 1); }

  // The slot of the side block; only a text longer than kStride bytes has one.
  static TextIndex*& side(const TextObject& t) noexcept {
    const size_t at = bytes_for(t.size_) - sizeof(TextIndex*);
    return *reinterpret_cast<TextIndex**>(reinterpret_cast<char*>(const_cast<TextObject*>(&t)) + at);
  }

  // A block made or resized for a text of up to `capacity` bytes, with the
  // header made in a new one.
  static TextObject* resize(TextObject* old, size_t capacity) {
    void* block = resize_block(old, bytes_for(capacity));
    return old != nullptr ? static_cast<TextObject*>(block) : new (block) TextObject(0);
  }

  // Seals a block as a text of `size` bytes.
  static void finish(TextObject* t, size_t size) noexcept {
    t->size_ = size;
    bytes(t)[size] = '\0';
    if (size > kStride) side(*t) = nullptr;
  }

  static void forget_characters(TextObject& t) noexcept {
    if (t.size_ > kStride) {
      delete side(t);
      side(t) = nullptr;
    }
    t.spare = kUnknown;
    t.hash = 0;
  }
};

TextObject::TextObject(size_t size) noexcept : size_(size) { spare = kUnknown; }

TextObject::~TextObject() {
  if (size_ > kStride) delete TextBlock::side(*this);
}

void TextObject::operator delete(void* block) noexcept { std::free(block); }

// ---- making ------------------------------------------------------------------

Value make_text(std::string_view bytes, Tag tag) {
  TextBuilder text(bytes.size());
  text.append(bytes);
  return text.take(tag);
}

TextBuilder::~TextBuilder() { std::free(text_); }

void TextBuilder::reallocate(size_t capacity) {
  text_ = TextBlock::resize(text_, capacity);
  bytes_ = TextBlock::bytes(text_);
  capacity_ = capacity;
}

void TextBuilder::reserve(size_t total) {
  if (total > capacity_ || text_ == nullptr) reallocate(total > capacity_ ? total : capacity_);
}

void TextBuilder::grow(size_t more) {
  if (more > TextBlock::kMaxBytes - size_) throw std::bad_alloc();
  // Doubling, from a block of a small text's size on.
  reallocate(std::max({size_ + more, 2 * capacity_, kStride}));
}

Value TextBuilder::take(Tag tag) {
  if (text_ == nullptr) reallocate(0);
  // Give back what the text does not use, unless it is within what the
  // allocator rounds to anyway; shrinking a block never moves it.
  if (TextBlock::bytes_for(capacity_) - TextBlock::bytes_for(size_) >= 16) reallocate(size_);
  TextBlock::finish(text_, size_);
  TextObject* made = text_;
  text_ = nullptr;
  bytes_ = nullptr;
  size_ = capacity_ = 0;
  return Value::object(tag, made);
}

void append_to_unique_text(Value& text, std::string_view tail, bool growing) {
  auto* t = static_cast<TextObject*>(text.ptr_);
  const size_t old = t->size();
  if (tail.size() > TextBlock::kMaxBytes - old) throw std::bad_alloc();
  const size_t size = old + tail.size();
  TextBlock::forget_characters(*t);
  // A short piece often fits in what the allocator rounded the block up to,
  // or in the reserve an earlier growth left.
  if (malloc_usable_size(t) < TextBlock::bytes_for(size)) {
    const size_t reserve = growing ? std::min(size / 8, TextBlock::kMaxBytes - size) : 0;
    t = TextBlock::resize(t, size + reserve);
    text.ptr_ = t;
  }
  std::memcpy(TextBlock::bytes(t) + old, tail.data(), tail.size());
  TextBlock::finish(t, size);
}

Value one_char_text(std::string_view bytes) {
  if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) {
    thread_local std::array<Value, 128> cache;
    Value& slot = cache[static_cast<unsigned char>(bytes[0])];
    if (slot.is_null()) slot = make_text(bytes);
    return slot;
  }
  return make_text(bytes);
}

// ---- reading by code point ---------------------------------------------------

namespace {

// Texts are valid UTF-8 inside the system; the walk still never steps past
// the end, so a stray byte counts as one character and nothing is read
// out of bounds.
inline size_t next_char(std::string_view s, size_t pos) noexcept {
  size_t next = pos + utf8::sequence_length(static_cast<unsigned char>(s[pos]));
  return next < s.size() ? next : s.size();
}

bool all_ascii(std::string_view s) noexcept {
  unsigned char acc = 0;
  for (unsigned char c : s) acc |= c;
  return acc < 0x80;
}

void index_text(const TextObject& t) {
  const std::string_view s = t.view();
  if (all_ascii(s)) {
    t.spare = kAscii;
    return;
  }
  // Offsets are 32-bit: a text of 4 GiB or more is walked from the start.
  const bool table = s.size() > kStride && s.size() <= UINT32_MAX;
  std::vector<uint32_t> offsets;
  if (table) offsets.reserve(s.size() / kStride + 1);
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); pos = next_char(s, pos), ++count)
    if (table && count % kStride == 0) offsets.push_back(static_cast<uint32_t>(pos));
  // kCountAside lies far above kStride: a count too large for the spare
  // word always has its side block.
  if (count > kStride) TextBlock::side(t) = new TextIndex{count, std::move(offsets)};
  t.spare = count < kCountAside ? static_cast<uint32_t>(count) : kCountAside;
}

inline uint32_t characters_of(const TextObject& t) {
  if (t.spare == kUnknown) [[unlikely]]
    index_text(t);
  return t.spare;
}

}  // namespace

size_t text_char_count(const TextObject& text) {
  const uint32_t known = characters_of(text);
  if (known == kAscii) return text.size();
  if (known == kCountAside) return TextBlock::side(text)->count;
  return known;
}

bool text_is_ascii(const TextObject& text) { return characters_of(text) == kAscii; }

size_t text_byte_offset(const TextObject& text, size_t i) {
  const size_t count = text_char_count(text);
  if (text.spare == kAscii) return i < count ? i : count;
  const std::string_view s = text.view();
  if (i >= count) return s.size();
  size_t pos = 0;
  size_t left = i;
  if (count > kStride) {
    const TextIndex& index = *TextBlock::side(text);
    if (!index.offsets.empty()) {
      pos = index.offsets[i / kStride];
      left = i % kStride;
    }
  }
  for (; left > 0; --left) pos = next_char(s, pos);
  return pos;
}

size_t text_next_char(const TextObject& text, size_t byte_pos) {
  const std::string_view s = text.view();
  return byte_pos < s.size() ? next_char(s, byte_pos) : s.size();
}

std::string_view text_char_at(const TextObject& text, size_t i) {
  const size_t begin = text_byte_offset(text, i);
  const std::string_view s = text.view();
  const size_t end = text.spare == kAscii ? begin + 1 : next_char(s, begin);
  return s.substr(begin, end - begin);
}

}  // namespace tovik
