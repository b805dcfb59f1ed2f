// Values grouped by their display text (see display_groups.h).
#include "stdlib/display_groups.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "runtime/display.h"
#include "runtime/objects.h"
#include "support/text/int_text.h"

namespace tovik {

namespace {

using u128 = unsigned __int128;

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

// Drawn once per process, so that no script can choose texts that all fall
// on one slot; the clock and an address stand in where the system has no
// entropy to give.
uint64_t draw_seed() {
  uint64_t s = 0;
  if (getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s)) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    s = mum(static_cast<uint64_t>(ts.tv_nsec) ^ kP2, reinterpret_cast<uintptr_t>(&s) ^ kP3);
  }
  return s;
}

uint64_t hash_bytes(std::string_view s) {
  static const uint64_t seed = draw_seed();
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = seed ^ mum(n ^ kP0, kP1);
  for (; n >= 16; n -= 16, p += 16) h = mum(read64(p) ^ kP1 ^ h, read64(p + 8) ^ kP2);
  // The tail, zero-padded; the length mixed in above tells "a" from "a\0".
  char tail[16] = {};
  std::memcpy(tail, p, n);
  return mum(read64(tail) ^ kP1 ^ h, read64(tail + 8) ^ kP3);
}

// The kinds whose display text is made again from the value whenever it is
// compared, rather than kept.
bool made_again(const Value& v) {
  switch (v.tag()) {
    case Tag::Null:
    case Tag::Bool:
    case Tag::Int:
    case Tag::Float:
    case Tag::Text: return true;
    default: return false;
  }
}

bool same_float_text(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;  // shortest digits tell every two doubles apart, -0.0 from 0.0 too
}

}  // namespace

ShownValue::ShownValue(const Value& v) {
  switch (v.tag()) {
    case Tag::Text: text_ = v.as_text(); return;
    case Tag::Null: text_ = "空"; return;
    case Tag::Bool: text_ = v.as_bool() ? "真" : "假"; return;
    case Tag::Int:
      if (v.is_small_int()) {
        const auto written = std::to_chars(digits_, digits_ + sizeof digits_, v.as_small_int());
        text_ = std::string_view(digits_, static_cast<size_t>(written.ptr - digits_));
        return;
      }
      append_i128(owned_, v.as_int());
      break;
    case Tag::Float: owned_ = float_to_display_string(v.as_float()); break;
    default:
      owned_ = value_to_display_string(v);
      kept_ = true;
      break;
  }
  text_ = owned_;
}

uint32_t DisplayGroups::check_of(std::string_view text) noexcept {
  const uint64_t h = hash_bytes(text);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool DisplayGroups::shows_as(const Value& v, const ShownValue& shown, const Value& first, uint32_t g) const {
  if (v.tag() == first.tag()) {
    switch (v.tag()) {
      case Tag::Text: return v.payload_id() == first.payload_id() || v.as_text() == first.as_text();
      case Tag::Int: return v.as_int() == first.as_int();
      case Tag::Float: return same_float_text(v.as_float(), first.as_float());
      case Tag::Bool: return v.as_bool() == first.as_bool();
      case Tag::Null: return true;
      default: break;
    }
  }
  if (made_again(first)) return ShownValue(first).text() == shown.text();
  const auto kept = std::lower_bound(kept_.begin(), kept_.end(), g,
                                     [](const std::pair<uint32_t, std::string>& k, uint32_t n) { return k.first < n; });
  return kept->second == shown.text();
}

uint32_t DisplayGroups::add(size_t at, uint32_t check, ShownValue& shown) {
  if (count_ == kEmpty - 1) throw std::bad_alloc();
  const uint32_t g = count_;
  if (shown.kept()) kept_.emplace_back(g, shown.take());
  slots_[at] = {check, g};
  ++count_;
  return g;
}

void DisplayGroups::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.group == kEmpty) continue;
    size_t at = s.check & mask;
    while (slots_[at].group != kEmpty) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

}  // namespace tovik
