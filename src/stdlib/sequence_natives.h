// What the 迭代 and 容器 modules share (stdlib/itermod.cpp defines it): the
// two functions both modules offer under their own rows (取前, 取后), the
// cutting of items into consecutive groups behind 迭代.分组 and 容器.分块,
// and the reading of a sequence behind the tallies (迭代.去重, 容器.计数 and
// 容器.最多).
//
// A sequence argument is read at once through native_arg_to_items (a tally
// reads a list where it stands instead); a count
// through native_arg_to_i128, compared with lengths at its full 128-bit
// value, so a count larger than any sequence simply means all the items.
// Results are built eagerly, as fresh lists.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

class ValueVector;

// 取前(可迭代, 个数) and 取后(可迭代, 个数): the first or last items in input
// order; [] for a negative count.
RunResult take_first_items(std::span<const Value> args, Host& host);
RunResult take_last_items(std::span<const Value> args, Host& host);

// The items of `sequence` cut into consecutive lists of `size` items, the
// last holding what is left. A size below 1 is the 值错误
// "「名」的每{unit}个数要大于 0，得到了 …" (unit 组 or 块).
RunResult chunk_items(const Value& sequence, const Value& size, std::string_view name, std::string_view unit);

// The items of a sequence argument for a function that runs no script code
// while it reads them (the tallies): a list's where they stand, nothing
// copied, and otherwise those native_arg_to_items takes out of it, with its
// refusal. Valid while the argument is.
class ItemsInPlace {
 public:
  static Result<ItemsInPlace> of(const Value& v);
  std::span<const Value> view() const noexcept;

 private:
  const ValueVector* list_ = nullptr;
  std::vector<Value> taken_;
};

inline constexpr std::string_view kTakeFirstDoc = "取序列的前几项：取前([1, 2, 3], 2) → [1, 2]；个数为负时得 []。";
inline constexpr std::string_view kTakeLastDoc = "取序列的最后几项，保持原顺序：取后([1, 2, 3], 2) → [2, 3]。";

}  // namespace tovik
