// The operations of a dict's or set's index (dict_index.h), for the dict and
// set operations alone (dict.cpp, dict_set.cpp).
//
// The owner's members are seen through a `Members` view:
//   size_t count() const                       positions the owner has
//   const TextObject* text_at(size_t) const    the member there when it is a text in the table
//   std::optional<HashKey> key_at(size_t) const  the form it is in the table by, or none
//                                                (an empty place, a member kept outside)
// Every operation either fails on its memory before anything changed
// (std::bad_alloc, through the new handler as operator new fails) or does
// not fail; the ones that renumber after a dict or set closes up its empty
// places never fail (they fall back on the block they have).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <type_traits>

#include "runtime/dict_hash.h"
#include "runtime/dict_index.h"

namespace tovik {

namespace index_slots {

// A slot holds a position plus one, so that a slot of zero bytes is empty
// and a new table comes zeroed from the C library (which need not write
// the pages of a large one at all). A wide slot holds 32 bits of the hash
// beside it: the bits it was placed by (HashIndexOps::bits_of), so that a
// wide table grows and shifts slots without looking at the members.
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
// Stores a position placed by `bits`.
inline void store(uint8_t& s, uint64_t, size_t pos) { s = static_cast<uint8_t>(pos + 1); }
inline void store(uint16_t& s, uint64_t, size_t pos) { s = static_cast<uint16_t>(pos + 1); }
inline void store(WideSlot& s, uint64_t bits, size_t pos) {
  s = {static_cast<uint32_t>(bits), static_cast<uint32_t>(pos + 1)};
}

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
inline unsigned log2_for(size_t n, unsigned width) {
  unsigned log2 = kSmallestLog2;
  while (usable(log2, width) < n) ++log2;
  return log2;
}

}  // namespace index_slots

// The places an owner keeps when it closes up its empty ones, so that the
// index can renumber its positions where they stand (a kept place's new
// place is the number of places kept before it) instead of placing every
// member again by its hash, which reads every member and writes a new table
// in hash order: past the caches, a miss for each member. A bit for each
// place and a running count for each word of 64, 0.25 bytes a place, read
// nearly in order when the table is walked.
class KeptPlaces {
 public:
  KeptPlaces() noexcept = default;
  KeptPlaces(const KeptPlaces&) = delete;
  KeptPlaces& operator=(const KeptPlaces&) = delete;
  ~KeptPlaces() { std::free(words_); }

  // Room for places 0 to count - 1, none kept yet; false when there is no
  // room (the index then places its members again).
  bool make(size_t count) noexcept {
    words_ = static_cast<Word*>(std::calloc(count / 64 + 1, sizeof(Word)));
    return words_ != nullptr;
  }
  // Keeps places first to first + n - 1; runs come in rising order.
  void keep_run(size_t first, size_t n) noexcept {
    while (n > 0) {
      const size_t bit = first % 64;
      const size_t take = std::min<size_t>(n, 64 - bit);
      const uint64_t mask = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << bit;
      words_[first / 64].bits |= mask;
      first += take;
      n -= take;
    }
  }
  // Counts the kept places before each word, once every run is kept.
  void count_up(size_t count) noexcept {
    uint64_t before = 0;
    for (size_t w = 0; w <= count / 64; ++w) {
      words_[w].before = before;
      before += ones(words_[w].bits);
    }
  }
  // The new place of a kept place.
  size_t new_place(size_t old) const noexcept {
    const Word& w = words_[old / 64];
    return w.before + ones(w.bits & ((uint64_t{1} << (old % 64)) - 1));
  }

 private:
  struct Word {
    uint64_t bits;
    uint64_t before;
  };
  // The bits set in a word, in a few instructions: std::popcount calls the
  // C library's table walk where the build may not assume the instruction.
  static size_t ones(uint64_t x) noexcept {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<size_t>((x * 0x0101010101010101u) >> 56);
  }
  Word* words_ = nullptr;
};

struct HashIndexOps {
  using Block = HashIndex::Block;
  using Outside = HashIndex::Outside;
  static_assert(sizeof(Block) == 16, "the count, the size, the width and the outside list");
  static constexpr size_t kNone = SIZE_MAX;

