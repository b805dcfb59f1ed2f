// Iteration and unpacking, shared by both executors and by every native that
// walks an iterable through Host::iterate.
//
// A list is walked in place: its length is read at every step, so elements
// appended during the loop are visited. A dict or set is walked over a
// snapshot of its keys or members taken when the iterator is made, and every
// step first checks that the container still has its original size; a
// change of size stops the loop with an error (a change that keeps the size
// goes unnoticed). A text is walked character by character from a byte
// position, and a file is its own iterator, giving its lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// An iterator over a text, list, dict, set or file; anything else is a 类型错误.
RunResult make_iterator(Value v);

// The next item, or none at the end. A failed step leaves the iterator where
// it was.
Result<std::optional<Value>> advance_iterator(const Value& iterator);

// How many items `iterator` (made by make_iterator, a counting walk of
// 范围, a constant run's cursor) has yet to give, where its kind tells that
// without walking it, and at most `at_most`: a list's items past the
// place, a counting walk's, a text's characters from its start, a dict's or
// set's snapshot; 0 where it cannot tell (a file, a text already begun).
// A hint for the room of what the walk builds, which a list growing or
// shrinking under the walk makes wrong, never a count to rely on.
size_t items_left_at_most(const Value& iterator, size_t at_most) noexcept;

// The most room a list built by a walk takes at once from items_left_at_most
// (16 MiB of slots): a longer walk's list grows from there by the usual
// steps, which past that size move no item, so that a comprehension over a
// range of billions fails for want of memory, if it does, where it would
// have without the hint, not before its first item.
inline constexpr size_t kRoomTakenAtOnce = size_t{1} << 20;

// Splits a value into exactly `targets` values for an unpacking assignment.
// With a starred target at position `star`, that position receives a new
// list of the items left over.
Result<std::vector<Value>> unpack_value(Value v, size_t targets, std::optional<size_t> star);

// The character starting at byte `pos` as a one-character text, advancing
// pos past it; none at the end of the text.
std::optional<Value> next_char_as_string(std::string_view text, size_t& pos);

}  // namespace tovik
