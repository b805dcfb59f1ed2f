// Dictionaries and sets: insertion-ordered members with a seeded hash index.
#include "runtime/dict.h"

#include <sys/random.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <new>

#include "runtime/compare.h"
#include "runtime/display.h"
#include "runtime/objects.h"

namespace tovik {

namespace {

// ---- hashing ---------------------------------------------------------------

constexpr uint64_t kP0 = 0xa0761d6478bd642full;
constexpr uint64_t kP1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kP2 = 0x8ebc6af09c88c6e3ull;
constexpr uint64_t kP3 = 0x589965cc75374cc3ull;

// Folded 64x64->128 multiply: the mixing step of the hash.
inline uint64_t mum(uint64_t a, uint64_t b) {
  const u128 r = static_cast<u128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t read64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = seed ^ mum(n ^ kP0, kP1);
  for (; n >= 16; n -= 16, p += 16) h = mum(read64(p) ^ kP1 ^ h, read64(p + 8) ^ kP2);
  // The tail, zero-padded; the length mixed in above tells "a" from "a\0".
  char tail[16] = {};
  std::memcpy(tail, p, n);
  return mum(read64(tail) ^ kP1 ^ h, read64(tail + 8) ^ kP3);
}

// A seed from the system's entropy; the clock and an address stand in if
// that is unavailable.
uint64_t draw_seed() {
  uint64_t s = 0;
  if (getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s)) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    s = mum(static_cast<uint64_t>(ts.tv_nsec) ^ kP2, reinterpret_cast<uintptr_t>(&s) ^ kP3);
  }
  return s;
}

// Drawn once per thread; every new index varies it further.
uint64_t thread_seed() {
  thread_local const uint64_t seed = draw_seed();
  return seed;
}

// The hash a text caches, seeded once per process so that it holds wherever
// the text goes; each index mixes in its own seed on top.
uint64_t text_hash(const TextObject& t) {
  if (t.hash == 0) [[unlikely]] {
    static const uint64_t seed = draw_seed();
    const uint64_t h = hash_bytes(t.view(), seed);
    t.hash = h != 0 ? h : 1;
  }
  return t.hash;
}

// Keys of one dict often share their length and their first bytes (the
// lead bytes of Chinese characters), so the last byte is compared before
// the whole.
inline bool same_text(const TextObject& a, const TextObject& b) {
  if (&a == &b) return true;
  const size_t n = a.size();
  if (b.size() != n) return false;
  if (n == 0) return true;
  return a.data()[n - 1] == b.data()[n - 1] && std::memcmp(a.data(), b.data(), n - 1) == 0;
}

uint64_t next_index_seed() {
  thread_local uint64_t counter = 0;
  return mum(thread_seed() ^ kP0, ++counter ^ kP1);
}

constexpr double kTwo53 = 9007199254740992.0;

// A float that is integral and below 2^53 in magnitude, as an integer.
std::optional<i128> small_integral_float(double d) {
  if (!(std::fabs(d) < kTwo53) || d != std::trunc(d)) return std::nullopt;  // NaN fails the first test
  return static_cast<i128>(static_cast<int64_t>(d));                           // -0.0 becomes 0
}

HashKey int_key(i128 n) {
  HashKey k;
  k.kind = HashKey::Kind::Int;
  k.integer = n;
  return k;
}

HashKey text_key(const TextObject& t) {
  HashKey k;
  k.kind = HashKey::Kind::Text;
  k.text = &t;
  return k;
}

// Equality of two keys already known to have the same hash.
inline bool same_key(const HashKey& a, const HashKey& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case HashKey::Kind::Null: return true;
    case HashKey::Kind::Int: return a.integer == b.integer;
    case HashKey::Kind::Text: return same_text(*a.text, *b.text);
    case HashKey::Kind::Float: return a.float_bits == b.float_bits;
  }
  return false;
}

}  // namespace

std::optional<HashKey> dict_hash_key(const Value& key) {
  switch (key.tag()) {
    case Tag::Null: return HashKey{};
    case Tag::Bool: return int_key(key.as_bool() ? 1 : 0);
    case Tag::Int: {
      const i128 n = key.is_small_int() ? key.as_small_int() : key.as_int();
      constexpr i128 kLimit = i128{1} << 53;
      if (n <= -kLimit || n >= kLimit) return std::nullopt;
      return int_key(n);
    }
    case Tag::Float:
      if (auto n = small_integral_float(key.as_float())) return int_key(*n);
      return std::nullopt;
    case Tag::Text: return text_key(key.text_object());
    default: return std::nullopt;
  }
}

