// Dictionaries and sets: members in insertion order with a hash index over
// the hashable form of a key (HashKey). Keys without a HashKey (large
// integers in a dict, fractional floats in a dict, decimals, containers, ...)
// are not indexed and are found by a scan with the language's equality. A
// small dict has no index at all: its few keys are scanned by their HashKey,
// with the index's meaning (see dict.cpp).
//
// The index hashes with a seed drawn at random once per thread and varied for
// every new container, so no script can depend on (or provoke) hash order;
// nothing the language shows depends on it, since members keep their
// insertion order in `entries` / `slots`.
//
// Code outside dict.cpp may read `entries` and `slots` freely and may replace
// a stored value in place, but must add, remove or re-key members only through
// the functions below, which keep the index in step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/container.h"
#include "runtime/value.h"

namespace tovik {

// The hashable form of a key or member. A text key points at the text of the
// value it was made from, so a HashKey must not outlive that value.
struct HashKey {
  enum class Kind : uint8_t { Null, Int, Text, Float };
  Kind kind = Kind::Null;
  i128 integer = 0;
  const TextObject* text = nullptr;
  uint64_t float_bits = 0;
};

// Dict keys: 空, booleans, integers and integral floats below 2^53 in
// magnitude (as Int), texts. Set members: the same, plus integers of any size
// and every other non-NaN float (as Float bits).
std::optional<HashKey> dict_hash_key(const Value& key);
std::optional<HashKey> set_hash_key(const Value& member);

// Open-addressing index (linear probing, at most half full) from a HashKey to
// a position in the owner's member list. It stores positions and the low 32
// bits of each hash only (8 bytes a slot): the owner's stored members supply
// the keys, so nothing is stored twice, and the stored hash bits place a slot
// again when the table grows and turn away most non-matching slots without a
// look at the member. A text caches its own hash, so a text key is hashed
// once in its life. Positions are 32-bit: an index holds fewer than 2^31
// members (more throws std::bad_alloc). Its operations live in dict.cpp.
class HashIndex {
 public:
  HashIndex() noexcept;
  size_t size() const noexcept { return used_; }

 private:
  friend struct HashIndexOps;
  struct Slot {
    uint32_t hash;  // low bits of the full hash
    uint32_t pos;   // kEmpty when free
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<Slot> slots_;  // empty, or a power of two long
  size_t used_ = 0;
  uint64_t seed_;
};

struct DictEntry {
  Value key;
  Value value;
};

struct DictObject final : Container {
  DictObject() noexcept { spare = 0; }
  std::vector<DictEntry> entries;  // every entry is live
  HashIndex index;                 // none yet (a small dict), or exactly the entries whose key has a dict HashKey
  // The text object of the latest lookup or insert by a text key, and its
  // position, kept in the object's spare word (a script holding many small
  // dicts is spared 8 bytes in each): the next one by that same object
  // (d[k] = d.获取(k, 0) + 1) tries that entry before the index. A hint
  // only: the address is compared, never read through, and the entry is
  // checked each time, so nothing that changes the dict has to update it.
  mutable const TextObject* recent_text = nullptr;
  uint32_t recent_pos() const noexcept { return spare; }
  size_t size() const { return entries.size(); }
  void drop_values() noexcept override;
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

void insert_dict_entry(DictObject& dict, Value key, Value value);
std::optional<Value> lookup_dict_key(const DictObject& dict, const Value& key);
// The position in `entries` of the entry lookup_dict_key would find.
std::optional<size_t> find_dict_position(const DictObject& dict, const Value& key);
// The stored value for a key, to read or replace in place; null when absent.
// The pointer is valid until the dict next changes shape.
Value* find_dict_slot(DictObject& dict, const Value& key);
// Whether the dict has a key equal to a text, when its index alone can tell:
// none when some keys are outside the index (a decimal key may equal a text).
std::optional<bool> dict_has_text_key(const DictObject& dict, const Value& text);
// Removes a key and gives its value; later entries move up one place.
std::optional<Value> remove_dict_key(DictObject& dict, const Value& key);
void clear_dict(DictObject& dict);

struct SetFind {
  bool found = false;
  size_t position = 0;
};
SetFind find_set_member(const SetObject& set, const Value& member);
// Adds a member unless it is already there; true when it was added. Adding
// may close up the empty slots left by removals (positions then change).
bool add_set_member(SetObject& set, Value member);
// Removes a member, leaving an empty slot; true when it was there.
bool remove_set_member(SetObject& set, const Value& member);
void clear_set(SetObject& set);
// Copies of the live members in insertion order.
std::vector<Value> set_members(const SetObject& set);

// The message of the 键错误 for a key that a dict lacks.
std::string missing_key_message(const Value& key);

}  // namespace tovik