  static bool made(const HashIndex& ix) noexcept { return ix.block_ != nullptr; }

  // The index's seed: the process's, varied by the index's own address. A
  // container never moves while it lives, so the seed holds as long as the
  // index does, and two containers alive together hash apart; it takes no
  // room in the block.
  static uint64_t seed(const HashIndex& ix) { return hashing::index_seed() ^ reinterpret_cast<uintptr_t>(&ix); }
  static uint64_t hash(const HashIndex& ix, const HashKey& k) { return hashing::hash_key(seed(ix), k); }
  // Whether a wide table places keys by the high half of their hashes, which
  // keeps runs of numbers in order (dict_hash.h), or, once members piled up
  // there, scattered (bits_of). Narrow tables place by the low half either
  // way.
  static bool ordered(const HashIndex& ix) { return ix.block_ == nullptr || !ix.block_->scattered; }
  static uint64_t hash_text(const HashIndex& ix, const TextObject& t) { return hashing::hash_text(seed(ix), t); }

  // Calls f with the block's slots as an array of their own type.
  template <class F>
  static decltype(auto) with_slots(const Block* b, F f) {
    void* slots = const_cast<Block*>(b) + 1;
    switch (b->width) {
      case 1: return f(static_cast<uint8_t*>(slots));
      case 2: return f(static_cast<uint16_t*>(slots));
      default: return f(static_cast<index_slots::WideSlot*>(slots));
    }
  }

  static size_t mask(const Block* b) { return (size_t{1} << b->log2) - 1; }

  // The bits of a hash a block places a key by (its home is these bits
  // masked), which a wide slot keeps to turn other keys away: a narrow
  // table's low half; a wide table's high half, or, scattered, the group's
  // value from the low half (the golden-ratio step of the lane taken back
  // out, dict_hash.h) with the lane from the high half, so that a group of
  // eight numbers still shares a cache line.
  static uint64_t bits_of(const Block* b, uint64_t h) { return b->width != 8 ? h : wide_bits(b, h); }
  static uint64_t wide_bits(const Block* b, uint64_t h) {
    if (!b->scattered) [[likely]]
      return h >> 32;
    const uint64_t lane = (h >> 32) & 7;
    return (static_cast<uint32_t>(h - lane * 0x9e3779b9ull) & ~uint64_t{7}) | lane;
  }
  // The first slot past the reach of a walk from `home`, where it stops.
  // With no bound known that is the home itself, which a walk never comes
  // back to (it meets an empty slot first: a table is never full).
  static size_t stop_of(const Block* b, size_t home) {
    static_assert(kNoReach == 255, "no reach wraps to a stop at the home");
    return (home + ((b->reach + 1u) & 0xffu)) & mask(b);
  }

  // A reach of this means no bound is known: walks go on to an empty slot.
  static constexpr uint8_t kNoReach = UINT8_MAX;
  // An ordered table whose reach passes this turns scattered. A
  // table of keys placed at random, at most half full, does not reach it
  // in practice (its longest walk grows with the log of its size, about 80
  // slots at four million keys).
  static constexpr uint8_t kOrderedReach = 160;

  // Records that a member sits `distance` slots past its home.
  static void reached(Block* b, size_t distance) {
    if (distance > b->reach) b->reach = static_cast<uint8_t>(std::min<size_t>(distance, kNoReach));
  }
  // How far past its home a walk need look: every slot of a run when no
  // bound is known.
  static size_t bound(const Block* b) { return b->reach == kNoReach ? SIZE_MAX : b->reach; }

