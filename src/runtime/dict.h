// Dictionaries and sets: members in insertion order with a hash index over
// the hashable form of a key (HashKey). Keys without a HashKey (large
// integers in a dict, fractional floats in a dict, decimals, containers, ...)
// are not indexed and are found by a scan with the language's equality.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.h"
#include "runtime/value.h"

namespace tovik {

// The hashable form of a key or member. Text keys refer to the text of the
// value they were made from, so a HashKey must not outlive that value.
struct HashKey {
  enum class Kind : uint8_t { Null, Int, Text, Float };
  Kind kind = Kind::Null;
  i128 integer = 0;
  std::string_view text;
  uint64_t float_bits = 0;
  bool operator==(const HashKey&) const = default;
};

std::optional<HashKey> dict_hash_key(const Value& key);
std::optional<HashKey> set_hash_key(const Value& member);

// Open-addressing index from a HashKey to a position in the owner's member
// list. The index stores positions only; the owner's stored members supply
// the keys, so nothing is stored twice.
class HashIndex {
 public:
  HashIndex();
  void clear();
  void reserve(size_t n);
  // Position recorded for the key, or none. key_at(pos) gives the key of the
  // member stored at pos.
  template <class KeyAt>
  std::optional<size_t> find(const HashKey& key, KeyAt key_at) const;
  template <class KeyAt>
  void insert(const HashKey& key, size_t pos, KeyAt key_at);
  size_t size() const { return used_; }

 private:
  friend struct HashIndexAccess;
  uint64_t hash(const HashKey& key) const;
  void grow();
  std::vector<int64_t> slots_;  // -1 empty, else a position
  std::vector<uint64_t> hashes_;
  size_t used_ = 0;
  uint64_t seed_;
};

struct DictEntry {
  Value key;
  Value value;
};

struct DictObject final : Object {
  std::vector<DictEntry> entries;  // every entry is live
  HashIndex index;                 // exactly the entries whose key has a dict HashKey
  size_t size() const { return entries.size(); }
};

struct SetObject final : Object {
  std::vector<std::optional<Value>> slots;  // a removed member leaves an empty slot
  HashIndex index;
  size_t removed = 0;
  size_t size() const { return slots.size() - removed; }
};

Value make_dict(size_t reserve = 0);
Value make_set(size_t reserve = 0);
Value dict_value_from_pairs(std::vector<DictEntry> pairs);

void insert_dict_entry(DictObject& dict, Value key, Value value);
std::optional<Value> lookup_dict_key(const DictObject& dict, const Value& key);
// The stored value for a key, to read or replace in place; null when absent.
Value* find_dict_slot(DictObject& dict, const Value& key);
// Removes a key and gives its value; later entries move up one place.
std::optional<Value> remove_dict_key(DictObject& dict, const Value& key);
void clear_dict(DictObject& dict);

struct SetFind {
  bool found = false;
  size_t position = 0;
};
SetFind find_set_member(const SetObject& set, const Value& member);
// Adds a member unless it is already there; true when it was added.
bool add_set_member(SetObject& set, Value member);
// Removes a member, leaving an empty slot; true when it was there.
bool remove_set_member(SetObject& set, const Value& member);
void clear_set(SetObject& set);
// Copies of the live members in insertion order.
std::vector<Value> set_members(const SetObject& set);

std::string missing_key_message(const Value& key);

}  // namespace tovik