std::optional<HashKey> set_hash_key(const Value& member) {
  switch (member.tag()) {
    case Tag::Null: return HashKey{};
    case Tag::Bool: return int_key(member.as_bool() ? 1 : 0);
    case Tag::Int: return int_key(member.as_int());
    case Tag::Float: {
      const double d = member.as_float();
      if (std::isnan(d)) return std::nullopt;
      if (auto n = small_integral_float(d)) return int_key(*n);
      HashKey k;
      k.kind = HashKey::Kind::Float;
      std::memcpy(&k.float_bits, &d, sizeof d);
      return k;
    }
    case Tag::Text: return text_key(member.text_object());
    default: return std::nullopt;
  }
}

// ---- the index ---------------------------------------------------------------

HashIndex::HashIndex() noexcept : seed_(next_index_seed()) {}

// The index's algorithms. A lookup takes `matches(pos)`, which tells whether
// the member stored at a position is the one sought; the index only keeps
// positions and hash bits.
struct HashIndexOps {
  static uint64_t hash(const HashIndex& ix, const HashKey& k) {
    switch (k.kind) {
      case HashKey::Kind::Null: return mum(ix.seed_ ^ kP0, kP3);
      case HashKey::Kind::Int: {
        const u128 u = static_cast<u128>(k.integer);
        return mum(static_cast<uint64_t>(u) ^ ix.seed_ ^ kP1, static_cast<uint64_t>(u >> 64) ^ kP2);
      }
      case HashKey::Kind::Text: return mum(text_hash(*k.text) ^ ix.seed_, kP3);
      case HashKey::Kind::Float: return mum(k.float_bits ^ ix.seed_ ^ kP2, kP0);
    }
    return 0;
  }

  // The slot holding a position whose member `matches`, or kNone.
  static constexpr size_t kNone = SIZE_MAX;
  template <class Matches>
  static size_t find_slot(const HashIndex& ix, uint64_t h, Matches matches) {
    if (ix.slots_.empty()) return kNone;
    const auto check = static_cast<uint32_t>(h);
    const size_t mask = ix.slots_.size() - 1;
    for (size_t i = check & mask;; i = (i + 1) & mask) {
      const HashIndex::Slot s = ix.slots_[i];
      if (s.pos == HashIndex::kEmpty) return kNone;
      if (s.hash == check && matches(s.pos)) return i;
    }
  }

  template <class Matches>
  static std::optional<size_t> find(const HashIndex& ix, uint64_t h, Matches matches) {
    const size_t slot = find_slot(ix, h, matches);
    if (slot == kNone) return std::nullopt;
    return ix.slots_[slot].pos;
  }

  static void place(HashIndex& ix, uint32_t h, uint32_t pos) {
    const size_t mask = ix.slots_.size() - 1;
    size_t i = h & mask;
    while (ix.slots_[i].pos != HashIndex::kEmpty) i = (i + 1) & mask;
    ix.slots_[i] = {h, pos};
  }

  static void rehash(HashIndex& ix, size_t capacity) {
    std::vector<HashIndex::Slot> old = std::move(ix.slots_);
    ix.slots_.assign(capacity, {0, HashIndex::kEmpty});
    for (const auto& s : old)
      if (s.pos != HashIndex::kEmpty) place(ix, s.hash, s.pos);
  }

  // Room for n entries without growing, keeping the table at most half full.
  static void reserve(HashIndex& ix, size_t n) {
    // Positions and slot numbers must fit the 32-bit fields.
    if (n > size_t{1} << 31) throw std::bad_alloc();
    size_t cap = ix.slots_.empty() ? 8 : ix.slots_.size();
    while (cap < n * 2) cap *= 2;
    if (cap != ix.slots_.size()) rehash(ix, cap);
  }

  // Records a key known to be absent, by its hash.
  static void insert_new(HashIndex& ix, uint64_t h, size_t pos) {
    reserve(ix, ix.used_ + 1);
    place(ix, static_cast<uint32_t>(h), static_cast<uint32_t>(pos));
    ++ix.used_;
  }