  // A block for a table of 2^log2 empty slots of a width, or null.
  static Block* try_allocate_block(unsigned log2, unsigned width) noexcept {
    const size_t slots = size_t{1} << log2;
    const size_t bytes = sizeof(Block) + slots * width;
    // Wide tables are large, and filled by a loop of stores rather than
    // cleared with the rest by calloc, which clears byte by byte here.
    void* block = width == 8 ? std::malloc(bytes) : std::calloc(1, bytes);
    if (block == nullptr) return nullptr;
    auto* b = static_cast<Block*>(block);
    if (width == 8) {
      *b = {};
      auto* s = reinterpret_cast<index_slots::WideSlot*>(b + 1);
      for (size_t i = 0; i < slots; ++i) s[i] = {1, 0};  // empty: no position
    }
    b->log2 = static_cast<uint8_t>(log2);
    b->width = static_cast<uint8_t>(width);
    b->reach = width == 8 ? 0 : kNoReach;  // narrow walks are short, and not bounded
    return b;
  }

  // The same, failing as operator new fails: the new handler (the tool's
  // memory reserve, support/memory_reserve.h) is asked for room until it
  // has none and throws std::bad_alloc.
  static Block* allocate_block(unsigned log2, unsigned width) {
    for (;;) {
      if (Block* b = try_allocate_block(log2, width)) return b;
      const std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) throw std::bad_alloc();
      handler();
    }
  }

  // The position whose member `matches`, or kNone, walking the run of
  // slots from the hash's home, each width in a loop of its own. When
  // there is none, `*empty` is the empty slot the walk ended at, where the
  // key would be placed (see insert_new_at).
  template <class Matches>
  [[gnu::always_inline]] static size_t find(const HashIndex& ix, uint64_t h, Matches matches,
                                            size_t* empty = nullptr) {
    const Block* b = ix.block_;
    if (b == nullptr) return kNone;
    const size_t m = mask(b);
    const void* slots = b + 1;
    switch (b->width) {
      case 1: return walk(static_cast<const uint8_t*>(slots), m, h, matches, empty);
      case 2: return walk(static_cast<const uint16_t*>(slots), m, h, matches, empty);
      default: return walk_wide(b, static_cast<const index_slots::WideSlot*>(slots), wide_bits(b, h), matches, empty);
    }
  }

  template <class Slot, class Matches>
  static size_t walk(const Slot* s, size_t m, uint64_t h, Matches matches, size_t* empty) {
    using namespace index_slots;
    for (size_t i = h & m;; i = (i + 1) & m) {
      const Slot slot = s[i];
      if (is_empty(slot)) {
        if (empty != nullptr) *empty = i;
        return kNone;
      }
      if (matches(position_of(slot))) return position_of(slot);
    }
  }

  // The same in wide slots, from the bits the key is placed by, which stops
  // past the table's reach (`*empty` is then kNone: the key's slot is not
  // known).
  template <class Matches>
  static size_t walk_wide(const Block* b, const index_slots::WideSlot* s, uint64_t bits, Matches matches,
                          size_t* empty) {
    using namespace index_slots;
    const auto check = static_cast<uint32_t>(bits);
    const size_t m = mask(b);
    const size_t home = bits & m;
    const size_t stop = stop_of(b, home);
    for (size_t i = home;;) {
      const WideSlot slot = s[i];
      if (is_empty(slot)) {
        if (empty != nullptr) *empty = i;
        return kNone;
      }
      if (may_hold(slot, check) && matches(position_of(slot))) return position_of(slot);
      i = (i + 1) & m;
      if (i == stop) [[unlikely]] {
        if (empty != nullptr) *empty = kNone;
        return kNone;
      }
    }
  }

  // The slot a hash's walk starts at, for a prefetch.
  static const void* home_slot(const HashIndex& ix, uint64_t h) {
    const Block* b = ix.block_;
    return with_slots(b, [&](auto* s) -> const void* { return s + (bits_of(b, h) & mask(b)); });
  }

