// The 随机 module: integers, floats, choices and shuffles drawn from the
// process-wide source of support/random/random_source.h. The functions keep no
// state of their own; every draw goes through the source's lock.
#include <utility>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "support/random/random_source.h"

namespace tovik {

namespace {

// An index below `count` (count >= 1), every one equally likely.
size_t random_index(size_t count) { return static_cast<size_t>(random_up_to(count - 1)); }

RunResult random_int(std::span<const Value> args, Host&) {
  const i128 low = TVK_TRY(native_arg_to_i128(args[0]));
  const i128 high = TVK_TRY(native_arg_to_i128(args[1]));
  if (high < low)
    return run_error(ErrorKind::ValueError, "「随机整数」的下界 " + value_to_display_string(args[0]) + " 比上界 " +
                                                value_to_display_string(args[1]) + " 还大");
  // The span is exact in unsigned 128 bits even from the smallest integer
  // to the largest, and so is the sum below (it wraps back into range).
  const u128 span = static_cast<u128>(high) - static_cast<u128>(low);
  return Value::integer(static_cast<i128>(static_cast<u128>(low) + random_up_to(span)));
}

RunResult random_float(std::span<const Value>, Host&) {
  return Value::from_double(static_cast<double>(next_random_u64() >> 11) * 0x1p-53);
}

RunResult random_choice(std::span<const Value> args, Host&) {
  std::vector<Value> items = TVK_TRY(native_arg_to_items(args[0]));
  if (items.empty()) return run_error(ErrorKind::ValueError, "不能从空序列里随机选择");
  return std::move(items[random_index(items.size())]);
}

RunResult random_shuffle(std::span<const Value> args, Host&) {
  std::vector<Value> items = TVK_TRY(native_arg_to_items(args[0]));
  for (size_t i = items.size(); i-- > 1;) std::swap(items[i], items[random_index(i + 1)]);
  return make_list(std::move(items));
}

constexpr NativeFunctionDef kRandomFunctions[] = {
    {"随机整数", {"最小", "最大"}, 2, false, random_int, "返回 [最小, 最大] 之间的随机整数（含两端）。"},
    {"随机小数", {}, 0, false, random_float, "返回 [0, 1) 之间均匀分布的随机小数：可能是 0，不会是 1。"},
    {"随机选择", {"序列"}, 1, false, random_choice, "从列表、文本、集合或字典（取键）里随机挑一项：随机选择([\"甲\", \"乙\"])。"},
    {"洗牌", {"序列"}, 1, false, random_shuffle, "返回打乱了顺序的新列表，原来的序列不变。"},
};
static_assert(native_rows_well_formed(kRandomFunctions));

}  // namespace

const NativeModule kRandomModule{"随机", NativeFamily::Library, kRandomFunctions};

}  // namespace tovik
