/*
 * Creates iterators for the built-in iterable values, steps them, and unpacks values for
 * assignment. make_iterator chooses by tag: texts and lists get a cursor on the source, dicts and
 * sets a snapshot of their keys, and a file serves as its own iterator. advance_iterator hands out
 * one item per call and an empty optional at the end. The place reached is kept in the iterator
 * object, except for constant-run cursors, which keep it in the value. Unpacking shares the key
 * and character helpers but makes no iterator.
 */
#include "runtime/iter.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "runtime/display.h"
#include "runtime/file_io.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Takes a dict or a set only: whatever is not a dict is read as a set.
size_t container_size(const Value& source) {
  return source.is(Tag::Dict) ? source.as_dict().size() : source.as_set().size();
}

Value key_iterator(Value source, std::vector<Value> keys) {
  auto* it = new KeyIteratorObject();
  // The size must be read before source is moved into the iterator below.
  it->expected_len = container_size(source);
  it->keys = std::move(keys);
  it->source = std::move(source);
  return Value::object(Tag::KeyIterator, it);
}

std::vector<Value> dict_keys(const DictObject& dict) {
  std::vector<Value> keys;
  keys.reserve(dict.size());
  for (const DictEntry& e : dict.entries()) keys.push_back(e.key);
  return keys;
}

Result<std::optional<Value>> advance_key_iterator(KeyIteratorObject& it) {
  // Checked before the end test, so a size change made during the last item is reported too. Only
  // the size is compared: swapping one key for another goes unnoticed, and the walk continues over
  // the snapshot.
  if (container_size(it.source) != it.expected_len) {
    return run_error_generic("遍历的过程中改了容器的大小（这次遍历没法继续了）",
                             "要边遍历边改，就先把元素取出来（或复制一份）再遍历");
  }
  if (it.index >= it.keys.size()) return std::optional<Value>();
  return std::optional<Value>(it.keys[it.index++]);
}

}  // namespace

// Hands out the next row, reusing two lists in turn to save allocations. A list is refilled only
// when this walk holds the sole reference, so a row the script has kept never changes. The caller
// must check index < count first, and each column must have an item at index.
Value RowWalk::take_row() {
  const auto only_here = [](const Value& row) { return row.is(Tag::List) && row.as_list().refcount == 1; };
  // The row before the last first: a name that held the last row still
  // holds it while the loop takes the next.
  size_t slot = 1 - last;
  // With last = 0, slot 1 is preferred; slot 0 is taken only if row 1 cannot be reused and row 0
  // can. If neither can, slot 1 gets a new list and other holders keep the old one.
  if (!only_here(rows[slot]) && only_here(rows[last])) slot = last;
  Value& row = rows[slot];
  last = slot;
  ValueVector* items;
  if (only_here(row)) {
    items = &row.as_list().items;
    items->clear();  // its old items go; its block stays
  } else {
    ValueVector fresh;
    fresh.reserve(columns.size() + (numbered ? 1 : 0));
    row = make_list(std::move(fresh));
    items = &row.as_list().items;
  }
  // The number goes in before the columns: with start 1, the row at index 0 begins with 1.
  if (numbered) items->push_back(Value::integer(start + static_cast<i128>(index)));
  for (const std::vector<Value>& column : columns) items->push_back(column[index]);
  ++index;
  // Returning a copy adds a reference, which keeps this list from being refilled until the caller
  // lets it go.
  return row;
}