  // The position the first slot of a hash's walk names when it may hold the
  // key, or kNone.
  static size_t first_candidate(const HashIndex& ix, uint64_t h) {
    const Block* b = ix.block_;
    return with_slots(b, [&](auto* s) -> size_t {
      using namespace index_slots;
      const uint64_t bits = bits_of(b, h);
      const auto slot = s[bits & mask(b)];
      return !is_empty(slot) && may_hold(slot, static_cast<uint32_t>(bits)) ? position_of(slot) : kNone;
    });
  }

  // The lowest position whose member `matches` in the whole run of slots
  // from the hash's home, or kNone: the first in the owner's order where
  // several members share a form.
  template <class Matches>
  static size_t find_first(const HashIndex& ix, uint64_t h, Matches matches) {
    const Block* b = ix.block_;
    if (b == nullptr) return kNone;
    const size_t m = mask(b);
    return with_slots(b, [&](auto* s) {
      using namespace index_slots;
      const uint64_t bits = bits_of(b, h);
      const auto check = static_cast<uint32_t>(bits);
      const size_t stop = stop_of(b, bits & m);
      size_t first = kNone;
      for (size_t i = bits & m; !is_empty(s[i]);) {
        const size_t pos = position_of(s[i]);
        if (pos < first && may_hold(s[i], check) && matches(pos)) first = pos;
        i = (i + 1) & m;
        if (i == stop) break;
      }
      return first;
    });
  }

  // The slot holding position `pos` in the run from the hash's home.
  static size_t slot_of(const HashIndex& ix, uint64_t h, size_t pos) {
    const Block* b = ix.block_;
    const size_t m = mask(b);
    return with_slots(b, [&](auto* s) {
      using namespace index_slots;
      size_t i = bits_of(b, h) & m;
      while (position_of(s[i]) != pos) i = (i + 1) & m;  // it is there
      return i;
    });
  }

  static void place(Block* b, uint64_t h, size_t pos) {
    const size_t m = mask(b);
    with_slots(b, [&](auto* s) {
      using namespace index_slots;
      using Slot = std::remove_cvref_t<decltype(*s)>;
      const uint64_t bits = bits_of(b, h);
      const size_t home = bits & m;
      size_t i = home;
      while (!is_empty(s[i])) i = (i + 1) & m;
      store(s[i], bits, pos);
      if constexpr (std::is_same_v<Slot, WideSlot>) reached(b, (i - home) & m);
    });
  }

  // Whether a block's ordered placement has piled members up: it must
  // turn scattered before the walks through the pile grow long.
  static bool piled_up(const Block* b) { return b->width == 8 && !b->scattered && b->reach > kOrderedReach; }

  // Empties a block's table and makes it place keys scattered.
  static void empty_scattered(Block* b) {
    auto* s = reinterpret_cast<index_slots::WideSlot*>(b + 1);
    const size_t slots = mask(b) + 1;
    for (size_t i = 0; i < slots; ++i) s[i] = {1, 0};
    b->scattered = true;
    b->reach = 0;
  }

  // Places every member of `members` in the empty table of `b`, and gives
  // their count. Members that pile up in an ordered table are placed again
  // scattered, at once, so that no placement walks through a long pile.
  template <class Members>
  static size_t place_all(Block* b, uint64_t seed, const Members& members) {
    const size_t count = members.count();
    for (;;) {
      size_t used = 0;
      for (size_t pos = 0; pos < count; ++pos) {
        if (const TextObject* t = members.text_at(pos)) {  // the common key, hashed in place
          place(b, hashing::hash_text(seed, *t), pos);
          ++used;
        } else if (const std::optional<HashKey> k = members.key_at(pos)) {
          place(b, hashing::hash_key(seed, *k), pos);
          ++used;
        }
        if (piled_up(b)) [[unlikely]]
          break;
      }
      if (!piled_up(b)) return used;
      empty_scattered(b);
    }
  }

