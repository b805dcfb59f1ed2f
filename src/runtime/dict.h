// Dictionaries and sets: members in insertion order, found through an index
// (dict_index.h) over the hashable forms of keys (dict_hash.h).
//
// Which key a dict lookup finds, for a key K (stored keys on the left of the
// language's equality, values_equal):
//  - K has a HashKey (空, booleans, integers and integral floats below 2^53,
//    texts): the stored key with the same HashKey, looked for in the index
//    only, so it does not find an equal decimal key;
//  - K is another number (NaN aside): the first stored key in insertion order
//    equal to K, among those with K's number form (the index holds them
//    under it) and the decimal keys;
//  - K is a decimal: the first equal stored key in insertion order, of all;
//  - K is a list, dict, set, table, instance, date-time or slice: the first
//    equal one in insertion order among the keys that have neither a
//    HashKey nor a number form (the index lists their positions), for only
//    those can equal it;
//  - anything else (NaN, functions, classes, modules, ...) equals nothing,
//    not even itself, and finds nothing.
// Storing a key looks it up so; a key found keeps its place and first form,
// and only its value is replaced. So every key is found in expected constant
// time but a decimal, compared with every key, and a key of the fourth case,
// compared with the keys of that case alone (often none, or a few).
//
// A dict of a few entries has no index at all: its few keys are scanned with
// the index's meaning (see dict.cpp).
//
// Removal: a dict's removed entry leaves a hole in its place (a key no
// script can hold), so removal costs no shift; the places of the entries
// after it stay. A dict closes up its holes when they are the majority, and
// gives back the room of its entries and index when most of it is unused;
// a set does the same with the empty slots it leaves. Nothing of this
// shows: the live entries keep their insertion order.
//
// Code outside the dict's files reads the live entries through entries()
// (or, walking by places, live_place() and at()) and may replace a stored
// value in place, but adds, removes or re-keys entries only through the
// functions below, which keep the index in step.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/container.h"
#include "runtime/dict_index.h"
#include "runtime/value.h"

namespace tovik {

struct DictEntry {
  Value key;
  Value value;
};

class DictObject final : public Container {
 public:
  DictObject() noexcept { spare = 0; }
  ~DictObject() override;

  // The number of live entries.
  size_t size() const noexcept { return count_ - holes_; }
  bool empty() const noexcept { return size() == 0; }

  // The live entries in insertion order: `for (DictEntry& e : d.entries())`.
  template <class Entry>
  class Iterator {
   public:
    Iterator(Entry* at, Entry* end) noexcept : at_(at), end_(end) { skip(); }
    Entry& operator*() const noexcept { return *at_; }
    Entry* operator->() const noexcept { return at_; }
    Iterator& operator++() noexcept {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const Iterator& o) const noexcept { return at_ == o.at_; }

   private:
    void skip() noexcept {
      while (at_ != end_ && is_hole(*at_)) ++at_;
    }
    Entry* at_;
    Entry* end_;
  };
  template <class Entry>
  struct Range {
    Entry* first;
    Entry* last;
    Iterator<Entry> begin() const noexcept { return {first, last}; }
    Iterator<Entry> end() const noexcept { return {last, last}; }
  };
  Range<DictEntry> entries() noexcept { return {data_, data_ + count_}; }
  Range<const DictEntry> entries() const noexcept { return {data_, data_ + count_}; }
  // Copies of the live entries in order.
  std::vector<DictEntry> copy_entries() const;

  // Places, for walks that keep where they are between steps in which the
  // dict cannot change (an equality walk, a writer with a stack of its
  // own): every entry has a place from 0 up to place_end(), rising in
  // insertion order, which holds it until an entry is added or removed.
  size_t place_end() const noexcept { return count_; }
  // The first place at or after `place` that holds a live entry, or place_end().
  size_t live_place(size_t place) const noexcept {
    while (place < count_ && is_hole(data_[place])) ++place;
    return place;
  }
  const DictEntry& at(size_t place) const noexcept { return data_[place]; }
  DictEntry& at(size_t place) noexcept { return data_[place]; }

  // A removed entry's key: a control signal of no kind, which no script
  // value ever is.
  static bool is_hole(const DictEntry& e) noexcept {
    return e.key.is(Tag::ControlSignal) && static_cast<int>(e.key.control_signal()) == 0;
  }

