// Dictionaries and sets: insertion-ordered members with a seeded hash index.
#include "runtime/dict.h"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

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

// Drawn once per process, so that a container made on one thread is found
// alike on every other; every index varies it by its own address (see
// HashIndexOps::seed).
uint64_t index_seed() {
  static const uint64_t seed = draw_seed() | 1;
  return seed;
}

// The hash a text caches, seeded once per process so that it holds wherever
// the text goes; each index mixes in its own seed on top.
[[gnu::noinline]] uint64_t make_text_hash(const TextObject& t) {
  static const uint64_t seed = draw_seed();
  const uint64_t h = hash_bytes(t.view(), seed);
  t.hash = h != 0 ? h : 1;
  return t.hash;
}

inline uint64_t text_hash(const TextObject& t) {
  if (t.hash == 0) [[unlikely]]
    return make_text_hash(t);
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

HashIndex::~HashIndex() { std::free(block_); }

size_t HashIndex::bytes() const noexcept {
  return block_ ? sizeof(Block) + (size_t{1} << block_->log2) * block_->width : 0;
}

namespace {

// A slot holds a position plus one, so that a slot of zero bytes is empty
// and a new table comes zeroed from the C library (which need not write
// the pages of a large one at all). A wide slot holds the low bits of the
// hash beside it.
struct WideSlot {
  uint32_t hash;
  uint32_t pos;  // plus one
};
static_assert(sizeof(WideSlot) == 8);

inline bool is_empty(uint8_t s) { return s == 0; }
inline bool is_empty(uint16_t s) { return s == 0; }
inline bool is_empty(WideSlot s) { return s.pos == 0; }
inline size_t position_of(uint8_t s) { return s - size_t{1}; }
inline size_t position_of(uint16_t s) { return s - size_t{1}; }
inline size_t position_of(WideSlot s) { return s.pos - size_t{1}; }
// Whether the member at the slot's position may have this hash: a wide slot
// can tell from its hash bits that it does not.
inline bool may_hold(uint8_t, uint32_t) { return true; }
inline bool may_hold(uint16_t, uint32_t) { return true; }
inline bool may_hold(WideSlot s, uint32_t check) { return s.hash == check; }
inline void store(uint8_t& s, uint64_t, size_t pos) { s = static_cast<uint8_t>(pos + 1); }
inline void store(uint16_t& s, uint64_t, size_t pos) { s = static_cast<uint16_t>(pos + 1); }
inline void store(WideSlot& s, uint64_t h, size_t pos) {
  s = {static_cast<uint32_t>(h), static_cast<uint32_t>(pos + 1)};
}
inline void move_down(uint8_t& s) { --s; }
inline void move_down(uint16_t& s) { --s; }
inline void move_down(WideSlot& s) { --s.pos; }

// The count of positions (0 to count - 1) that slots of a width can hold,
// and the narrowest width for a count.
constexpr size_t positions_for_width(unsigned width) {
  return width == 1 ? UINT8_MAX : width == 2 ? UINT16_MAX : size_t{1} << 31;
}
constexpr uint8_t width_for_positions(size_t count) {
  return count <= positions_for_width(1) ? 1 : count <= positions_for_width(2) ? 2 : 8;
}

// The members a table of 2^log2 slots holds. Narrow slots, two thirds of
// them, as CPython's tables: a lookup walks about two slots for a key that
// is there and five for one that is not, and looks at the member of each.
// Wide slots, half: the table is large then, and a lookup walks fewer slots
// (1.5 and 2.5), turning most away by their hash bits.
constexpr size_t usable(unsigned log2, unsigned width) {
  return width == 8 ? size_t{1} << (log2 - 1) : (size_t{2} << log2) / 3;
}
constexpr unsigned kSmallestLog2 = 3;

// The smallest table of slots of a width for n members.
unsigned log2_for(size_t n, unsigned width) {
  unsigned log2 = kSmallestLog2;
  while (usable(log2, width) < n) ++log2;
  return log2;
}

}  // namespace

struct HashIndexOps {
  using Block = HashIndex::Block;
  static_assert(sizeof(Block) == 8, "the count, the size and the width");
  static constexpr size_t kNone = SIZE_MAX;

  static bool made(const HashIndex& ix) noexcept { return ix.block_ != nullptr; }

  // The index's seed: the process's, varied by the index's own address. A
  // container never moves while it lives, so the seed holds as long as the
  // index does, and two containers alive together hash apart; it takes no
  // room in the block.
  static uint64_t seed(const HashIndex& ix) { return index_seed() ^ reinterpret_cast<uintptr_t>(&ix); }

  static uint64_t hash(const HashIndex& ix, const HashKey& k) { return hash_with(seed(ix), k); }
  static uint64_t hash_text(const HashIndex& ix, const TextObject& t) { return hash_text_with(seed(ix), t); }
  static uint64_t hash_text_with(uint64_t seed, const TextObject& t) { return mum(text_hash(t) ^ seed, kP3); }

  static uint64_t hash_with(uint64_t seed, const HashKey& k) {
    switch (k.kind) {
      case HashKey::Kind::Null: return mum(seed ^ kP0, kP3);
      case HashKey::Kind::Int: {
        const u128 u = static_cast<u128>(k.integer);
        return mum(static_cast<uint64_t>(u) ^ seed ^ kP1, static_cast<uint64_t>(u >> 64) ^ kP2);
      }
      case HashKey::Kind::Text: return hash_text_with(seed, *k.text);
      case HashKey::Kind::Float: return mum(k.float_bits ^ seed ^ kP2, kP0);
    }
    return 0;
  }

  // Calls f with the block's slots as an array of their own type.
  template <class F>
  static decltype(auto) with_slots(const Block* b, F f) {
    void* slots = const_cast<Block*>(b) + 1;
    switch (b->width) {
      case 1: return f(static_cast<uint8_t*>(slots));
      case 2: return f(static_cast<uint16_t*>(slots));
      default: return f(static_cast<WideSlot*>(slots));
    }
  }

  static size_t mask(const Block* b) { return (size_t{1} << b->log2) - 1; }

  // A block for a table of 2^log2 empty slots of a width, failing as
  // operator new fails: the new handler (the tool's memory reserve,
  // support/memory_reserve.h) is asked for room until it has none and throws
  // std::bad_alloc.
  static Block* allocate_block(unsigned log2, unsigned width) {
    const size_t slots = size_t{1} << log2;
    const size_t bytes = sizeof(Block) + slots * width;
    for (;;) {
      // Wide tables are large, and filled by a loop of stores rather than
      // cleared with the rest by calloc, which clears byte by byte here.
      void* block = width == 8 ? std::malloc(bytes) : std::calloc(1, bytes);
      if (block != nullptr) {
        auto* b = static_cast<Block*>(block);
        if (width == 8) {
          *b = {};
          auto* s = reinterpret_cast<WideSlot*>(b + 1);
          for (size_t i = 0; i < slots; ++i) s[i] = {1, 0};  // empty: no position
        }
        b->log2 = static_cast<uint8_t>(log2);
        b->width = static_cast<uint8_t>(width);
        return b;
      }
      const std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) throw std::bad_alloc();
      handler();
    }
  }


  // The slot holding a position whose member `matches`, or kNone.
  template <class Matches>
  static size_t find_slot(const HashIndex& ix, uint64_t h, Matches matches) {
    const Block* b = ix.block_;
    if (b == nullptr) return kNone;
    const size_t m = mask(b);
    return with_slots(b, [&](auto* s) -> size_t {
      const auto check = static_cast<uint32_t>(h);
      for (size_t i = h & m;; i = (i + 1) & m) {
        const auto slot = s[i];
        if (is_empty(slot)) return kNone;
        if (may_hold(slot, check) && matches(position_of(slot))) return i;
      }
    });
  }

  static size_t position_at(const HashIndex& ix, size_t slot) {
    return with_slots(ix.block_, [&](auto* s) { return position_of(s[slot]); });
  }

  // The position whose member `matches`, or kNone: find_slot's walk, each
  // width in a loop of its own. When there is none, `*empty` is the empty
  // slot the walk ended at, where the key would be placed (see
  // insert_new_at).
  template <class Matches>
  static size_t find(const HashIndex& ix, uint64_t h, Matches matches, size_t* empty = nullptr) {
    const Block* b = ix.block_;
    if (b == nullptr) return kNone;
    const size_t m = mask(b);
    const void* slots = b + 1;
    switch (b->width) {
      case 1: return walk(static_cast<const uint8_t*>(slots), m, h, matches, empty);
      case 2: return walk(static_cast<const uint16_t*>(slots), m, h, matches, empty);
      default: return walk(static_cast<const WideSlot*>(slots), m, h, matches, empty);
    }
  }

  template <class Slot, class Matches>
  static size_t walk(const Slot* s, size_t m, uint64_t h, Matches matches, size_t* empty) {
    const auto check = static_cast<uint32_t>(h);
    for (size_t i = h & m;; i = (i + 1) & m) {
      const Slot slot = s[i];
      if (is_empty(slot)) {
        if (empty != nullptr) *empty = i;
        return kNone;
      }
      if (may_hold(slot, check) && matches(position_of(slot))) return position_of(slot);
    }
  }

  static void place(Block* b, uint64_t h, size_t pos) {
    const size_t m = mask(b);
    with_slots(b, [&](auto* s) {
      size_t i = h & m;
      while (!is_empty(s[i])) i = (i + 1) & m;
      store(s[i], h, pos);
    });
  }

  // A new table of 2^log2 slots of `width` bytes holding every member the
  // index holds; where the members kept their positions, wide slots are
  // moved as they are, else every member is placed from `members`. Fails
  // before anything changed.
  template <class Members>
  static void rebuild(HashIndex& ix, unsigned log2, uint8_t width, const Members& members, bool positions_kept) {
    Block* old = ix.block_;
    const uint64_t seed = HashIndexOps::seed(ix);
    Block* b = allocate_block(log2, width);
    const size_t m = mask(b);
    size_t used = 0;
    with_slots(b, [&](auto* s) {
      const auto put = [&](uint64_t h, size_t pos) {
        size_t i = h & m;
        while (!is_empty(s[i])) i = (i + 1) & m;
        store(s[i], h, pos);
        ++used;
      };
      if (positions_kept && old != nullptr && old->width == 8 && width == 8) {
        // Wide slots keep enough of the hash to place them again (a table
        // has fewer than 2^32 slots): the members need not be looked at.
        const auto* from = reinterpret_cast<const WideSlot*>(old + 1);
        auto* to = reinterpret_cast<WideSlot*>(b + 1);
        const size_t n = mask(old) + 1;
        for (size_t i = 0; i < n; ++i) {
          const WideSlot slot = from[i];
          if (is_empty(slot)) continue;
          size_t j = slot.hash & m;
          while (!is_empty(to[j])) j = (j + 1) & m;
          to[j] = slot;
          ++used;
        }
        return;
      }
      const size_t count = members.count();
      for (size_t pos = 0; pos < count; ++pos) {
        if (const TextObject* t = members.text_at(pos)) {  // the common key, hashed in place
          put(hash_text_with(seed, *t), pos);
        } else if (const std::optional<HashKey> k = members.key_at(pos)) {
          put(hash_with(seed, *k), pos);
        }
      }
    });
    b->used = static_cast<uint32_t>(used);
    ix.block_ = b;
    std::free(old);
  }

  // Room for n members at positions below `positions` without a new table.
  template <class Members>
  static void reserve(HashIndex& ix, size_t n, size_t positions, const Members& members) {
    // Positions and slot numbers must fit the 32-bit fields.
    if (n > size_t{1} << 31 || positions > size_t{1} << 31) throw std::bad_alloc();
    const Block* b = ix.block_;
    const uint8_t width = std::max(b != nullptr ? b->width : uint8_t{1}, width_for_positions(positions));
    unsigned log2 = log2_for(n, width);
    if (b != nullptr && b->width == width) log2 = std::max(log2, unsigned{b->log2});
    // A table made wider because the positions grew is made larger too, as
    // if it had grown: the members still coming would soon fill it.
    if (b != nullptr && b->width != width) log2 = std::max(log2, log2_for(2 * n, width));
    if (b == nullptr || log2 != b->log2 || width != b->width) rebuild(ix, log2, width, members, true);
  }

  // Records a member not yet among the owner's `members`, whose key is
  // absent from the index, at position `pos`, by its hash.
  template <class Members>
  static void insert_new(HashIndex& ix, uint64_t h, size_t pos, const Members& members) {
    insert_new_at(ix, kNone, h, pos, members);
  }

  // The same, where `empty` is the slot that the walk which found the key
  // absent ended at (kNone: unknown): the key goes there unless the table
  // must grow first.
  template <class Members>
  static void insert_new_at(HashIndex& ix, size_t empty, uint64_t h, size_t pos, const Members& members) {
    Block* b = ix.block_;
    if (b->used + size_t{1} > usable(b->log2, b->width) || pos >= positions_for_width(b->width)) {
      reserve(ix, b->used + size_t{1}, pos + 1, members);
      b = ix.block_;
      empty = kNone;
    }
    if (empty == kNone) {
      place(b, h, pos);
    } else {
      with_slots(b, [&](auto* s) { store(s[empty], h, pos); });
    }
    ++b->used;
  }

  // Frees a slot, shifting later members of its probe run back so that no
  // run is broken (no tombstones). A narrow slot's home is found from the
  // hash of its member, which the owner still holds.
  template <class Members>
  static void erase_slot(HashIndex& ix, size_t hole, const Members& members) {
    Block* b = ix.block_;
    const size_t m = mask(b);
    with_slots(b, [&](auto* s) {
      size_t i = hole;
      while (true) {
        i = (i + 1) & m;
        const auto slot = s[i];
        if (is_empty(slot)) break;
        size_t home;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot)>, WideSlot>) {
          home = slot.hash & m;
        } else {
          home = hash(ix, *members.key_at(position_of(slot))) & m;
        }
        // Move the slot into the hole unless its home lies cyclically in (hole, i].
        const bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!stays) {
          s[hole] = slot;
          hole = i;
        }
      }
      s[hole] = {};
    });
    --b->used;
  }

  // Every recorded position above `removed` moves down by one.
  static void close_gap(HashIndex& ix, size_t removed) {
    const Block* b = ix.block_;
    if (b == nullptr) return;
    const size_t n = mask(b) + 1;
    with_slots(b, [&](auto* s) {
      for (size_t i = 0; i < n; ++i) {
        if (!is_empty(s[i]) && position_of(s[i]) > removed) move_down(s[i]);
      }
    });
  }

  // Forgets the member that `matches`; gives the position it recorded, or none.
  template <class Matches, class Members>
  static std::optional<size_t> erase(HashIndex& ix, uint64_t h, Matches matches, const Members& members) {
    const size_t slot = find_slot(ix, h, matches);
    if (slot == kNone) return std::nullopt;
    const size_t pos = position_at(ix, slot);
    erase_slot(ix, slot, members);
    return pos;
  }

  static void clear(HashIndex& ix) noexcept {
    std::free(ix.block_);
    ix.block_ = nullptr;
  }
};