namespace {

Result<std::optional<Value>> advance_list_iterator(ListIteratorObject& it) {
  // One object type serves texts, counts, row walks and lists. The order of the tests matters
  // because it.list is dereferenced without a check once the other three are ruled out.
  if (it.text.is_text()) {
    // For a text, index is a byte offset, not a character number: stepping over 中 moves it from 0
    // to 3.
    size_t pos = it.index;
    auto c = next_char_as_string(it.text.as_text(), pos);
    it.index = pos;
    return c;
  }
  if (it.counting) {
    if (it.remaining == 0) return std::optional<Value>();
    return std::optional<Value>(it.take_count());
  }
  if (it.rows) {
    if (it.rows->index >= it.rows->count) return std::optional<Value>();
    return std::optional<Value>(it.rows->take_row());
  }
  // The list is read live, so items appended during the loop are visited too, and a list that
  // shrinks to index or below ends it.
  const auto& items = it.list->items;
  if (it.index >= items.size()) return std::optional<Value>();
  return std::optional<Value>(items[it.index++]);
}

Result<std::optional<Value>> advance_file(FileObject& file) {
  // Checked on every step, so closing the file inside the loop makes the next step fail.
  TVK_CHECK(check_file_readable(file, "遍历"));
  std::optional<std::string> line = TVK_TRY(read_file_line(file));
  if (!line) return std::optional<Value>();
  return std::optional<Value>(Value::text(*line));
}

std::string unpack_count_message(const char* head, size_t wanted, size_t got) {
  return std::string(head) + std::to_string(wanted) + " 个值，实际有 " + std::to_string(got) + " 个";
}

}  // namespace

std::optional<Value> next_char_as_string(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  size_t len = utf8::sequence_length(static_cast<unsigned char>(text[pos]));
  // A lead byte may announce more bytes than remain; the cut keeps pos within the text. A
  // three-byte lead with two bytes left yields those two.
  if (len > text.size() - pos) len = text.size() - pos;
  Value c = one_char_text(text.substr(pos, len));
  pos += len;
  return c;
}

RunResult make_iterator(Value v) {
  switch (v.tag()) {
    case Tag::Text: {
      auto* it = new ListIteratorObject();
      it->text = std::move(v);
      return Value::object(Tag::ListIterator, it);
    }
    case Tag::List: {
      auto* it = new ListIteratorObject();
      // The iterator refers to the list itself, not to a copy of its items.
      it->list = Ref<ListObject>(&v.as_list());
      return Value::object(Tag::ListIterator, it);
    }
    case Tag::Dict: {
      // The keys are collected before v is moved; in the opposite order they would be read from a
      // moved-from value.
      std::vector<Value> keys = dict_keys(v.as_dict());
      return key_iterator(std::move(v), std::move(keys));
    }
    case Tag::Set: {
      std::vector<Value> members = set_members(v.as_set());
      return key_iterator(std::move(v), std::move(members));
    }
    // No new cursor is made, so a second loop over the same file goes on where the first one
    // stopped.
    case Tag::File: return v;
    default:
      return run_error(ErrorKind::TypeError,
                       "「" + value_to_display_string(v) + "」不能遍历，遍历需要列表、文本、集合、字典或文件");
  }
}

Result<std::optional<Value>> advance_iterator(const Value& iterator) {
  switch (iterator.tag()) {
    // Never a constant run's cursor (Value::constant_run_cursor), which
    // owns no object: the loop heads take those.
    case Tag::ListIterator: return advance_list_iterator(iterator.as_list_iterator());
    case Tag::KeyIterator: return advance_key_iterator(iterator.as_key_iterator());
    case Tag::File: return advance_file(iterator.as_file());
    case Tag::List: {
      // A stack of items to hand out from the end: the last element is next.
      auto& items = iterator.as_list().items;
      if (items.empty()) return std::optional<Value>();
      Value top = std::move(items.back());
      items.pop_back();
      return std::optional<Value>(std::move(top));
    }
    default: return run_error(ErrorKind::TypeError, "迭代器错误");
  }
}

