#include "runtime/text.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/objects.h"
#include "support/text/text_layout.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr size_t kStride = 64;  // characters between two recorded offsets

// What a text knows of its characters, in its object's spare word: one of
// these marks, or the count of characters of a text that is not all ASCII.
constexpr uint32_t kUnknown = UINT32_MAX;         // not looked at yet
constexpr uint32_t kAscii = UINT32_MAX - 1;       // every character one byte
constexpr uint32_t kCountAside = UINT32_MAX - 2;  // too many to note here: the side block has the count

// Where the characters of a long text that is not all ASCII start, kept in
// the word behind its bytes (TextBlock::side) once a character past the
// first stride is looked for by its index: the byte offsets of characters
// kStride, 2 * kStride, ..., every one the text has. A text of at most
// kInlineStrides strides keeps them in the word itself, its low bit set
// (which no block's address has): a stride of kStride characters spans
// kStride to 4 * kStride bytes, so each stride's bytes beyond kStride fit
// a byte of the word, and the offsets are their sums. Finding its
// characters then costs no room. A longer text's word points to a side
// block of one allocation: its count (for a text whose count the spare
// word cannot hold) and its offsets (none for a text of 4 GiB or more,
// whose offsets would not fit: it is walked from the start). 0: none made
// yet. A text grown in place adds the offsets of the characters its piece
// brings; the side block of one that a place builds has room for an eighth
// more, as its bytes do.
constexpr size_t kInlineStrides = 8;

struct TextIndex {
  uint64_t count;
  size_t offsets;  // how many follow this header
  uint32_t* offset() noexcept { return reinterpret_cast<uint32_t*>(this + 1); }
  // How many offsets the block has room for.
  size_t room() const noexcept {
    return (malloc_usable_size(const_cast<TextIndex*>(this)) - sizeof(TextIndex)) / sizeof(uint32_t);
  }

  static TextIndex* make(uint64_t count, size_t offsets);
  static void free(uint64_t word) noexcept {
    if (word != 0 && (word & 1) == 0) std::free(reinterpret_cast<TextIndex*>(word));
  }
};

// Blocks up to this many bytes are those the C library keeps apart by
// their exact size once freed.
constexpr size_t kSmallBlock = 256;