namespace {

// dict_hash_key with the common text key inline.
inline std::optional<HashKey> dict_key_of(const Value& key) {
  if (key.is_text()) return text_key(key.text_object());
  return dict_hash_key(key);
}

// The owners' members as the index sees them.
struct DictMembers {
  const DictObject& dict;
  size_t count() const { return dict.entries.size(); }
  std::optional<HashKey> key_at(size_t pos) const { return dict_key_of(dict.entries[pos].key); }
  // The member at a position when it is a text (whose HashKey is the text).
  const TextObject* text_at(size_t pos) const {
    const Value& k = dict.entries[pos].key;
    return k.is_text() ? &k.text_object() : nullptr;
  }
};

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

// Whether a member the index holds equals a key whose HashKey is k; key_of
// gives the stored member's (dict_hash_key or set_hash_key). A text is
// compared with texts alone; one the index holds has its hash made,
// so one with another hash is turned away without a look at its bytes, and
// a small integer is compared as it stands.
template <class KeyOf>
inline bool indexed_key_matches(const Value& stored, const HashKey& k, KeyOf key_of) {
  if (k.kind == HashKey::Kind::Text) {
    if (!stored.is_text()) return false;
    const TextObject& t = stored.text_object();
    return &t == k.text || (t.hash == k.text->hash && same_text(t, *k.text));
  }
  if (k.kind == HashKey::Kind::Int && stored.is_small_int()) return stored.as_small_int() == k.integer;
  return !stored.is_text() && same_key(*key_of(stored), k);
}

auto dict_matches(const DictObject& d, const HashKey& k) {
  return [&d, &k](size_t pos) { return indexed_key_matches(d.entries[pos].key, k, dict_hash_key); };
}

auto set_matches(const SetObject& s, const HashKey& k) {
  return [&s, &k](size_t pos) { return indexed_key_matches(*s.slots[pos], k, set_hash_key); };
}

// The position the index holds for a key, or none: indexed_key_matches
// with the key's kind decided once, not at each slot walked, and a text key
// (the common one) in a walk of its own, which has little to keep.
// `stored(pos)` gives the member at a position.
template <class Stored>
[[gnu::noinline]] size_t find_indexed_text(const HashIndex& ix, uint64_t h, const TextObject& t, Stored stored) {
  return HashIndexOps::find(ix, h, [&](size_t pos) {
    const Value& v = stored(pos);
    if (!v.is_text()) return false;
    const TextObject& o = v.text_object();
    return &o == &t || (o.hash == t.hash && same_text(o, t));
  });
}

template <class Stored, class KeyOf>
[[gnu::noinline]] size_t find_indexed_other(const HashIndex& ix, uint64_t h, const HashKey& k, Stored stored,
                                            KeyOf key_of, size_t* empty = nullptr) {
  return HashIndexOps::find(
      ix, h,
      [&](size_t pos) {
        const Value& v = stored(pos);
        if (k.kind == HashKey::Kind::Int && v.is_small_int()) return v.as_small_int() == k.integer;
        return !v.is_text() && same_key(*key_of(v), k);
      },
      empty);
}

template <class Stored, class KeyOf>
inline std::optional<size_t> find_indexed(const HashIndex& ix, uint64_t h, const HashKey& k, Stored stored,
                                          KeyOf key_of) {
  const size_t pos = k.kind == HashKey::Kind::Text ? find_indexed_text(ix, h, *k.text, stored)
                                                   : find_indexed_other(ix, h, k, stored, key_of);
  if (pos == HashIndexOps::kNone) return std::nullopt;
  return pos;
}

struct DictKeyAt {
  const DictObject& d;
  const Value& operator()(size_t pos) const { return d.entries[pos].key; }
};

struct SetMemberAt {
  const SetObject& s;
  const Value& operator()(size_t pos) const { return *s.slots[pos]; }
};

// The position of a text key in a dict that has an index, by the key's
// hash, or kNone: the common lookup, in place.
[[gnu::always_inline]] inline size_t find_text_in_dict(const DictObject& d, uint64_t h, const TextObject& t,
                                                       size_t* empty = nullptr) {
  return HashIndexOps::find(
      d.index, h,
      [&](size_t pos) {
        const Value& v = d.entries[pos].key;
        if (!v.is_text()) return false;
        const TextObject& o = v.text_object();
        return &o == &t || (o.hash == t.hash && same_text(o, t));
      },
      empty);
}

// The same for any key.
[[gnu::always_inline]] inline size_t find_in_dict(const DictObject& d, uint64_t h, const HashKey& k,
                                                  size_t* empty = nullptr) {
  if (k.kind == HashKey::Kind::Text) return find_text_in_dict(d, h, *k.text, empty);
  return find_indexed_other(d.index, h, k, DictKeyAt{d}, dict_hash_key, empty);
}

std::optional<size_t> found(size_t pos) {
  if (pos == HashIndexOps::kNone) return std::nullopt;
  return pos;
}

std::optional<size_t> find_in_set(const SetObject& s, uint64_t h, const HashKey& k) {
  return find_indexed(s.index, h, k, SetMemberAt{s}, set_hash_key);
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
  return found(find_in_dict(dict, HashIndexOps::hash(dict.index, k), k));
}

// Position of the entry for a text key: the hint's, or the index's.
std::optional<size_t> text_position(const DictObject& dict, const TextObject& t) {
  if (auto pos = hinted_position(dict, t)) return pos;
  size_t pos;
  if (HashIndexOps::made(dict.index)) {
    pos = find_text_in_dict(dict, HashIndexOps::hash_text(dict.index, t), t);
    if (pos == HashIndexOps::kNone) return std::nullopt;
  } else {
    const std::optional<size_t> scanned = scanned_position(dict, text_key(t));
    if (!scanned) return std::nullopt;
    pos = *scanned;
  }
  remember(dict, t, pos);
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
  HashIndexOps::reserve(dict.index, dict.entries.size(), dict.entries.size(), DictMembers{dict});
}

// Closes up the empty slots of a set once they are the majority, so a set
// that keeps gaining and losing members does not grow without bound. The
// index is made again for the members' new positions, before the set
// changes: a failure to make it leaves the set as it was.
void compact_set(SetObject& set) {
  if (set.removed < 16 || set.removed * 2 < set.slots.size()) return;
  std::vector<std::optional<Value>> live;
  live.reserve(set.slots.size() - set.removed);
  for (const auto& s : set.slots)
    if (s) live.push_back(s);
  const size_t n = live.size() + 1;  // with the member about to come
  const uint8_t width = width_for_positions(n);
  HashIndexOps::rebuild(set.index, log2_for(n, width), width, SetMembers{live}, false);
  set.slots = std::move(live);
  set.removed = 0;
}

}  // namespace