  // A new table of 2^log2 slots of `width` bytes holding every member the
  // index holds, at the positions it holds them at. Fails before anything
  // changed.
  template <class Members>
  static void rebuild(HashIndex& ix, unsigned log2, uint8_t width, const Members& members) {
    move_to(ix, allocate_block(log2, width), members);
  }

  // Moves the index to the empty table of `b`: wide slots are moved as
  // they are into wide slots, else every member is placed from `members`.
  template <class Members>
  static void move_to(HashIndex& ix, Block* b, const Members& members) noexcept {
    Block* old = ix.block_;
    b->outside = old != nullptr ? old->outside : nullptr;
    if (old != nullptr && old->width == 8 && b->width == 8) {
      // Wide slots keep the bits they are placed by (a table has fewer
      // than 2^32 slots): the members need not be looked at.
      using index_slots::WideSlot;
      const auto* from = reinterpret_cast<const WideSlot*>(old + 1);
      auto* to = reinterpret_cast<WideSlot*>(b + 1);
      const size_t m = mask(b);
      const size_t n = mask(old) + 1;
      for (size_t i = 0; i < n; ++i) {
        const WideSlot slot = from[i];
        if (index_slots::is_empty(slot)) continue;
        const size_t home = slot.hash & m;
        size_t j = home;
        while (!index_slots::is_empty(to[j])) j = (j + 1) & m;
        to[j] = slot;
        reached(b, (j - home) & m);
      }
      b->scattered = old->scattered;
      b->used = old->used;
    } else {
      b->used = static_cast<uint32_t>(place_all(b, seed(ix), members));
    }
    ix.block_ = b;
    std::free(old);
  }

  // Whether renumber, after an owner closes up to `live` members, would use
  // the places it kept.
  static bool renumbers_kept(const HashIndex& ix, size_t live) noexcept {
    return ix.block_ != nullptr && ix.block_->width == 8 && index_slots::width_for_positions(2 * live + 1) == 8;
  }

  // The table made again for members that have new positions (a dict or set
  // that closed up its empty places), sized for them with room for as many
  // positions again: in a new block, or, if there is no room for one, in
  // the one it has, whose slots are wide enough for the lower positions.
  // Never fails.
  //
  // With `kept` (the places the owner kept, see KeptPlaces) a wide table
  // that stays wide is renumbered where it stands: its slots keep the bits
  // they are placed by, so each keeps its slot and only its position
  // changes; the table is kept until it is sparse (shrink_if_sparse), as a
  // table that loses members without closing up is.
  template <class Members>
  static void renumber(HashIndex& ix, const Members& members, const KeptPlaces* kept = nullptr) noexcept {
    using namespace index_slots;
    Block* old = ix.block_;
    // Room for half as many members again, and positions twice as many:
    // a container that keeps gaining and losing members (a sliding window)
    // then needs no other table before it closes up again.
    const size_t n = old->used + old->used / 2 + 1;
    const uint8_t width = width_for_positions(2 * members.count() + 1);
    const unsigned log2 = log2_for(n, width);
    if (kept != nullptr && old->width == 8 && width == 8) {
      auto* s = reinterpret_cast<WideSlot*>(old + 1);
      const size_t slots = mask(old) + 1;
      for (size_t i = 0; i < slots; ++i)
        if (!is_empty(s[i])) s[i].pos = static_cast<uint32_t>(kept->new_place(s[i].pos - size_t{1}) + 1);
      shrink_if_sparse(ix, members);
      return;
    }
    Block* b = nullptr;
    if (log2 != old->log2 || width != old->width) b = try_allocate_block(log2, width);
    if (b != nullptr) {
      b->outside = old->outside;
      if (b->width == 8) b->scattered = old->scattered && old->width == 8;
      std::free(old);
    } else {  // the same block, emptied
      b = old;
      with_slots(b, [&](auto* s) {
        using Slot = std::remove_cvref_t<decltype(*s)>;
        const size_t slots = mask(b) + 1;
        for (size_t i = 0; i < slots; ++i) s[i] = Slot{};
      });
      if (b->width == 8) b->reach = 0;
    }
    b->used = static_cast<uint32_t>(place_all(b, seed(ix), members));
    ix.block_ = b;
  }

