// Texts: how they are made, and how they are read by code point.
//
// Making. A text is one block (runtime/objects.h's TextObject): its header,
// its bytes and a NUL. Every text is made here, by make_text (a copy of
// bytes at hand) or by a TextBuilder, which writes the bytes straight into
// the block that becomes the text and hands it over without slack; a text
// that one handle alone holds may be appended to in place. So a text made
// in bulk (concatenation, repetition, slices, joins, the pieces of a split,
// the lines of a file, the fields of a CSV row) costs one allocation, and
// the empty text and those of one character up to U+00FF, made in bulk the
// most, cost none: both makers hand out one text of each per thread. A text
// that a name, an item or an attribute builds a piece at a time (s += x,
// where nothing else holds s) grows in place with a reserve.
//
// Reading. Scripts index and slice texts by character, while a text is
// stored as UTF-8; these functions answer "how many characters" and "where
// does character i start". The first question about a text makes one pass
// over it: an all-ASCII text is recorded as such (a character is then a
// byte and every answer is O(1)); any other text records its count, in its
// object's spare word (a text whose maker counted its characters as it
// wrote them, as the JSON writer does, is made knowing). A character among the last 64 is found by a walk
// back from the end. The first look for any other character past the 64th
// records the byte offset of every 64th character (in the word behind its
// bytes for up to 512 characters, else in one side block), so finding
// character i is a lookup and a walk of fewer than 64 characters. Texts
// are immutable, so what was found never goes stale. A text appended to in
// place keeps what it knew: its count and its all-ASCII mark follow the
// piece, and offsets it had are extended by those of the piece's
// characters, so reading a text as it grows costs what the piece and the
// read cost; a text never looked at is not looked at by growing either.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "runtime/value.h"

namespace tovik {

struct TextObject;

// ---- making ------------------------------------------------------------------

// A new text (or, under Tag::HtmlRaw, an HTML fragment) of these bytes.
Value make_text(std::string_view bytes, Tag tag = Tag::Text);

// A text whose bytes are written in place. Reserve the size when it is known
// (then the block is exactly the text's); otherwise the block grows as a
// std::string does, and take() gives back what the text does not use.
// Allocation failure throws std::bad_alloc, as operator new does (after the
// new handler had its chance). The bytes written must not point into the
// builder's own block.
class TextBuilder {
 public:
  TextBuilder() noexcept = default;
  explicit TextBuilder(size_t reserve) { this->reserve(reserve); }
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
  ~TextBuilder();

  // Room for `total` bytes in all, so that writing them allocates no more.
  void reserve(size_t total);
  // `n` more bytes, to be written at the place given.
  char* extend(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    char* at = bytes_ + size_;
    size_ += n;
    return at;
  }
  void append(std::string_view s) {
    if (!s.empty()) std::memcpy(extend(s.size()), s.data(), s.size());
  }
  void push_back(char c) { *extend(1) = c; }
  size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {bytes_, size_}; }
  // Forgets the bytes from `size` on (size <= size()).
  void truncate(size_t size) noexcept { size_ = size; }

  // The text built; the builder is empty afterwards.
  Value take(Tag tag = Tag::Text);
  // The same, for bytes the writer knows to hold `chars` characters (valid
  // UTF-8, as every text is): the text notes its count, or that it is all
  // ASCII, so its first 长度 or index does not walk it.
  Value take_counted(size_t chars, Tag tag = Tag::Text);

 private:
  void grow(size_t more);
  void reallocate(size_t capacity);

  TextObject* text_ = nullptr;
  char* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Appends `tail` to a text that `text` alone holds (its count is 1), in
// place. `text` may point to a new block afterwards; `tail` must not be the
// text's own bytes. A block too small for the result is resized by
// realloc: exactly when not `growing` (a temporary, the second `+` of
// a + b + c), so the text holds no slack; with an eighth more when
// `growing` (a text that a place builds a piece at a time, s += x), so
// that each piece costs amortised time even where realloc cannot extend
// the block where it stands and must copy it. What the text knew of its
// characters is carried over at the cost of a walk of `tail` (see above).
void append_to_unique_text(Value& text, std::string_view tail, bool growing);

// A text of one character (its bytes): make_text, which shares the texts of
// one character up to U+00FF, so walking an ASCII text allocates nothing.
Value one_char_text(std::string_view bytes);

// The lines of a text (support/text/text_layout.h's split_lines_unicode) as
// a list of new texts, the list made at its exact length with nothing held
// on the way: a file of many short lines is its lines and one slot each.
Value text_lines_list(std::string_view text);

// ---- reading by code point ---------------------------------------------------

size_t text_char_count(const TextObject& text);

// Byte offset of character i; i == text_char_count gives the byte length.
size_t text_byte_offset(const TextObject& text, size_t i);

// The bytes of character i (i < text_char_count).
std::string_view text_char_at(const TextObject& text, size_t i);

// Byte offset of the character after the one starting at byte_pos.
size_t text_next_char(const TextObject& text, size_t byte_pos);

// True when every character is one byte.
bool text_is_ascii(const TextObject& text);

}  // namespace tovik