// ---- dictionaries --------------------------------------------------------------

Value make_dict(size_t reserve) {
  auto* d = new DictObject();
  Value v = Value::object(Tag::Dict, d);
  if (reserve) {
    d->entries.reserve(reserve);
    if (reserve > kUnindexedDict) HashIndexOps::reserve(d->index, reserve, reserve, DictMembers{*d});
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
      size_t empty = HashIndexOps::kNone;
      if (const size_t pos = find_in_dict(dict, h, *hk, &empty); pos != HashIndexOps::kNone) {
        dict.entries[pos].value = std::move(value);
        return;
      }
      HashIndexOps::insert_new_at(dict.index, empty, h, dict.entries.size(), DictMembers{dict});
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

namespace {

// Whether every key of the dict has a dict HashKey: then one that is not
// found by its HashKey is not there.
bool every_key_hashed(const DictObject& dict) {
  if (HashIndexOps::made(dict.index)) return dict.index.size() == dict.entries.size();
  for (const DictEntry& e : dict.entries)
    if (!dict_key_of(e.key)) return false;
  return true;
}

}  // namespace

std::optional<bool> dict_has_text_key(const DictObject& dict, const Value& text) {
  if (text_position(dict, text.text_object())) return true;
  if (every_key_hashed(dict)) return false;
  return std::nullopt;
}

std::optional<bool> dict_has_hashed_key(const DictObject& dict, const Value& key) {
  if (key.is_text()) return dict_has_text_key(dict, key);
  const std::optional<HashKey> hk = dict_hash_key(key);
  if (!hk) return std::nullopt;
  if (hashed_position(dict, *hk)) return true;
  if (every_key_hashed(dict)) return false;
  return std::nullopt;
}

std::optional<Value> remove_dict_key(DictObject& dict, const Value& key) {
  std::optional<size_t> found;
  if (auto hk = dict_hash_key(key); hk && HashIndexOps::made(dict.index)) {
    found = HashIndexOps::erase(dict.index, HashIndexOps::hash(dict.index, *hk), dict_matches(dict, *hk),
                                DictMembers{dict});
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
    HashIndexOps::reserve(s->index, reserve, reserve, SetMembers{s->slots});
  }
  return v;
}

SetFind find_set_member(const SetObject& set, const Value& member) {
  if (auto hk = set_hash_key(member)) {
    if (!HashIndexOps::made(set.index)) return {false, set.slots.size()};
    if (auto pos = find_in_set(set, HashIndexOps::hash(set.index, *hk), *hk))
      return {true, *pos};
    return {false, set.slots.size()};
  }
  for (size_t i = 0; i < set.slots.size(); ++i)
    if (set.slots[i] && values_equal(*set.slots[i], member)) return {true, i};
  return {false, set.slots.size()};
}

bool add_set_member(SetObject& set, Value member) {
  if (auto hk = set_hash_key(member)) {
    if (!HashIndexOps::made(set.index)) HashIndexOps::reserve(set.index, 1, set.slots.size() + 1, SetMembers{set.slots});
    const uint64_t h = HashIndexOps::hash(set.index, *hk);
    if (find_in_set(set, h, *hk)) return false;
    compact_set(set);  // h stays valid
    HashIndexOps::insert_new(set.index, h, set.slots.size(), SetMembers{set.slots});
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
    if (!HashIndexOps::made(set.index)) return false;
    pos = HashIndexOps::erase(set.index, HashIndexOps::hash(set.index, *hk), set_matches(set, *hk), SetMembers{set.slots});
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