  // Room for n members at positions below `positions` without a new table.
  template <class Members>
  static void reserve(HashIndex& ix, size_t n, size_t positions, const Members& members) {
    using namespace index_slots;
    // Positions and slot numbers must fit the 32-bit fields.
    if (n > size_t{1} << 31 || positions > size_t{1} << 31) throw std::bad_alloc();
    const Block* b = ix.block_;
    const uint8_t width = std::max(b != nullptr ? b->width : uint8_t{1}, width_for_positions(positions));
    unsigned log2 = log2_for(n, width);
    if (b != nullptr && b->width == width) log2 = std::max(log2, unsigned{b->log2});
    // A table made wider because the positions grew is made larger too, as
    // if it had grown: the members still coming would soon fill it.
    if (b != nullptr && b->width != width) log2 = std::max(log2, log2_for(2 * n, width));
    if (b == nullptr || log2 != b->log2 || width != b->width) rebuild(ix, log2, width, members);
  }

  // A table smaller by at least half, when its members fill less than an
  // eighth of it: a container that has lost most of its members gives the
  // room back. Nothing happens if there is no room for the new block.
  template <class Members>
  static void shrink_if_sparse(HashIndex& ix, const Members& members) noexcept {
    using namespace index_slots;
    const Block* b = ix.block_;
    if (b == nullptr || b->log2 <= kSmallestLog2 + 1 || size_t{b->used} * 8 > usable(b->log2, b->width)) return;
    const unsigned log2 = log2_for(std::max<size_t>(b->used, 1) * 2, b->width);
    if (log2 >= b->log2) return;
    if (Block* smaller = try_allocate_block(log2, b->width)) move_to(ix, smaller, members);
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
    using namespace index_slots;
    Block* b = ix.block_;
    if (b->used + size_t{1} > usable(b->log2, b->width) || pos >= positions_for_width(b->width)) {
      reserve(ix, b->used + size_t{1}, pos + 1, members);
      b = ix.block_;
      empty = kNone;
    }
    if (empty == kNone) {
      place(b, h, pos);
    } else {
      with_slots(b, [&](auto* s) {
        const uint64_t bits = bits_of(b, h);
        store(s[empty], bits, pos);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*s)>, WideSlot>) reached(b, (empty - bits) & mask(b));
      });
    }
    ++b->used;
    if (piled_up(b)) [[unlikely]]
      scatter(ix, h, pos, members);
  }

  // The members of an ordered table piled up: they are placed again
  // scattered, the new one at `pos` by its hash `h` too, in a new table if
  // there is room for one (else walks are only longer). A hash places a key
  // either way, so `h` still serves.
  template <class Members>
  [[gnu::noinline, gnu::cold]] static void scatter(HashIndex& ix, uint64_t h, size_t pos,
                                                   const Members& members) noexcept {
    Block* b = ix.block_;
    Block* scattered = try_allocate_block(b->log2, b->width);
    if (scattered == nullptr) return;
    empty_scattered(scattered);
    scattered->outside = b->outside;
    scattered->used = static_cast<uint32_t>(place_all(scattered, seed(ix), members) + 1);
    place(scattered, h, pos);
    std::free(b);
    ix.block_ = scattered;
  }

  // Frees a slot, shifting later members of its probe run back so that no
  // run is broken (no tombstones). A narrow slot's home is found from the
  // hash of its member, which the owner still holds.
  template <class Members>
  static void erase_slot(HashIndex& ix, size_t hole, const Members& members) {
    using namespace index_slots;
    Block* b = ix.block_;
    const size_t m = mask(b);
    const uint64_t seed = HashIndexOps::seed(ix);
    with_slots(b, [&](auto* s) {
      constexpr bool wide = std::is_same_v<std::remove_cvref_t<decltype(*s)>, WideSlot>;
      const size_t reach = bound(b);
      size_t i = hole;
      while (true) {
        i = (i + 1) & m;
        const auto slot = s[i];
        if (is_empty(slot)) break;
        // A slot further past the hole than the table's reach has its home
        // past the hole, and so has every slot after it.
        if (wide && ((i - hole) & m) > reach) break;
        size_t home;
        if constexpr (wide) {
          home = slot.hash & m;
        } else {
          const size_t pos = position_of(slot);
          const TextObject* t = members.text_at(pos);
          home = (t != nullptr ? hashing::hash_text(seed, *t) : hashing::hash_key(seed, *members.key_at(pos))) & m;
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

  // Forgets the member that `matches`; gives the position it recorded, or none.
  template <class Matches, class Members>
  static std::optional<size_t> erase(HashIndex& ix, uint64_t h, Matches matches, const Members& members) {
    const Block* b = ix.block_;
    if (b == nullptr) return std::nullopt;
    const size_t m = mask(b);
    size_t pos = kNone;
    const size_t slot = with_slots(b, [&](auto* s) -> size_t {
      using namespace index_slots;
      const uint64_t bits = bits_of(b, h);
      const auto check = static_cast<uint32_t>(bits);
      const size_t stop = stop_of(b, bits & m);
      for (size_t i = bits & m;;) {
        if (is_empty(s[i])) return kNone;
        if (may_hold(s[i], check) && matches(position_of(s[i]))) {
          pos = position_of(s[i]);
          return i;
        }
        i = (i + 1) & m;
        if (i == stop) return kNone;
      }
    });
    if (slot == kNone) return std::nullopt;
    erase_slot(ix, slot, members);
    return pos;
  }

  // Forgets the member at `pos`, which the table holds under hash h.
  template <class Members>
  static void erase_position(HashIndex& ix, uint64_t h, size_t pos, const Members& members) {
    erase_slot(ix, slot_of(ix, h, pos), members);
  }

  // ---- the positions kept outside the table -------------------------------

  static std::span<uint32_t> outside(const HashIndex& ix) noexcept {
    const Outside* o = ix.block_ != nullptr ? ix.block_->outside : nullptr;
    if (o == nullptr) return {};
    return {const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(o + 1)), o->count};
  }

  // Records `pos`, above every position recorded. Fails before anything changed.
  static void add_outside(HashIndex& ix, size_t pos) {
    Block* b = ix.block_;
    Outside* o = b->outside;
    if (o == nullptr || o->count == o->capacity) {
      const uint32_t capacity = o == nullptr ? 4 : o->capacity * 2;
      void* grown;
      for (;;) {
        grown = std::realloc(o, sizeof(Outside) + size_t{capacity} * sizeof(uint32_t));
        if (grown != nullptr) break;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
      }
      const bool fresh = o == nullptr;
      o = static_cast<Outside*>(grown);
      if (fresh) o->count = 0;
      o->capacity = capacity;
      b->outside = o;
    }
    reinterpret_cast<uint32_t*>(o + 1)[o->count++] = static_cast<uint32_t>(pos);
  }

  // Forgets the recorded `pos`.
  static void erase_outside(HashIndex& ix, size_t pos) noexcept {
    Outside* o = ix.block_->outside;
    uint32_t* first = reinterpret_cast<uint32_t*>(o + 1);
    uint32_t* last = first + o->count;
    uint32_t* at = std::lower_bound(first, last, static_cast<uint32_t>(pos));
    std::memmove(at, at + 1, static_cast<size_t>(last - at - 1) * sizeof(uint32_t));
    if (--o->count == 0) {
      std::free(o);
      ix.block_->outside = nullptr;
    }
  }

  static void clear(HashIndex& ix) noexcept {
    if (ix.block_ == nullptr) return;
    std::free(ix.block_->outside);
    std::free(ix.block_);
    ix.block_ = nullptr;
  }
};

}  // namespace tovik