  // Frees a slot, shifting later members of its probe run back so that no
  // run is broken (no tombstones).
  static void erase_slot(HashIndex& ix, size_t hole) {
    const size_t mask = ix.slots_.size() - 1;
    size_t i = hole;
    while (true) {
      i = (i + 1) & mask;
      const HashIndex::Slot& s = ix.slots_[i];
      if (s.pos == HashIndex::kEmpty) break;
      const size_t home = s.hash & mask;
      // Move s into the hole unless its home lies cyclically in (hole, i].
      const bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (!stays) {
        ix.slots_[hole] = s;
        hole = i;
      }
    }
    ix.slots_[hole].pos = HashIndex::kEmpty;
    --ix.used_;
  }

  // Every recorded position above `removed` moves down by one.
  static void close_gap(HashIndex& ix, size_t removed) {
    for (auto& s : ix.slots_)
      if (s.pos != HashIndex::kEmpty && s.pos > removed) --s.pos;
  }

  // Forgets the entry for k; gives the position it recorded, or none.
  template <class Matches>
  static std::optional<size_t> erase(HashIndex& ix, uint64_t h, Matches matches) {
    const size_t slot = find_slot(ix, h, matches);
    if (slot == kNone) return std::nullopt;
    const size_t pos = ix.slots_[slot].pos;
    erase_slot(ix, slot);
    return pos;
  }

  static void clear(HashIndex& ix) {
    ix.slots_.clear();
    ix.used_ = 0;
  }

  // Whether the index has been made (see kUnindexedDict).
  static bool made(const HashIndex& ix) noexcept { return !ix.slots_.empty(); }
};

namespace {

// Whether a stored member that has a HashKey equals a key whose HashKey is k;
// key_of gives the stored member's (dict_hash_key or set_hash_key). A text
// is compared with texts alone, without making the stored one's HashKey.
template <class KeyOf>
inline bool stored_key_matches(const Value& stored, const HashKey& k, KeyOf key_of) {
  if (k.kind == HashKey::Kind::Text) return stored.is_text() && same_text(stored.text_object(), *k.text);
  return !stored.is_text() && same_key(*key_of(stored), k);
}

auto dict_matches(const DictObject& d, const HashKey& k) {
  return [&d, &k](size_t pos) { return stored_key_matches(d.entries[pos].key, k, dict_hash_key); };
}

auto set_matches(const SetObject& s, const HashKey& k) {
  return [&s, &k](size_t pos) { return stored_key_matches(*s.slots[pos], k, set_hash_key); };
}

// dict_hash_key with the common text key inline.
inline std::optional<HashKey> dict_key_of(const Value& key) {
  if (key.is_text()) return text_key(key.text_object());
  return dict_hash_key(key);
}

// Position of the entry for a key, or none: through the index for a key that
// has a dict HashKey, otherwise by a scan with equality (stored key on the left).
// The position the dict's hint gives for a text, when that entry holds it.
inline std::optional<size_t> hinted_position(const DictObject& dict, const TextObject& t) {
  if (dict.recent_text != &t || dict.recent_pos() >= dict.entries.size()) return std::nullopt;
  const Value& stored = dict.entries[dict.recent_pos()].key;
  if (!stored.is_text() || !same_text(stored.text_object(), t)) return std::nullopt;
  return dict.recent_pos();
}

inline void remember(const DictObject& dict, const TextObject& t, size_t pos) {
  if (pos > UINT32_MAX) return;  // no hint where the word cannot hold it
  dict.recent_text = &t;
  dict.spare = static_cast<uint32_t>(pos);
}

// A dict of at most this many entries has no index: a scan of so few
// entries finds a key about as fast as the index would, and the index would
// take more room than the entries themselves (a script holding many small
// dicts, the rows of a table, pays for it in every one). The index is made
// when the entry after these comes, and kept from then on until the dict is
// emptied.
constexpr size_t kUnindexedDict = 8;

// Position of the entry whose key has HashKey k (stored key with a HashKey
// of its own), found by a scan: the index's answer, in a dict without one.
std::optional<size_t> scanned_position(const DictObject& dict, const HashKey& k) {
  for (size_t i = 0; i < dict.entries.size(); ++i) {
    const Value& stored = dict.entries[i].key;
    if (k.kind == HashKey::Kind::Text) {
      if (stored.is_text() && same_text(stored.text_object(), *k.text)) return i;
    } else if (!stored.is_text()) {
      if (const std::optional<HashKey> own = dict_hash_key(stored); own && same_key(*own, k)) return i;
    }
  }
  return std::nullopt;
}

std::optional<size_t> hashed_position(const DictObject& dict, const HashKey& k) {
  if (!HashIndexOps::made(dict.index)) return scanned_position(dict, k);
  return HashIndexOps::find(dict.index, HashIndexOps::hash(dict.index, k), dict_matches(dict, k));
}

// Position of the entry for a text key: the hint's, or the index's.
std::optional<size_t> text_position(const DictObject& dict, const TextObject& t) {
  if (auto pos = hinted_position(dict, t)) return pos;
  const auto pos = hashed_position(dict, text_key(t));
  if (pos) remember(dict, t, *pos);
  return pos;
}

std::optional<size_t> dict_position(const DictObject& dict, const Value& key) {
  if (key.is_text()) return text_position(dict, key.text_object());
  if (auto hk = dict_hash_key(key)) return hashed_position(dict, *hk);
  for (size_t i = 0; i < dict.entries.size(); ++i)
    if (values_equal(dict.entries[i].key, key)) return i;
  return std::nullopt;
}

// Makes the index of a dict that has just passed kUnindexedDict entries.
void make_dict_index(DictObject& dict) {
  HashIndexOps::reserve(dict.index, dict.entries.size());
  for (size_t i = 0; i < dict.entries.size(); ++i)
    if (auto hk = dict_key_of(dict.entries[i].key))
      HashIndexOps::insert_new(dict.index, HashIndexOps::hash(dict.index, *hk), i);
}

// Closes up the empty slots of a set once they are the majority, so a set
// that keeps gaining and losing members does not grow without bound.
void compact_set(SetObject& set) {
  if (set.removed < 16 || set.removed * 2 < set.slots.size()) return;
  std::vector<std::optional<Value>> live;
  live.reserve(set.slots.size() - set.removed);
  for (auto& s : set.slots)
    if (s) live.push_back(std::move(s));
  set.slots = std::move(live);
  set.removed = 0;
  HashIndexOps::clear(set.index);
  HashIndexOps::reserve(set.index, set.slots.size());
  for (size_t i = 0; i < set.slots.size(); ++i)
    if (auto hk = set_hash_key(*set.slots[i])) HashIndexOps::insert_new(set.index, HashIndexOps::hash(set.index, *hk), i);
}

}  // namespace

