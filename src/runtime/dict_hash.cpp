// Hashing for dicts and sets: the forms of keys and members, the seeds and
// the hash of a form. The rule of forms is stated in dict_hash.h.
#include "runtime/dict_hash.h"

#include <sys/random.h>
#include <time.h>

#include <cmath>

namespace tovik {

namespace {

using namespace hashing;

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

HashKey float_key(double d) {
  if (d == 0) d = 0.0;  // -0.0 as 0.0
  HashKey k;
  k.kind = HashKey::Kind::Float;
  std::memcpy(&k.float_bits, &d, sizeof d);
  return k;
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

std::optional<HashKey> dict_number_key(const Value& key) {
  switch (key.tag()) {
    case Tag::Int: {
      if (key.is_small_int()) {
        const int64_t n = key.as_small_int();
        constexpr int64_t kLimit = int64_t{1} << 53;
        if (n > -kLimit && n < kLimit) return std::nullopt;
      }
      const i128 n = key.as_int();
      constexpr i128 kLimit = i128{1} << 53;
      if (n > -kLimit && n < kLimit) return std::nullopt;
      // The nearest double, as the language's equality converts an integer
      // to compare it with a float.
      return float_key(static_cast<double>(n));
    }
    case Tag::Float: {
      const double d = key.as_float();
      if (std::isnan(d) || small_integral_float(d)) return std::nullopt;
      return float_key(d);
    }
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
      return float_key(d);
    }
    case Tag::Text: return text_key(member.text_object());
    default: return std::nullopt;
  }
}

namespace hashing {

uint64_t float_run_value(uint64_t bits) {
  constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) return negative ? kP0 : kP1;  // an infinity (NaN is not hashed)
  int exponent;
  if (biased == 0) {  // subnormal
    exponent = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  // 2^e modulo the prime is 2^(e mod 61): rotate the mantissa (below 2^53)
  // left by that within 61 bits.
  const int turn = ((exponent % 61) + 61) % 61;
  uint64_t value = turn == 0 ? mantissa : ((mantissa << turn) | (mantissa >> (61 - turn))) & kPrime;
  if (value == kPrime) value = 0;
  return negative ? (value == 0 ? 0 : kPrime - value) : value;
}

uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  const auto read64 = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = seed ^ mum(n ^ kP0, kP1);
  for (; n >= 16; n -= 16, p += 16) h = mum(read64(p) ^ kP1 ^ h, read64(p + 8) ^ kP2);
  // The tail, zero-padded; the length mixed in above tells "a" from "a\0".
  char tail[16] = {};
  std::memcpy(tail, p, n);
  return mum(read64(tail) ^ kP1 ^ h, read64(tail + 8) ^ kP3);
}

// The clock and an address stand in if the system's entropy is unavailable.
uint64_t draw_seed() {
  uint64_t s = 0;
  if (getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s)) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    s = mum(static_cast<uint64_t>(ts.tv_nsec) ^ kP2, reinterpret_cast<uintptr_t>(&s) ^ kP3);
  }
  return s;
}

[[gnu::noinline]] uint64_t make_text_hash(const TextObject& t) {
  static const uint64_t seed = draw_seed();
  const uint64_t h = hash_bytes(t.view(), seed);
  t.hash = h != 0 ? h : 1;
  return t.hash;
}

}  // namespace hashing

}  // namespace tovik
