// Texts by code point. Scripts index and slice texts by character, while a
// text is stored as UTF-8; these functions answer "how many characters" and
// "where does character i start" from the cache fields of TextObject.
//
// The first question about a text makes one pass over it: an all-ASCII text
// is recorded as such (a character is then a byte and every answer is O(1));
// any other text gets the byte offset of every 64th character, so finding
// character i is a table lookup and a walk of fewer than 64 characters.
// Texts are immutable, so the cache never goes stale.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/value.h"

namespace tovik {

struct TextObject;

// A text of one character (its bytes). The 128 ASCII characters are made
// once per thread and shared, so walking an ASCII text allocates nothing.
Value one_char_text(std::string_view bytes);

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