  HashIndex index;  // none yet (a small dict), or the keys with a HashKey or number form (see above)
  // The text object of the latest lookup or insert by a text key, and its
  // place, kept in the object's spare word (a script holding many small
  // dicts is spared 8 bytes in each): the next one by that same object
  // (d[k] = d.获取(k, 0) + 1) tries that entry before the index. A hint
  // only: the address is compared, never read through, and the entry is
  // checked each time, so nothing that changes the dict has to update it.
  mutable const TextObject* recent_text = nullptr;
  uint32_t recent_pos() const noexcept { return spare; }
  void drop_values() noexcept override;

 private:
  friend struct DictStore;  // dict.cpp
  DictEntry* data_ = nullptr;  // from malloc: entries move by their bytes, as Values do
  uint32_t count_ = 0;         // places taken: live entries and holes
  uint32_t capacity_ = 0;
  uint32_t holes_ = 0;
  uint32_t decimals_ = 0;  // live decimal keys
};

struct SetObject final : Container {
  std::vector<std::optional<Value>> slots;  // a removed member leaves an empty slot
  HashIndex index;                          // the live members that have a set HashKey
  size_t removed = 0;                       // number of empty slots
  size_t size() const { return slots.size() - removed; }
  void drop_values() noexcept override;
};

Value make_dict(size_t reserve = 0);
Value make_set(size_t reserve = 0);
// A new dict holding the pairs in order; a later pair with an equal key
// replaces the earlier value and keeps the earlier position and key.
Value dict_value_from_pairs(std::vector<DictEntry> pairs);
// A new dict with the entries of another, in its order.
Value copy_dict(const DictObject& dict);
// Adds every entry of `from` to `dict` in order, as insert_dict_entry does.
void update_dict(DictObject& dict, const DictObject& from);

void insert_dict_entry(DictObject& dict, Value key, Value value);
std::optional<Value> lookup_dict_key(const DictObject& dict, const Value& key);
// The stored value for a key, to read or replace in place; null when absent.
// The pointer is valid until the dict next changes shape.
Value* find_dict_slot(DictObject& dict, const Value& key);
const Value* find_dict_slot(const DictObject& dict, const Value& key);
// The same, looking first at `place`: a dict and its copy, or two dicts
// built alike, hold their keys at the same places, and a walk over one in
// order then reads the other in order too.
const Value* find_dict_slot_at(const DictObject& dict, const Value& key, size_t place);
// Whether the dict has a key equal to a text, when its index alone can tell:
// none when it has decimal keys (a decimal key may equal a text).
std::optional<bool> dict_has_text_key(const DictObject& dict, const Value& text);
// Whether some key of the dict equals `item` (the meaning of 在): any equal
// key, where a lookup finds the one its rule names, so a hashable item
// finds an equal decimal key here.
bool dict_has_equal_key(const DictObject& dict, const Value& item);
// Removes a key and gives its value; the other entries keep their order.
std::optional<Value> remove_dict_key(DictObject& dict, const Value& key);
// Empties the dict and gives back its room; the entries are released
// after it is empty, so a release that reaches the dict finds it so.
void clear_dict(DictObject& dict);

struct SetFind {
  bool found = false;
  size_t position = 0;
};
SetFind find_set_member(const SetObject& set, const Value& member);
// Hints for work over many members whose order is known ahead (a set made
// from a list): a lookup past the caches misses at the index's slot and
// again at the member it names. Asked a few members ahead, the first
// brings the member's home slot into the cache, and the second, asked
// later, the member that slot names. Neither changes anything.
void prefetch_set_slot(const SetObject& set, const Value& member) noexcept;
void prefetch_set_member(const SetObject& set, const Value& member) noexcept;
// Adds a member unless it is already there; true when it was added.
bool add_set_member(SetObject& set, Value member);
// Removes a member, leaving an empty slot; true when it was there. Removing
// may close up the empty slots (positions then change).
bool remove_set_member(SetObject& set, const Value& member);
void clear_set(SetObject& set);
// Copies of the live members in insertion order.
std::vector<Value> set_members(const SetObject& set);

// The message of the 键错误 for a key that a dict lacks.
std::string missing_key_message(const Value& key);

}  // namespace tovik
