// The set operations: members in slots in insertion order, found through
// the index (dict_index_ops.h) by their set HashKey (dict_hash.h), or by a
// scan of the slots with the language's equality for members without one
// (NaN, instances, ...). A removed member leaves an empty slot, so removal
// costs no shift; the slots close up when the empty ones are the majority.
#include <algorithm>

#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/dict_hash.h"
#include "runtime/dict_index_ops.h"
#include "runtime/objects.h"

namespace tovik {

namespace {

// The set's slots as the index sees them.
struct SetMembers {
  const std::vector<std::optional<Value>>& slots;
  size_t count() const { return slots.size(); }
  const TextObject* text_at(size_t pos) const {
    const std::optional<Value>& member = slots[pos];
    return member && member->is_text() ? &member->text_object() : nullptr;
  }
  std::optional<HashKey> key_at(size_t pos) const {
    const std::optional<Value>& member = slots[pos];
    if (!member) return std::nullopt;
    return set_hash_key(*member);
  }
};

// Whether an indexed member equals a member whose set HashKey is k. A text
// the index holds has its hash made, so one with another hash is turned
// away without a look at its bytes; a small integer is compared as it
// stands.
inline bool member_matches(const Value& stored, const HashKey& k) {
  if (k.kind == HashKey::Kind::Text) {
    if (!stored.is_text()) return false;
    const TextObject& t = stored.text_object();
    return &t == k.text || (t.hash == k.text->hash && hashing::same_text(t, *k.text));
  }
  if (k.kind == HashKey::Kind::Int && stored.is_small_int()) return stored.as_small_int() == k.integer;
  return !stored.is_text() && hashing::same_key(*set_hash_key(stored), k);
}

std::optional<size_t> find_in_set(const SetObject& s, uint64_t h, const HashKey& k) {
  const size_t pos = HashIndexOps::find(s.index, h, [&](size_t p) { return member_matches(*s.slots[p], k); });
  if (pos == HashIndexOps::kNone) return std::nullopt;
  return pos;
}

// Closes up the empty slots once they are the majority, so that a set that
// keeps gaining and losing members neither grows without bound nor walks
// past its empty slots; the room of the slots and the index comes back
// when most of it is unused. Costs time in proportion to the slots, after
// as many removals again. Never fails.
void tidy_after_removal(SetObject& set) noexcept {
  if (set.removed < 16 || set.removed * 2 < set.slots.size()) {
    HashIndexOps::shrink_if_sparse(set.index, SetMembers{set.slots});
    return;
  }
  const size_t places = set.slots.size();
  KeptPlaces kept;
  const bool keeping = HashIndexOps::renumbers_kept(set.index, set.size()) && kept.make(places);
  size_t to = 0;
  for (size_t from = 0; from < places; ++from) {
    if (!set.slots[from]) continue;
    if (keeping) kept.keep_run(from, 1);
    if (from != to) set.slots[to] = std::move(set.slots[from]);
    ++to;
  }
  set.slots.erase(set.slots.begin() + static_cast<std::ptrdiff_t>(to), set.slots.end());
  set.removed = 0;
  if (keeping) kept.count_up(places);
  if (HashIndexOps::made(set.index)) HashIndexOps::renumber(set.index, SetMembers{set.slots}, keeping ? &kept : nullptr);
  if (set.slots.capacity() >= 64 && set.slots.size() * 4 <= set.slots.capacity()) {
    try {
      std::vector<std::optional<Value>> fitted;
      fitted.reserve(set.slots.size() * 2);
      for (auto& s : set.slots) fitted.push_back(std::move(s));
      set.slots.swap(fitted);
    } catch (const std::bad_alloc&) {
      // keeps the room it has
    }
  }
}

}  // namespace

Value make_set(size_t reserve) {
  auto* s = new SetObject();
  Value v = Value::object(Tag::Set, s);
  if (reserve) {
    s->slots.reserve(reserve);
    HashIndexOps::reserve(s->index, reserve, reserve, SetMembers{s->slots});
  }
  return v;
}

void SetObject::drop_values() noexcept {
  std::vector<std::optional<Value>>().swap(slots);
  HashIndexOps::clear(index);
  removed = 0;
}

SetFind find_set_member(const SetObject& set, const Value& member) {
  if (auto hk = set_hash_key(member)) {
    if (!HashIndexOps::made(set.index)) return {false, set.slots.size()};
    if (auto pos = find_in_set(set, HashIndexOps::hash(set.index, *hk), *hk)) return {true, *pos};
    return {false, set.slots.size()};
  }
  for (size_t i = 0; i < set.slots.size(); ++i)
    if (set.slots[i] && values_equal(*set.slots[i], member)) return {true, i};
  return {false, set.slots.size()};
}

namespace {

// The hash of a member, for a prefetch: none for a member without one.
std::optional<uint64_t> prefetch_hash(const SetObject& set, const Value& member) {
  if (!HashIndexOps::made(set.index)) return std::nullopt;
  if (member.is_text()) return HashIndexOps::hash_text(set.index, member.text_object());
  if (const std::optional<HashKey> k = set_hash_key(member)) return HashIndexOps::hash(set.index, *k);
  return std::nullopt;
}

}  // namespace

void prefetch_set_slot(const SetObject& set, const Value& member) noexcept {
  if (const std::optional<uint64_t> h = prefetch_hash(set, member)) __builtin_prefetch(HashIndexOps::home_slot(set.index, *h));
}

void prefetch_set_member(const SetObject& set, const Value& member) noexcept {
  const std::optional<uint64_t> h = prefetch_hash(set, member);
  if (!h) return;
  if (const size_t pos = HashIndexOps::first_candidate(set.index, *h); pos < set.slots.size())
    __builtin_prefetch(&set.slots[pos]);
}

bool add_set_member(SetObject& set, Value member) {
  if (auto hk = set_hash_key(member)) {
    if (!HashIndexOps::made(set.index)) HashIndexOps::reserve(set.index, 1, set.slots.size() + 1, SetMembers{set.slots});
    const uint64_t h = HashIndexOps::hash(set.index, *hk);
    if (find_in_set(set, h, *hk)) return false;
    // The slot's room first, grown as push_back grows it: a failure leaves the index as it was.
    if (set.slots.size() == set.slots.capacity()) set.slots.reserve(std::max<size_t>(1, 2 * set.slots.size()));
    HashIndexOps::insert_new(set.index, h, set.slots.size(), SetMembers{set.slots});
  } else {
    if (find_set_member(set, member).found) return false;
  }
  set.slots.emplace_back(std::move(member));
  return true;
}

bool remove_set_member(SetObject& set, const Value& member) {
  std::optional<size_t> pos;
  if (auto hk = set_hash_key(member)) {
    if (!HashIndexOps::made(set.index)) return false;
    const HashKey& k = *hk;
    pos = HashIndexOps::erase(
        set.index, HashIndexOps::hash(set.index, k), [&](size_t p) { return member_matches(*set.slots[p], k); },
        SetMembers{set.slots});
  } else if (SetFind f = find_set_member(set, member); f.found) {
    pos = f.position;
  }
  if (!pos) return false;
  set.slots[*pos].reset();
  ++set.removed;
  tidy_after_removal(set);
  return true;
}

void clear_set(SetObject& set) {
  std::vector<std::optional<Value>> old;
  old.swap(set.slots);  // released once the set is empty
  set.removed = 0;
  HashIndexOps::clear(set.index);
}

std::vector<Value> set_members(const SetObject& set) {
  std::vector<Value> out;
  out.reserve(set.size());
  for (const auto& s : set.slots)
    if (s) out.push_back(*s);
  return out;
}

}  // namespace tovik