// ---- dictionaries --------------------------------------------------------------

Value make_dict(size_t reserve) {
  auto* d = new DictObject();
  Value v = Value::object(Tag::Dict, d);
  if (reserve) {
    d->entries.reserve(reserve);
    if (reserve > kUnindexedDict) HashIndexOps::reserve(d->index, reserve);
  }
  return v;
}

Value dict_value_from_pairs(std::vector<DictEntry> pairs) {
  Value v = make_dict(pairs.size());
  DictObject& d = v.as_dict();
  for (auto& p : pairs) insert_dict_entry(d, std::move(p.key), std::move(p.value));
  return v;
}

namespace {

// Adds an entry whose key the dict lacks; an indexed dict has indexed it.
void add_entry(DictObject& dict, Value key, Value value) {
  dict.entries.push_back({std::move(key), std::move(value)});
  if (dict.entries.size() == kUnindexedDict + 1 && !HashIndexOps::made(dict.index)) make_dict_index(dict);
}

}  // namespace

void insert_dict_entry(DictObject& dict, Value key, Value value) {
  if (key.is_text()) {
    if (auto pos = hinted_position(dict, key.text_object())) {
      dict.entries[*pos].value = std::move(value);
      return;
    }
  }
  if (auto hk = dict_key_of(key)) {
    if (HashIndexOps::made(dict.index)) {
      const uint64_t h = HashIndexOps::hash(dict.index, *hk);
      if (auto pos = HashIndexOps::find(dict.index, h, dict_matches(dict, *hk))) {
        dict.entries[*pos].value = std::move(value);
        return;
      }
      HashIndexOps::insert_new(dict.index, h, dict.entries.size());
    } else if (auto pos = scanned_position(dict, *hk)) {
      dict.entries[*pos].value = std::move(value);
      return;
    }
    if (key.is_text()) remember(dict, key.text_object(), dict.entries.size());
    add_entry(dict, std::move(key), std::move(value));
    return;
  }
  for (auto& e : dict.entries) {
    if (values_equal(e.key, key)) {
      e.value = std::move(value);
      return;
    }
  }
  add_entry(dict, std::move(key), std::move(value));
}

