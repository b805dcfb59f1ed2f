// Values grouped by their display text, as the tallies of 容器 and 迭代 tell
// items apart: the integer 1 and the text 1 are one group, 1 and 1.0 are
// two, and so are 1 and 真; two lists that show alike are one.
//
// The table keeps no copy of the texts it groups by. Each caller keeps the
// first value of every group in a list of its own, and the table holds only
// positions into that list beside 32 bits of each group's hash. A value's
// display text is read where it is cheap to come by and never kept: a text's
// own bytes, an integer's digits and a float's shortest digits written aside
// for the moment, the words of 空, 真 and 假. Two values of one of those
// kinds compare as values (two floats by their bits, every NaN alike), and a
// value of one kind with a value of another by those texts. Only the first
// value of a group of any other kind (a container, a decimal, an instance,
// a date ...) has its display text kept, written out when it was met: a list
// may change after it heads a group (a key function that keeps adding to
// one), and the group stays that of the text it showed then.
//
// Groups are numbered from 0 in the order they were first met. A table
// holds fewer than 2^32 - 1 of them; more throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace tovik {

// The display text of one value as the groups read it.
class ShownValue {
 public:
  explicit ShownValue(const Value& v);
  ShownValue(const ShownValue&) = delete;
  ShownValue& operator=(const ShownValue&) = delete;

  std::string_view text() const noexcept { return text_; }
  // Whether the text was written out for a kind whose text a group keeps.
  bool kept() const noexcept { return kept_; }
  // The written text, moved out; text() is not read after.
  std::string take() noexcept { return std::move(owned_); }

 private:
  char digits_[24];
  std::string owned_;
  std::string_view text_;
  bool kept_ = false;
};

class DisplayGroups {
 public:
  struct Placed {
    size_t group;
    bool fresh;  // a new group: the caller appends the value as its first
  };

  // The group whose display text v has; a new one, numbered size() before
  // the call, when there is none yet. `first(g)` gives the first value of
  // group g from the caller's list.
  template <class First>
  Placed place(const Value& v, const First& first) {
    ShownValue shown(v);
    const uint32_t check = check_of(shown.text());
    if (4 * (size_t{count_} + 1) > 3 * slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t at = check & mask;
    for (; slots_[at].group != kEmpty; at = (at + 1) & mask) {
      const Slot s = slots_[at];
      if (s.check == check && shows_as(v, shown, first(s.group), s.group)) return {s.group, false};
    }
    return {add(at, check, shown), true};
  }

  size_t size() const noexcept { return count_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t check = 0;  // 32 bits of the hash of the group's display text
    uint32_t group = kEmpty;
  };

  static uint32_t check_of(std::string_view text) noexcept;
  // Whether v, shown as `shown`, has the display text of group g, whose
  // first value is `first`.
  bool shows_as(const Value& v, const ShownValue& shown, const Value& first, uint32_t g) const;
  uint32_t add(size_t at, uint32_t check, ShownValue& shown);
  void grow();

  std::vector<Slot> slots_;  // a power of two of them, at most three quarters used
  uint32_t count_ = 0;
  // The kept texts, by group, in the order of the groups.
  std::vector<std::pair<uint32_t, std::string>> kept_;
};

}  // namespace tovik
