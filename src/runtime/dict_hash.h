// Hashing for dicts and sets: the hashable form of a key or member (a
// HashKey) and its hash under an index's seed.
//
// The rule of forms, which dict.h builds its lookups on:
//  - a dict key has a HashKey when it is 空, a boolean, an integer or an
//    integral float below 2^53 in magnitude (as Int; -0.0 as 0) or a text.
//    Two keys with equal HashKeys are equal, and such a key equals no key
//    without one except an exact decimal;
//  - a dict key that is any other number except NaN (an integer or integral
//    float of 2^53 and more, a fractional or infinite float) has a number
//    form instead: a Float HashKey of the bits of its nearest double (-0.0
//    as 0.0). Equal numbers have equal nearest doubles (an integer equals a
//    float when its nearest double does), so equal keys share the form; keys
//    with one form need not be equal (2^53 and 2^53 + 1 are not, though both
//    equal 2.0^53), so the form only names the candidates;
//  - a set member has a HashKey when it is 空, a boolean, an integer of any
//    size (as Int), a float other than NaN (integral below 2^53 as Int, the
//    others as the Float bits) or a text. Set members with equal HashKeys
//    are equal, and members with different ones are told apart, so a set
//    holding 2^60 does not hold 2.0^60.
//
// The seeds: texts cache a hash seeded once per process, so it holds
// wherever the text goes; every index mixes in a seed of its own (the
// process's varied by the index's address, dict_index.h), so no script can
// depend on hash order. Numbers chosen to collide in a wide table's order
// (hash_number) only turn that table to scattered placement, where no
// chosen keys collide but within a group of eight.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "runtime/objects.h"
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

std::optional<HashKey> dict_hash_key(const Value& key);
std::optional<HashKey> set_hash_key(const Value& member);
// The number form of a dict key that has no HashKey; none for every other
// value (NaN included).
std::optional<HashKey> dict_number_key(const Value& key);

namespace hashing {

constexpr uint64_t kP0 = 0xa0761d6478bd642full;
constexpr uint64_t kP1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kP2 = 0x8ebc6af09c88c6e3ull;
constexpr uint64_t kP3 = 0x589965cc75374cc3ull;

// Folded 64x64->128 multiply: the mixing step of the hash.
inline uint64_t mum(uint64_t a, uint64_t b) {
  const u128 r = static_cast<u128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// A seed from the system's entropy.
uint64_t draw_seed();

// The hash of a run of bytes under a seed; a text's cached hash is this of
// its bytes under the process's text seed.
uint64_t hash_bytes(std::string_view bytes, uint64_t seed);

// The process's seed for indexes, drawn once, so that a container made on
// one thread is found alike on every other.
inline uint64_t index_seed() {
  static const uint64_t seed = draw_seed() | 1;
  return seed;
}

// The hash a text caches, made on first use (never 0).
uint64_t make_text_hash(const TextObject& t);
inline uint64_t text_hash(const TextObject& t) {
  if (t.hash == 0) [[unlikely]]
    return make_text_hash(t);
  return t.hash;
}

// A text's hash under an index's seed, and any HashKey's.
inline uint64_t hash_text(uint64_t seed, const TextObject& t) { return mum(text_hash(t) ^ seed, kP3); }

// A float's value modulo the prime 2^61 - 1 (negated for a negative float),
// for hash_number: x = m * 2^e, and 2^61 is 1 modulo that prime, so the
// value is the mantissa rotated by e within 61 bits. Floats a constant step
// apart come out a constant apart modulo the prime, and a step of one
// (2^53 + i, i + 0.5) one apart, as integers do: a run of i * 0.5 + 0.25
// is two interleaved runs of values, each walked in order. Infinities have values of their own; NaN is
// never hashed.
uint64_t float_run_value(uint64_t float_bits);

// A number's hash in groups: eight neighbouring numbers (0 to 7, 8 to 15,
// ...) share one value mixed with the seed, so numbers chosen to collide can
// only fill a group. The high half puts the eight in neighbouring values, so
// a table placing by it holds them in one cache line; the low half tells
// them apart by odd multiples of the golden ratio.
inline uint64_t grouped_number_hash(uint64_t seed, uint64_t v) {
  const uint64_t r = mum((v >> 3) ^ seed ^ kP1, kP2);
  const uint64_t lane = v & 7;
  const uint64_t high = ((r >> 32) & ~uint64_t{7}) | lane;
  const uint64_t low = static_cast<uint32_t>(r + lane * 0x9e3779b9ull);
  return high << 32 | low;
}

// The hash of a number under a seed, as an index reads it (dict_index.h).
// Numbers are mostly added and looked up in runs (0, 1, 2, ...), and a table
// past the caches must then be read in order, not at a cache miss a key.
//  - The low half, which places keys in the small narrow tables (in the
//    caches anyway), is the grouped hash's.
//  - The high half, which places keys in wide tables, is the number itself
//    plus the seed's high half and a mix of its bits past 32: a run of
//    numbers takes a run of slots in key order and never collides with
//    itself, as in CPython's tables. Numbers a table's size apart share a
//    home, so a wide table whose members pile up places them scattered
//    instead (dict_index_ops.h): by their group's seeded value from the low
//    half, which no chosen keys can make collide but within a group, and
//    their lane.
//
// The high half's three lowest bits are the number's own (its lane in its
// group of eight), so that a table placing scattered can still put the
// eight in one cache line (HashIndexOps::bits_of).
inline uint64_t hash_number(uint64_t seed, uint64_t v) {
  constexpr uint64_t kLanes = 7;
  const uint64_t fold = v >> 32 == 0 ? 0 : mum(v >> 32, kP0);  // the bits past 32, mixed: runs of them apart
  const uint64_t high = static_cast<uint32_t>(v + ((fold + (seed >> 32)) & ~kLanes));
  return high << 32 | static_cast<uint32_t>(grouped_number_hash(seed, v));
}

inline uint64_t hash_key(uint64_t seed, const HashKey& k) {
  switch (k.kind) {
    case HashKey::Kind::Null: return mum(seed ^ kP0, kP3);
    case HashKey::Kind::Int: {
      const u128 u = static_cast<u128>(k.integer);
      if (k.integer == static_cast<int64_t>(k.integer)) [[likely]]
        return hash_number(seed, static_cast<uint64_t>(u));
      // Integers wider than 64 bits (set members only) are rare; no runs.
      return mum(static_cast<uint64_t>(u) ^ seed ^ kP1, static_cast<uint64_t>(u >> 64) ^ (seed * kP0) ^ kP2);
    }
    case HashKey::Kind::Text: return hash_text(seed, *k.text);
    case HashKey::Kind::Float: return hash_number(seed, float_run_value(k.float_bits));
  }
  return 0;
}

// Whether two texts hold the same bytes. Keys of one dict often share their
// length and their first bytes (the lead bytes of Chinese characters), so
// the last byte is compared before the whole.
// Keys are mostly short: up to 16 bytes, two words of each are compared in
// place (overlapping when shorter than 16) instead of calling memcmp.
inline bool same_text(const TextObject& a, const TextObject& b) {
  if (&a == &b) return true;
  const size_t n = a.size();
  if (b.size() != n) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  const auto half = [](const char* at) {
    uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  if (n >= 8) {
    if (n <= 16) return word(p) == word(q) && word(p + n - 8) == word(q + n - 8);
    return p[n - 1] == q[n - 1] && std::memcmp(p, q, n - 1) == 0;
  }
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// Equality of two HashKeys.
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

}  // namespace hashing

}  // namespace tovik