// malloc or realloc, failing as operator new fails: the new handler (the
// tool's memory reserve, support/memory_reserve.h) is asked for room until
// it has none and throws std::bad_alloc. A failed realloc leaves the old
// block as it was.
void* resize_block(void* old, size_t bytes) {
  if (old != nullptr && bytes <= kSmallBlock && bytes > malloc_usable_size(old)) {
    // A small block grows into a new one, never where it stands: grown in
    // place at the heap's top, as a temporary text added to is (the
    // `(文本(i) + 基)[0:2]` of a loop), each one freed there is a block of a
    // size nothing else asks for, and they pile up beside the texts kept,
    // one a step. A new block takes the one the last step freed.
    void* block = resize_block(nullptr, bytes);
    std::memcpy(block, old, malloc_usable_size(old));
    std::free(old);
    return block;
  }
  for (;;) {
    if (void* block = old != nullptr ? std::realloc(old, bytes) : std::malloc(bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

TextIndex* TextIndex::make(uint64_t count, size_t offsets) {
  auto* index = static_cast<TextIndex*>(resize_block(nullptr, sizeof(TextIndex) + offsets * sizeof(uint32_t)));
  index->count = count;
  index->offsets = offsets;
  return index;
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
    return block_bytes(size);
  }

  // bytes_for a size known to be within kMaxBytes (one a block was made for).
  static size_t block_bytes(size_t size) noexcept {
    const size_t end = sizeof(TextObject) + size + 1;
    return size <= kStride ? end : side_at(size) + sizeof(uint64_t);
  }

  // Where the word of the offsets lies in the block of a text of `size`
  // bytes (more than kStride).
  static size_t side_at(size_t size) noexcept {
    return (sizeof(TextObject) + size + 1 + alignof(uint64_t) - 1) / alignof(uint64_t) * alignof(uint64_t);
  }

  static char* bytes(TextObject* t) noexcept { return reinterpret_cast<char*>(t + 1); }

  // The word of the offsets (TextIndex); only a text longer than kStride
  // bytes has one.
  static uint64_t& side(const TextObject& t) noexcept {
    return *reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(const_cast<TextObject*>(&t)) + side_at(t.size_));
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
    if (size > kStride) side(*t) = 0;
  }

  // The word of the offsets of a text of any size: 0 for one of up to
  // kStride bytes, which has none.
  static uint64_t side_or_none(const TextObject& t) noexcept { return t.size_ > kStride ? side(t) : 0; }
};

TextObject::TextObject(size_t size) noexcept : size_(size) { spare = kUnknown; }

TextObject::~TextObject() {
  if (size_ > kStride) TextIndex::free(TextBlock::side(*this));
}

void TextObject::operator delete(void* block) noexcept { std::free(block); }

// ---- making ------------------------------------------------------------------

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

namespace {

// The empty text and the texts of one character from U+0000 to U+00FF are
// made once per thread and shared: the lines of a file of short lines, the
// fields of a split, the characters of a walk over a text would otherwise
// each be a block of their own. Values never cross threads, and a table per
// thread keeps it so: a shared text's count is only ever touched by the
// thread that made it. The table holds one count of each, so a shared text
// that a script holds has a count of 2 or more and is never grown in place
// (append_to_unique_text wants a count of 1); its hash and what it knows of
// its characters are noted in it as in any text.
constexpr int kSharedTexts = 1 + 128 + 128;

// The slot of a shared text of these bytes, or -1: 0 the empty text, then
// the ASCII characters, then U+0080 to U+00FF (two bytes, C2 or C3 first).
inline int shared_slot(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead < 0x80 ? 1 + lead : -1;
  const auto trail = static_cast<unsigned char>(bytes[1]);
  if ((lead & 0xFE) == 0xC2 && (trail & 0xC0) == 0x80) return 1 + 128 + ((lead & 1) << 6 | (trail & 0x3F));
  return -1;
}

// A text of these bytes in a block of its own, made at its size.
TextObject* new_text(std::string_view bytes) {
  TextObject* made = TextBlock::resize(nullptr, bytes.size());
  if (!bytes.empty()) std::memcpy(TextBlock::bytes(made), bytes.data(), bytes.size());
  TextBlock::finish(made, bytes.size());
  return made;
}

// The shared texts of a thread, each held by one count of the table's own,
// made on the thread's first use of each; they go when the thread ends.
struct SharedTexts {
  TextObject* text[kSharedTexts] = {};
  ~SharedTexts() {
    for (TextObject* t : text)
      if (t != nullptr) release(t);
  }
};

Value shared_text(int slot, std::string_view bytes, Tag tag) {
  thread_local SharedTexts shared;
  TextObject*& text = shared.text[slot];
  if (text == nullptr) [[unlikely]] {
    text = new_text(bytes);
    retain(text);
  }
  return Value::object(tag, text);
}

}  // namespace

Value make_text(std::string_view bytes, Tag tag) {
  if (bytes.size() <= 2)
    if (const int slot = shared_slot(bytes); slot >= 0) return shared_text(slot, bytes, tag);
  return Value::object(tag, new_text(bytes));
}

Value TextBuilder::take(Tag tag) {
  if (size_ <= 2)
    if (const int slot = shared_slot(view()); slot >= 0) {
      Value shared = shared_text(slot, view(), tag);
      std::free(text_);
      text_ = nullptr;
      bytes_ = nullptr;
      size_ = capacity_ = 0;
      return shared;
    }
  if (text_ == nullptr) reallocate(0);
  // Give back what the text does not use, unless it is within what the
  // allocator rounds to anyway; shrinking a block never moves it.
  if (TextBlock::block_bytes(capacity_) - TextBlock::block_bytes(size_) >= 16) reallocate(size_);
  TextBlock::finish(text_, size_);
  TextObject* made = text_;
  text_ = nullptr;
  bytes_ = nullptr;
  size_ = capacity_ = 0;
  return Value::object(tag, made);
}

Value TextBuilder::take_counted(size_t chars, Tag tag) {
  Value made = take(tag);
  const TextObject& t = made.text_object();
  // A shared text of one character may have been looked at already: what
  // it knows is the same.
  if (t.spare == kUnknown && chars <= t.size()) {
    if (chars == t.size())
      t.spare = kAscii;
    else if (chars < kCountAside)
      t.spare = static_cast<uint32_t>(chars);
  }
  return made;
}

namespace {

void carry_characters(TextObject& t, uint32_t known, uint64_t word, size_t old, bool growing) noexcept;

// The block of the text `t`, of `usable` bytes, made room for `size` bytes
// of text (at most TextBlock::kMaxBytes): exactly, or with an eighth more
// when `growing`. Out of line, as is the growth of a text that was looked
// at: the usual append, a short piece on a temporary, then runs in few
// registers.
[[gnu::noinline]] TextObject* make_room(TextObject* t, size_t usable, size_t size, bool growing) {
  const size_t reserve = growing ? std::min(size / 8, TextBlock::kMaxBytes - size) : 0;
  const size_t bytes = TextBlock::block_bytes(size + reserve);
  if (bytes > kSmallBlock) return static_cast<TextObject*>(resize_block(t, bytes));
  // A small block grows into a new one, as resize_block says, here with
  // the size the caller already has.
  void* block = resize_block(nullptr, bytes);
  std::memcpy(block, t, usable);
  std::free(t);
  return static_cast<TextObject*>(block);
}

// Writes `tail` behind the `old` bytes of the text `t` (old + tail.size()
// within TextBlock::kMaxBytes), whose block may move; gives the text. What
// it knew of its characters is for the caller.
inline TextObject* write_tail(TextObject* t, size_t old, std::string_view tail, bool growing) {
  const size_t size = old + tail.size();
  // A short piece often fits in what the allocator rounded the block up to,
  // or in the reserve an earlier growth left.
  if (const size_t usable = malloc_usable_size(t); usable < TextBlock::block_bytes(size)) [[unlikely]]
    t = make_room(t, usable, size, growing);
  std::memcpy(TextBlock::bytes(t) + old, tail.data(), tail.size());
  TextBlock::finish(t, size);
  t->hash = 0;
  return t;
}

// The growth of a text that has been looked at, kept apart from the usual
// temporary's, which has nothing to carry. What the text knows of its
// characters is taken before its bytes change: the word of its offsets
// lies where the tail goes.
[[gnu::noinline]] TextObject* append_keeping_characters(TextObject* t, std::string_view tail, bool growing) {
  const uint32_t known = t->spare;
  const uint64_t word = TextBlock::side_or_none(*t);
  const size_t old = t->size();
  t = write_tail(t, old, tail, growing);
  carry_characters(*t, known, word, old, growing);
  return t;
}

}  // namespace

void append_to_unique_text(Value& text, std::string_view tail, bool growing) {
  auto* t = static_cast<TextObject*>(text.ptr_);
  const size_t old = t->size();
  if (tail.size() > TextBlock::kMaxBytes - old) throw std::bad_alloc();
  if (t->spare != kUnknown) {
    text.ptr_ = append_keeping_characters(t, tail, growing);
    return;
  }
  TextObject* const grown = write_tail(t, old, tail, growing);
  if (grown != t) text.ptr_ = grown;
}

Value one_char_text(std::string_view bytes) { return make_text(bytes); }

Value text_lines_list(std::string_view text) {
  size_t count = 0;
  for_each_line_unicode(text, [&count](std::string_view) { ++count; });
  ValueVector lines;
  lines.reserve(count);
  for_each_line_unicode(text, [&lines](std::string_view line) { lines.push_back(make_text(line)); });
  return make_list(std::move(lines));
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

// The byte offset of the character `back` characters before the end of s
// (at most its count): a walk back over the continuation bytes, never past
// the start.
inline size_t char_before_end(std::string_view s, size_t back) noexcept {
  size_t pos = s.size();
  for (; back > 0 && pos > 0; --back) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  }
  return pos;
}

bool all_ascii(std::string_view s) noexcept {
  unsigned char acc = 0;
  for (unsigned char c : s) acc |= c;
  return acc < 0x80;
}

size_t count_chars(std::string_view s) noexcept {
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); pos = next_char(s, pos)) ++count;
  return count;
}

