// Values grouped by their display text (see display_groups.h).
#include "stdlib/display_groups.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "runtime/dict_hash.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "support/text/int_text.h"

namespace tovik {

namespace {

// Texts are spread by the dicts' hash of bytes, under a seed drawn once
// per process, so that no script can choose texts that all fall on one
// slot.
uint64_t group_seed() {
  static const uint64_t seed = hashing::draw_seed();
  return seed;
}

// The integer a display text shows, when it is written as an integer's
// display text is ("0", or an optional minus and digits without a leading
// zero) and has at most 18 digits. Whether it is depends on the text
// alone, so the text 12 and the integer 12 hash alike.
bool integer_shown(std::string_view t, int64_t& value) {
  const bool negative = !t.empty() && t[0] == '-';
  const std::string_view digits = t.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18 || (digits[0] == '0' && (digits.size() > 1 || negative))) return false;
  int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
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

// Integers are tallied in runs as often as they are looked up in them, so
// they take the numbers' grouped hash (dict_hash.h), whose high half puts
// eight neighbours in neighbouring slots: a tally of 0, 1, 2 ... then walks its
// table in order, not at a cache miss an item.
uint32_t DisplayGroups::check_of(std::string_view text) noexcept {
  if (int64_t v; integer_shown(text, v)) return static_cast<uint32_t>(hashing::grouped_number_hash(group_seed(), static_cast<uint64_t>(v)) >> 32);
  const uint64_t h = hashing::hash_bytes(text, group_seed());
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