std::optional<Value> lookup_dict_key(const DictObject& dict, const Value& key) {
  if (auto pos = dict_position(dict, key)) return dict.entries[*pos].value;
  return std::nullopt;
}

std::optional<size_t> find_dict_position(const DictObject& dict, const Value& key) { return dict_position(dict, key); }

Value* find_dict_slot(DictObject& dict, const Value& key) {
  if (auto pos = dict_position(dict, key)) return &dict.entries[*pos].value;
  return nullptr;
}

std::optional<bool> dict_has_text_key(const DictObject& dict, const Value& text) {
  if (text_position(dict, text.text_object())) return true;
  if (HashIndexOps::made(dict.index)) {
    if (dict.index.size() == dict.entries.size()) return false;
    return std::nullopt;
  }
  for (const DictEntry& e : dict.entries)
    if (!dict_key_of(e.key)) return std::nullopt;
  return false;
}

std::optional<Value> remove_dict_key(DictObject& dict, const Value& key) {
  std::optional<size_t> found;
  if (auto hk = dict_hash_key(key); hk && HashIndexOps::made(dict.index)) {
    found = HashIndexOps::erase(dict.index, HashIndexOps::hash(dict.index, *hk), dict_matches(dict, *hk));
  } else {
    found = dict_position(dict, key);
  }
  if (!found) return std::nullopt;
  const size_t pos = *found;
  Value value = std::move(dict.entries[pos].value);
  dict.entries.erase(dict.entries.begin() + static_cast<ptrdiff_t>(pos));
  if (pos != dict.entries.size()) HashIndexOps::close_gap(dict.index, pos);
  return value;
}

void DictObject::drop_values() noexcept {
  std::vector<DictEntry>().swap(entries);
  HashIndexOps::clear(index);
}

void SetObject::drop_values() noexcept {
  std::vector<std::optional<Value>>().swap(slots);
  HashIndexOps::clear(index);
  removed = 0;
}

void clear_dict(DictObject& dict) {
  dict.entries.clear();
  HashIndexOps::clear(dict.index);
}

// ---- sets ------------------------------------------------------------------------

Value make_set(size_t reserve) {
  auto* s = new SetObject();
  Value v = Value::object(Tag::Set, s);
  if (reserve) {
    s->slots.reserve(reserve);
    HashIndexOps::reserve(s->index, reserve);
  }
  return v;
}

SetFind find_set_member(const SetObject& set, const Value& member) {
  if (auto hk = set_hash_key(member)) {
    if (auto pos = HashIndexOps::find(set.index, HashIndexOps::hash(set.index, *hk), set_matches(set, *hk)))
      return {true, *pos};
    return {false, set.slots.size()};
  }
  for (size_t i = 0; i < set.slots.size(); ++i)
    if (set.slots[i] && values_equal(*set.slots[i], member)) return {true, i};
  return {false, set.slots.size()};
}

bool add_set_member(SetObject& set, Value member) {
  if (auto hk = set_hash_key(member)) {
    const uint64_t h = HashIndexOps::hash(set.index, *hk);
    if (HashIndexOps::find(set.index, h, set_matches(set, *hk))) return false;
    compact_set(set);  // keeps the seed, so h stays valid
    HashIndexOps::insert_new(set.index, h, set.slots.size());
  } else {
    if (find_set_member(set, member).found) return false;
    compact_set(set);
  }
  set.slots.emplace_back(std::move(member));
  return true;
}

bool remove_set_member(SetObject& set, const Value& member) {
  std::optional<size_t> pos;
  if (auto hk = set_hash_key(member)) {
    pos = HashIndexOps::erase(set.index, HashIndexOps::hash(set.index, *hk), set_matches(set, *hk));
  } else if (SetFind f = find_set_member(set, member); f.found) {
    pos = f.position;
  }
  if (!pos) return false;
  set.slots[*pos].reset();
  ++set.removed;
  return true;
}

void clear_set(SetObject& set) {
  set.slots.clear();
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

// ---- messages ----------------------------------------------------------------------

std::string missing_key_message(const Value& key) {
  switch (key.tag()) {
    case Tag::Null:
    case Tag::Bool:
    case Tag::Int:
    case Tag::Float: return "字典里没有键「" + value_to_display_string(key) + "」";
    case Tag::Text: return "字典里没有键「" + std::string(key.as_text()) + "」";
    default: return "字典里没有这个键";
  }
}

}  // namespace tovik