// Notes what the text is: all ASCII, or its count of characters.
void index_text(const TextObject& t) {
  const std::string_view s = t.view();
  if (all_ascii(s)) {
    t.spare = kAscii;
    return;
  }
  const size_t count = count_chars(s);
  if (count < kCountAside) {
    t.spare = static_cast<uint32_t>(count);
    return;
  }
  // Only a text of 4 GiB or more has so many characters (kCountAside lies
  // far above kStride): its count goes aside, and it has no offsets.
  TextBlock::side(t) = reinterpret_cast<uint64_t>(TextIndex::make(count, 0));
  t.spare = kCountAside;
}

inline uint32_t characters_of(const TextObject& t) {
  if (t.spare == kUnknown) [[unlikely]]
    index_text(t);
  return t.spare;
}

// Records the offsets of characters kStride, 2 * kStride, ... of a text that
// is not all ASCII and has more than kStride characters, in its word: a
// text of 4 GiB or more records none (they would not fit 32 bits).
void record_offsets(const TextObject& t, size_t count) {
  const std::string_view s = t.view();
  const size_t wanted = s.size() <= UINT32_MAX ? (count - 1) / kStride : 0;
  if (wanted > 0 && wanted < kInlineStrides) {
    uint64_t word = 1;
    size_t pos = 0;
    for (size_t k = 0; k < wanted; ++k) {
      const size_t start = pos;
      for (size_t left = kStride; left > 0; --left) pos = next_char(s, pos);
      word |= uint64_t{pos - start - kStride} << (1 + 8 * k);
    }
    TextBlock::side(t) = word;
    return;
  }
  TextIndex* index = TextIndex::make(count, wanted);
  size_t pos = 0;
  for (size_t k = 0; k < wanted; ++k) {
    for (size_t left = kStride; left > 0; --left) pos = next_char(s, pos);
    index->offset()[k] = static_cast<uint32_t>(pos);
  }
  TextBlock::side(t) = reinterpret_cast<uint64_t>(index);
}

