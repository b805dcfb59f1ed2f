// Dictionaries and sets: members in insertion order with a hash index over
// the hashable form of a key (HashKey). Keys without a HashKey (large
// integers in a dict, fractional floats in a dict, decimals, containers, ...)
// are not indexed and are found by a scan with the language's equality. A
// small dict has no index at all: its few keys are scanned by their HashKey,
// with the index's meaning (see dict.cpp).
//
// The index hashes with a seed drawn at random once per process and varied for
// every container, so no script can depend on (or provoke) hash order;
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

// Open-addressing index (linear probing, at most two thirds full) from a
// HashKey to a position in the owner's member list, in one block: a
// container without an index made has none, and costs the one pointer. It stores positions only, in slots as wide as the owner's
// positions need: one byte while the owner has fewer than 255 members, two
// while fewer than 65,535 (a dict of nine entries takes 16 bytes of slots,
// as much as CPython's), and from there eight, which keep the low 32 bits
// of each hash beside the position so that most slots a lookup passes are
// turned away without a look at the member. The owner's stored members
// supply the keys, so nothing is stored twice; a text caches its own hash,
// so a text key is hashed once in its life, and two texts with different
// hashes are told apart without a look at their bytes. Positions are
// 32-bit: an index holds fewer than 2^31 members (more throws
// std::bad_alloc). Its operations live in dict.cpp.
class HashIndex {
 public:
  HashIndex() noexcept = default;
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;
  ~HashIndex();
  size_t size() const noexcept { return block_ ? block_->used : 0; }
  // The bytes its block takes (0 without one).
  size_t bytes() const noexcept;

 private:
  friend struct HashIndexOps;
  struct Block {
    uint32_t used;
    uint8_t log2;   // 1 << log2 slots
    uint8_t width;  // bytes a slot: 1 or 2 (a position), 8 (hash bits and position)
    // the slots follow
  };
  Block* block_ = nullptr;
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
// The same for any key: none also when the key has no dict HashKey. Where
// it is none, the keys outside the index are those to compare the key with.
std::optional<bool> dict_has_hashed_key(const DictObject& dict, const Value& key);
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
