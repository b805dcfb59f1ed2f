// Comparison, equality, ordering, membership and identity. None of these
// calls user code: instances compare by identity only.
#pragma once

#include <cstdint>
#include <string>

#include "contract/operators.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// Three-way result; kNotComparable reads as 254 unsigned.
inline constexpr int8_t kNotComparable = -2;

// Equality and ordering walk nested containers on a stack of their own, so
// any depth that fits in memory gives its answer. A pair of containers met
// again while it is still being compared (a structure that holds itself)
// counts as equal at that point, so self-holding structures compare by their
// shape and every comparison ends; everything else keeps its equality (a
// list holding NaN or a function is unequal to itself).

RunResult compare_values(int code, Value left, Value right);
bool values_equal(const Value& left, const Value& right);
int8_t three_way_compare(const Value& left, const Value& right);
Result<bool> contains_value(const Value& container, const Value& item);

struct IdentityKey {
  enum class Kind : uint8_t { Simple, Text, Id };
  Kind kind = Kind::Simple;
  bool is_null = false;
  bool flag = false;
  std::string type_name;
  std::string text;
  uint64_t id = 0;
  bool operator==(const IdentityKey&) const = default;
};
Result<IdentityKey> identity_key_of(const Value& v);

}  // namespace tovik