// The byte offset of character k * kStride (k >= 1) as a word of inline
// offsets gives it.
inline size_t inline_offset(uint64_t word, size_t k) noexcept {
  size_t pos = k * kStride;
  for (uint64_t extras = word >> 1; k > 0; --k, extras >>= 8) pos += extras & 0xFF;
  return pos;
}

// The offsets of a text that had `before` characters (more than kStride:
// it has offsets) and now has `count`, its new characters from byte `old`
// on: `word` with the offsets of the strides that start among the new
// characters added, found by a walk of those alone. A word that needs more
// room than it has moves to a side block, or into a larger one (with room
// for an eighth more when `growing`); 0 when there is none to be had: the
// offsets are then made again when next needed.
uint64_t extend_offsets(uint64_t word, std::string_view s, size_t old, size_t before, size_t count,
                        bool growing) noexcept {
  const size_t had = (before - 1) / kStride;
  const size_t wanted = (count - 1) / kStride;
  if (wanted == had) return word;
  const bool was_inline = (word & 1) != 0;
  TextIndex* index = was_inline ? nullptr : reinterpret_cast<TextIndex*>(word);
  if (was_inline ? wanted >= kInlineStrides : index->room() < wanted) {
    const size_t room = growing ? wanted + wanted / 8 : wanted;
    const size_t bytes = sizeof(TextIndex) + room * sizeof(uint32_t);
    // Plain malloc, not the memory reserve's road: what fails to be noted
    // here is only found again later.
    auto* more = static_cast<TextIndex*>(was_inline ? std::malloc(bytes) : std::realloc(index, bytes));
    if (more == nullptr) {
      TextIndex::free(word);
      return 0;
    }
    if (was_inline) {
      more->count = 0;
      more->offsets = had;
      for (size_t k = 1; k <= had; ++k) more->offset()[k - 1] = static_cast<uint32_t>(inline_offset(word, k));
    }
    index = more;
    word = reinterpret_cast<uint64_t>(more);
  }
  size_t at = index == nullptr ? inline_offset(word, had) : 0;  // inline: where the last stride starts
  size_t pos = old;
  size_t c = before;  // the character that starts at pos
  for (size_t k = had + 1; k <= wanted; ++k) {
    for (; c < k * kStride; ++c) pos = next_char(s, pos);
    if (index == nullptr) {
      word |= uint64_t{pos - at - kStride} << (1 + 8 * (k - 1));
      at = pos;
    } else {
      index->offset()[k - 1] = static_cast<uint32_t>(pos);
    }
  }
  if (index != nullptr) index->offsets = wanted;
  return word;
}