// Gives a size estimate without advancing the iterator. Zero does not prove the end: files and
// other tags not handled here also give 0.
size_t items_left_at_most(const Value& iterator, size_t at_most) noexcept {
  uint64_t left = 0;
  if (iterator.is_constant_run_cursor()) {
    Value cursor = iterator;  // walks a copy: the cursor's place is in the value
    while (left < at_most && cursor.take_constant_run_item() != nullptr) ++left;
    return static_cast<size_t>(left);
  }
  switch (iterator.tag()) {
    case Tag::ListIterator: {
      const ListIteratorObject& it = iterator.as_list_iterator();
      if (it.text.is_text()) {
        // The character count covers the whole text, so it is right only before the first step; a
        // text already begun reports 0.
        if (it.index == 0) left = text_char_count(it.text.text_object());
      } else if (it.counting) {
        left = it.remaining;
      } else if (it.rows) {
        left = it.rows->count - it.rows->index;
      } else if (it.list && it.index < it.list->items.size()) {
        left = it.list->items.size() - it.index;
      }
      break;
    }
    case Tag::KeyIterator: {
      const KeyIteratorObject& it = iterator.as_key_iterator();
      if (it.index < it.keys.size()) left = it.keys.size() - it.index;
      break;
    }
    case Tag::List: left = iterator.as_list().items.size(); break;  // a stack handed out from its end
    default: break;
  }
  // The minimum is taken in 64 bits before narrowing, so a large count cannot be truncated into a
  // small one.
  return static_cast<size_t>(std::min<uint64_t>(left, at_most));
}

// Returns exactly `targets` values in target order, or an error. With a star, the value at that
// position is a new list of whatever the other targets leave over.
Result<std::vector<Value>> unpack_value(Value v, size_t targets, std::optional<size_t> star) {
  std::vector<Value> items;
  switch (v.tag()) {
    case Tag::Text: {
      std::string_view text = v.as_text();
      items.reserve(text_char_count(v.text_object()));
      size_t pos = 0;
      while (auto c = next_char_as_string(text, pos)) items.push_back(std::move(*c));
      break;
    }
    // Works on a copy, so the moves below leave the source list as it was.
    case Tag::List: items = v.as_list().items.to_vector(); break;
    case Tag::Dict: items = dict_keys(v.as_dict()); break;
    case Tag::Set: items = set_members(v.as_set()); break;
    default:
      return run_error_with_hint(ErrorKind::TypeError, "解包赋值需要列表，得到了「" + value_type_name(v) + "」",
                                 "列表、文本、集合都能解包（字典解出来的是键）");
  }
  const size_t n = items.size();
  if (!star) {
    if (n != targets) {
      return run_error_with_hint(ErrorKind::ValueError, unpack_count_message("解包需要 ", targets, n),
                                 "想「收剩下的」可以写「*余」，例如 令 甲, *余 = 列表");
    }
    return items;
  }
  // The starred target is one of the targets; a position outside them (which
  // no compiled code makes) is taken as the last.
  if (targets == 0) return run_error(ErrorKind::ValueError, unpack_count_message("解包需要 ", targets, n));
  // targets is at least 1 here, so the subtraction cannot wrap; the check on n below protects n -
  // fixed in the same way.
  const size_t fixed = targets - 1;
  const size_t k = std::min(*star, fixed);
  if (n < fixed) return run_error(ErrorKind::ValueError, unpack_count_message("解包至少需要 ", fixed, n));
  // With 3 targets, star 1 and 5 items: fixed = 2, k = 1, rest = 3. The result is item 0, a list
  // of items 1 to 3, then item 4. With only 2 items rest is 0 and the starred target gets an empty
  // list.
  const size_t rest = n - fixed;
  std::vector<Value> result;
  result.reserve(targets);
  for (size_t i = 0; i < k; ++i) result.push_back(std::move(items[i]));
  result.push_back(make_list(std::vector<Value>(std::make_move_iterator(items.begin() + k),
                                                std::make_move_iterator(items.begin() + k + rest))));
  for (size_t i = k + rest; i < n; ++i) result.push_back(std::move(items[i]));
  return result;
}

}  // namespace tovik
