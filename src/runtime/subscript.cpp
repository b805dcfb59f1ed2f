/*
 * Resolves script indices and slice bounds to positions, then reads or writes the elements there.
 * A slice passes through two stages: build_slice checks the types and stores the bounds
 * unresolved, and clamp_slice fits them to a length once the target is known. The resulting
 * SliceRange drives slice_text, slice_list and assign_slice, which rely on it having been clamped
 * against that same target. Plain indices go through resolve_index instead, and unlike slice
 * bounds they fail when out of range.
 */
#include "runtime/subscript.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "runtime/dict.h"
#include "runtime/objects.h"
#include "runtime/text.h"

namespace tovik {

namespace {

// A script index against a length: negative counts from the end. Compared in
// 128 bits, so no index is too large to reject.
std::optional<size_t> resolve_index(i128 i, size_t n) {
  const i128 len = static_cast<i128>(n);
  if (i < 0) i += len;  // i >= -2^127 and len < 2^64: no overflow
  // With n = 5, index -2 becomes 3, while -6 becomes -1 and is rejected, as is 5. An empty
  // sequence rejects every index.
  if (i < 0 || i >= len) return std::nullopt;
  return static_cast<size_t>(i);
}

// Negative bounds need only the lower limit, since adding n leaves them at most n - 1; the others
// need only the upper. With n = 5 and a negative step (limits -1 and 4), 9 becomes 4 and -9
// becomes -4, then -1. An absent bound is returned as it is, without the shift by n.
i128 clamp_bound(std::optional<i128> given, i128 n, i128 lower, i128 upper, i128 absent) {
  if (!given) return absent;
  if (*given < 0) return std::max(*given + n, lower);
  return std::min(*given, upper);
}

// Calls f(position) for each position of a clamped slice, in order. Adding a
// step that would overflow means the next position lies far past the stop.
template <class F>
void for_each_position(i128 start, i128 stop, i128 step, F&& f) {
  i128 pos = start;
  // The step must not be 0: it would take the second branch and, with start above stop, never
  // advance.
  if (step > 0) {
    while (pos < stop) {
      f(static_cast<size_t>(pos));
      if (__builtin_add_overflow(pos, step, &pos)) break;
    }
  } else {
    while (pos > stop) {
      f(static_cast<size_t>(pos));
      if (__builtin_add_overflow(pos, step, &pos)) break;
    }
  }
}

std::string type_message(const Value& v, const char* tail) { return "「" + value_type_name(v) + "」" + tail; }

Value slice_text(const Value& target, const SliceRange& r) {
  const TextObject& t = target.text_object();
  const std::string_view s = t.view();
  if (r.step == 1) {
    // Besides giving the empty text, this keeps end - begin below from wrapping around when stop
    // lies before start.
    if (r.stop <= r.start) return Value::text("");
    const size_t begin = text_byte_offset(t, static_cast<size_t>(r.start));
    const size_t end = text_byte_offset(t, static_cast<size_t>(r.stop));
    if (begin == 0 && end == s.size()) return target;  // texts are immutable: share the whole
    return Value::text(s.substr(begin, end - begin));
  }
  const std::vector<size_t> positions = slice_positions(r.start, r.stop, r.step);
  // In an ASCII text a character's position is also its byte offset, so the bytes can be picked
  // directly.
  if (text_is_ascii(t)) {
    TextBuilder out(positions.size());
    char* at = out.extend(positions.size());
    for (size_t p : positions) *at++ = s[p];
    return out.take();
  }
  // Visit the positions in ascending order with one cursor, walking short
  // gaps and looking long ones up, then write the characters in slice order.
  std::vector<std::string_view> chars(positions.size());
  // The cursor pairs a character index with its byte offset; both must move together, or later
  // characters would be cut at the wrong bytes.
  size_t cursor_char = 0, cursor_byte = 0;
  auto visit = [&](size_t k) {
    const size_t p = positions[k];
    if (p - cursor_char >= 64) {
      cursor_byte = text_byte_offset(t, p);
      cursor_char = p;
    }
    for (; cursor_char < p; ++cursor_char) cursor_byte = text_next_char(t, cursor_byte);
    chars[k] = s.substr(cursor_byte, text_next_char(t, cursor_byte) - cursor_byte);
  };
  if (r.step > 0) {
    for (size_t k = 0; k < positions.size(); ++k) visit(k);
  } else {
    // A negative step lists positions in descending order, so going through k backwards visits
    // them ascending. For positions 4, 2, 0 the visits are k = 2, 1, 0, yet chars[k] still ends up
    // in slice order.
    for (size_t k = positions.size(); k-- > 0;) visit(k);
  }
  size_t bytes = 0;
  for (auto c : chars) bytes += c.size();
  TextBuilder out(bytes);
  for (auto c : chars) out.append(c);
  return out.take();
}

Value slice_list(const ListObject& list, const SliceRange& r) {
  ValueVector items;
  items.reserve(slice_length(r));
  for_each_position(r.start, r.stop, r.step, [&](size_t p) { items.push_back(list.items[p]); });
  return make_list(std::move(items));
}

Status assign_slice(ListObject& list, const SliceBounds& bounds, const Value& value) {
  if (!value.is_list()) {
    return run_error(ErrorKind::TypeError, "切片赋值的值要是序列，得到了「" + value_type_name(value) + "」");
  }
  // Copy the new elements out first: the value may be the target list itself.
  ValueVector fresh = value.as_list().items;
  // Clamping comes before any write, so a step of 0 fails with the list unchanged.
  SliceRange r = TVK_TRY(clamp_slice(bounds, list.items.size()));
  auto& items = list.items;
  if (r.step == 1) {
    const size_t begin = static_cast<size_t>(r.start);
    // A stop before the start counts as an empty range at the start: on five items, [3:1] gives
    // begin = end = 3, and the new elements are inserted there.
    const size_t end = std::max(begin, static_cast<size_t>(r.stop));
    // Overwrite what overlaps, then erase or insert the difference.
    const size_t common = std::min(end - begin, fresh.size());
    // Assigning one value to [1:4] of a five-item list overwrites item 1 and erases items 2 and 3,
    // leaving three items. Assigning four values overwrites items 1 to 3 and inserts the fourth
    // before the old item 4. Equal lengths reach the insert with an empty range.
    std::move(fresh.begin(), fresh.begin() + common, items.begin() + begin);
    if (fresh.size() < end - begin) {
      items.erase(items.begin() + begin + common, items.begin() + end);
    } else {
      items.insert(items.begin() + end, std::make_move_iterator(fresh.begin() + common),
                   std::make_move_iterator(fresh.end()));
    }
    return {};
  }
  const std::vector<size_t> positions = slice_positions(r.start, r.stop, r.step);
  // With a step other than 1 the list cannot change size, so the counts must match exactly.
  // Checking first means a refusal leaves every item as it was.
  if (positions.size() != fresh.size()) {
    return run_error(ErrorKind::ValueError, "切片赋值长度不匹配：目标有 " + std::to_string(positions.size()) +
                                                " 个位置，却给了 " + std::to_string(fresh.size()) + " 个值");
  }
  for (size_t k = 0; k < positions.size(); ++k) items[positions[k]] = std::move(fresh[k]);
  return {};
}

}  // namespace

// Bounds passed as null stay unset here, because their defaults depend on the sign of the step and
// on a length not yet known; clamp_slice fills them in.
RunResult build_slice(const Value* start, const Value* stop, const Value* step) {
  SliceBounds bounds;
  if (step) {
    if (!step->is_int()) return run_error(ErrorKind::TypeError, "需要整数");
    if (step->as_int() == 0) return run_error(ErrorKind::ValueError, "切片的步长不能为 0");
    bounds.step = step->as_int();
  }
  if (stop) {
    if (!stop->is_int()) return run_error(ErrorKind::TypeError, "需要整数");
    bounds.stop = stop->as_int();
  }
  if (start) {
    if (!start->is_int()) return run_error(ErrorKind::TypeError, "需要整数");
    bounds.start = start->as_int();
  }
  return make_slice(bounds);
}

Result<SliceRange> clamp_slice(const SliceBounds& bounds, size_t n) {
  const i128 step = bounds.step.value_or(1);
  if (step == 0) return run_error(ErrorKind::ValueError, "切片的步长不能为 0");
  const i128 len = static_cast<i128>(n);
  // Walking backwards, the stop must be able to sit at -1, one before the first item, or item 0
  // could never be selected; the start can be at most the last item.
  const i128 lower = step > 0 ? 0 : -1;
  const i128 upper = step > 0 ? len : len - 1;
  SliceRange r;
  r.step = step;
  // For n = 5, step -1 and no bounds, start is 4 and stop is -1, selecting 4, 3, 2, 1, 0. A stop
  // of -1 written in the script means the last item instead: it becomes 4, and the slice is empty.
  r.start = clamp_bound(bounds.start, len, lower, upper, step > 0 ? lower : upper);
  r.stop = clamp_bound(bounds.stop, len, lower, upper, step > 0 ? upper : lower);
  return r;
}

size_t slice_length(const SliceRange& r) {
  // The distances are at most n + 1; the step's magnitude is taken unsigned,
  // since -(-2^127) does not fit in a signed 128-bit integer.
  if (r.step > 0) {
    if (r.stop <= r.start) return 0;
    // Division rounded up: from 0 to 5 by 2 gives (5 - 0 - 1) / 2 + 1 = 3, for positions 0, 2, 4.
    // The check above keeps a negative distance from turning into a huge unsigned one.
    return static_cast<size_t>(static_cast<u128>(r.stop - r.start - 1) / static_cast<u128>(r.step) + 1);
  }
  if (r.start <= r.stop) return 0;
  return static_cast<size_t>(static_cast<u128>(r.start - r.stop - 1) / (-static_cast<u128>(r.step)) + 1);
}

std::vector<size_t> slice_positions(i128 start, i128 stop, i128 step) {
  std::vector<size_t> positions;
  positions.reserve(slice_length({start, stop, step}));
  for_each_position(start, stop, step, [&](size_t p) { positions.push_back(p); });
  return positions;
}

RunResult get_subscript(Value target, Value index) {
  // Slices are handled before the switch, so a slice used on a dict is a type error and is never
  // looked up as a key.
  if (index.is(Tag::Slice)) {
    if (!target.is_text() && !target.is_list())
      return run_error(ErrorKind::TypeError, type_message(target, "不能切片，切片需要列表或文本"));
    const SliceBounds& bounds = index.as_slice().bounds;
    if (target.is_text()) {
      // The length is counted in characters, not bytes, matching the positions slice_text expects.
      SliceRange r = TVK_TRY(clamp_slice(bounds, text_char_count(target.text_object())));
      return slice_text(target, r);
    }
    const ListObject& list = target.as_list();
    SliceRange r = TVK_TRY(clamp_slice(bounds, list.items.size()));
    return slice_list(list, r);
  }
  switch (target.tag()) {
    case Tag::List: {
      // A non-integer index leaves the switch and ends in the type error at the bottom, the same
      // one given for targets that take no subscript.
      if (!index.is_int()) break;
      const auto& items = target.as_list().items;
      auto i = resolve_index(index.as_int(), items.size());
      if (!i) return run_error(ErrorKind::IndexError, "列表下标越界");
      return items[*i];
    }
    case Tag::Text: {
      if (!index.is_int()) break;
      const TextObject& t = target.text_object();
      auto i = resolve_index(index.as_int(), text_char_count(t));
      if (!i) return run_error(ErrorKind::IndexError, "文本下标越界");
      return one_char_text(text_char_at(t, *i));
    }
    case Tag::Dict: {
      if (auto found = lookup_dict_key(target.as_dict(), index)) return std::move(*found);
      return run_error(ErrorKind::KeyError, missing_key_message(index));
    }
    default: break;
  }
  return run_error(ErrorKind::TypeError, type_message(target, "不能取下标"));
}

// The pointer leads into the container's own storage, so use it before anything can add or remove
// entries. Indices resolve as in set_subscript, so -1 gives the last item's slot.
Value* item_place(Value& target, const Value& index) {
  if (target.is_list() && index.is_int()) {
    auto& items = target.as_list().items;
    const auto i = resolve_index(index.as_int(), items.size());
    return i ? &items[*i] : nullptr;
  }
  if (target.is(Tag::Dict) && !index.is(Tag::Slice)) return find_dict_slot(target.as_dict(), index);
  return nullptr;
}

Status set_subscript(Value target, Value index, Value value) {
  if (index.is(Tag::Slice)) {
    if (!target.is_list()) return run_error(ErrorKind::TypeError, type_message(target, "不能按下标赋值"));
    return assign_slice(target.as_list(), index.as_slice().bounds, value);
  }
  switch (target.tag()) {
    case Tag::List: {
      if (!index.is_int()) break;
      auto& items = target.as_list().items;
      auto i = resolve_index(index.as_int(), items.size());
      if (!i) return run_error(ErrorKind::IndexError, "列表下标越界");
      items[*i] = std::move(value);
      return {};
    }
    // Unlike a list index, a key is not required to exist beforehand, so no KeyError is raised
    // here. Texts have no case in this switch and end in the type error.
    case Tag::Dict: insert_dict_entry(target.as_dict(), std::move(index), std::move(value)); return {};
    default: break;
  }
  return run_error(ErrorKind::TypeError, type_message(target, "不能按下标赋值"));
}

}  // namespace tovik