// What a text knows of its characters after it grew in place from `old`
// bytes, as it knew `known` (its spare word) and had the offsets `word`
// before: its count and all-ASCII mark follow its new bytes, and offsets it
// had are extended; each costs a walk of the new bytes, not of the text.
// (A text never looked at stays so, and has no offsets.)
void carry_characters(TextObject& t, uint32_t known, uint64_t word, size_t old, bool growing) noexcept {
  t.spare = kUnknown;
  const std::string_view s = t.view();
  // A text of 4 GiB or more is counted again when next asked: its count
  // lives aside, and it has no offsets.
  if (known == kCountAside || s.size() > UINT32_MAX) {
    TextIndex::free(word);
    return;
  }
  const std::string_view tail = s.substr(old);
  if (known == kAscii && all_ascii(tail)) {
    t.spare = kAscii;
    return;
  }
  // An all-ASCII text has no offsets: word is 0.
  const size_t before = known == kAscii ? old : known;
  const size_t count = before + count_chars(tail);
  if (count >= kCountAside) {
    TextIndex::free(word);
    return;
  }
  t.spare = static_cast<uint32_t>(count);
  if (word != 0) TextBlock::side(t) = extend_offsets(word, s, old, before, count, growing);
}

}  // namespace

size_t text_char_count(const TextObject& text) {
  const uint32_t known = characters_of(text);
  if (known == kAscii) return text.size();
  if (known == kCountAside) return reinterpret_cast<const TextIndex*>(TextBlock::side(text))->count;
  return known;
}

bool text_is_ascii(const TextObject& text) { return characters_of(text) == kAscii; }

size_t text_byte_offset(const TextObject& text, size_t i) {
  const size_t count = text_char_count(text);
  if (text.spare == kAscii) return i < count ? i : count;
  const std::string_view s = text.view();
  if (i >= count) return s.size();
  // A character near the end is found by a walk back from the end when
  // that is shorter: the last characters of a text, read as it grows, are
  // found without offsets and without a walk from the start.
  const size_t back = count - i;
  size_t pos = 0;
  size_t left = i;
  // Past the first stride the walk starts at the stride's recorded offset
  // (a text of 4 GiB or more has none: it is walked from the start).
  if (i >= kStride) {
    const uint64_t& word = TextBlock::side(text);
    if (back < (word == 0 ? kStride + 1 : i % kStride)) return char_before_end(s, back);
    if (word == 0) [[unlikely]]
      record_offsets(text, count);
    if ((word & 1) != 0) {
      pos = inline_offset(word, i / kStride);
      left = i % kStride;
    } else if (TextIndex* index = reinterpret_cast<TextIndex*>(word); index->offsets != 0) {
      pos = index->offset()[i / kStride - 1];
      left = i % kStride;
    }
  }
  if (back < left) return char_before_end(s, back);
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
