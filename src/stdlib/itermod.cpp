// The 迭代 module: groups, windows, de-duplication, flattening, sums,
// running totals, combinations, permutations and products over the items of
// a sequence. Every function reads its sequence at once (native_arg_to_items:
// runtime iterators, files, tables and slices are refused; 去重 and 展开,
// which run no script code, read a list's items where they stand) and
// builds its whole result as fresh lists; the module keeps no state.
//
// Combinations and permutations come in lexicographic order of the chosen
// positions, products with the first sequence varying slowest, so equal items
// at different positions give repeated tuples. These are generated without
// recursion, and their size is checked against kMaxSequenceResultCells
// before the first tuple is made.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/arith.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "stdlib/display_groups.h"
#include "stdlib/modules.h"
#include "stdlib/sequence_natives.h"
#include "support/text/int_text.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

using u128 = unsigned __int128;
using Items = std::vector<Value>;

// The most values one result may hold, every inner list counting as
// kListCellCost values besides its items: 2 GB of values, the bound of 范围.
constexpr u128 kMaxSequenceResultCells = (u128{1} << 31) / sizeof(Value);
constexpr u128 kListCellCost = 4;

constexpr u128 kSaturated = ~u128{0};

u128 saturating_mul(u128 a, u128 b) {
  u128 product;
  return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

RunError result_too_large(std::string_view name) {
  return run_error(ErrorKind::ValueError, "「" + std::string(name) + "」的结果太大了，超出了 " +
                                              u128_to_string(kMaxSequenceResultCells) + " 项的上限");
}

// Success when `lists` inner lists of `items_each` items fit the bound;
// otherwise the 值错误 "「名」的结果太大了，超出了 … 项的上限". Either count
// may be the saturated largest value.
Status check_sequence_result_size(std::string_view name, u128 lists, u128 items_each) {
  const u128 cells = saturating_mul(lists, items_each + kListCellCost);
  if (cells <= kMaxSequenceResultCells) return {};
  return result_too_large(name);
}

// A count below 1 is the 值错误 "「名」的{what}要大于 0，得到了 …".
Result<i128> positive_count(const Value& arg, std::string_view name, std::string_view what) {
  const i128 n = TVK_TRY(native_arg_to_i128(arg));
  if (n < 1)
    return run_error(ErrorKind::ValueError, "「" + std::string(name) + "」的" + std::string(what) + "要大于 0，得到了 " +
                                                value_to_display_string(arg));
  return n;
}

// The items from `first`, `count` of them, as a new list.
Value list_of_range(const Items& items, size_t first, size_t count) {
  return make_list(Items(items.begin() + static_cast<ptrdiff_t>(first),
                         items.begin() + static_cast<ptrdiff_t>(first + count)));
}

// How many items a count takes of n: none when negative, at most n.
size_t taken_count(i128 count, size_t n) {
  if (count < 0) return 0;
  return count >= static_cast<i128>(n) ? n : static_cast<size_t>(count);
}

RunResult iter_group(std::span<const Value> args, Host&) {
  return chunk_items(args[0], args[1], "分组", "组");
}

RunResult iter_windows(std::span<const Value> args, Host&) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  const i128 size = TVK_TRY(native_arg_to_i128(args[1]));
  const i128 step = args.size() > 2 ? TVK_TRY(native_arg_to_i128(args[2])) : 1;
  if (size < 1)
    return run_error(ErrorKind::ValueError, "「滑窗」的窗口大小要大于 0，得到了 " + value_to_display_string(args[1]));
  if (step < 1)
    return run_error(ErrorKind::ValueError, "「滑窗」的步长要大于 0，得到了 " + value_to_display_string(args[2]));
  if (size > static_cast<i128>(items.size())) return make_list();
  const size_t width = static_cast<size_t>(size);
  const u128 span = items.size() - width;
  const u128 windows = span / static_cast<u128>(step) + 1;
  TVK_CHECK(check_sequence_result_size("滑窗", windows, width));
  Items result;
  result.reserve(static_cast<size_t>(windows));
  for (u128 w = 0; w < windows; ++w) result.push_back(list_of_range(items, static_cast<size_t>(w * step), width));
  return make_list(std::move(result));
}

RunResult iter_unique(std::span<const Value> args, Host&) {
  const ItemsInPlace items = TVK_TRY(ItemsInPlace::of(args[0]));
  ValueVector kept;
  DisplayGroups groups;
  const auto first = [&](size_t g) -> const Value& { return kept[g]; };
  for (const Value& item : items.view())
    if (groups.place(item, first).fresh) kept.push_back(item);
  return make_list(std::move(kept));
}

// How many items an item of 展开's argument adds: its own when it is a
// sequence native_arg_to_items takes (a text, list, dict or set), or itself.
size_t flat_count(const Value& item) {
  switch (item.tag()) {
    case Tag::Text: return text_char_count(item.text_object());
    case Tag::List: return item.as_list().items.size();
    case Tag::Dict: return item.as_dict().size();
    case Tag::Set: return item.as_set().size();
    default: return 1;
  }
}

// Adds what an item of 展开's argument gives, as native_arg_to_items takes
// a sequence's items, read where they stand.
void append_flat(ValueVector& flat, const Value& item) {
  switch (item.tag()) {
    case Tag::Text: {
      const std::string_view s = item.as_text();
      for (size_t pos = 0; pos < s.size();) {
        const size_t start = pos;
        utf8::decode(s, pos);
        flat.push_back(one_char_text(s.substr(start, pos - start)));
      }
      return;
    }
    case Tag::List:
      for (const Value& v : item.as_list().items) flat.push_back(v);
      return;
    case Tag::Dict:
      for (const DictEntry& e : item.as_dict().entries()) flat.push_back(e.key);
      return;
    case Tag::Set:
      for (const std::optional<Value>& member : item.as_set().slots)
        if (member) flat.push_back(*member);
      return;
    default: flat.push_back(item); return;
  }
}

// Reads the argument and every item where they stand (nothing here runs
// script code to change them), counts the result first and fills it once.
RunResult iter_flatten(std::span<const Value> args, Host&) {
  const ItemsInPlace items = TVK_TRY(ItemsInPlace::of(args[0]));
  size_t total = 0;
  for (const Value& item : items.view()) total += flat_count(item);
  ValueVector flat;
  flat.reserve(total);
  for (const Value& item : items.view()) append_flat(flat, item);
  return make_list(std::move(flat));
}

// Integers (and booleans) add exactly in 128 bits, floats among themselves
// in item order; the two sums meet only at the end.
RunResult iter_sum(std::span<const Value> args, Host&) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  i128 whole = 0;
  double fraction = 0.0;
  bool any_float = false;
  for (const Value& item : items) {
    i128 add;
    if (item.is(Tag::Bool)) {
      add = item.as_bool() ? 1 : 0;
    } else if (item.is_int()) {
      add = item.as_int();
    } else if (item.is_float()) {
      fraction += item.as_float();
      any_float = true;
      continue;
    } else {
      return run_error(ErrorKind::TypeError, "「求和」遇到了不能相加的「" + value_type_name(item) + "」");
    }
    if (__builtin_add_overflow(whole, add, &whole)) return integer_overflow_error();
  }
  if (!any_float) return Value::integer(whole);
  return Value::from_double(static_cast<double>(whole) + fraction);
}

RunResult iter_count(std::span<const Value> args, Host& host) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  int64_t count = 0;
  for (const Value& item : items) {
    const Value verdict = TVK_TRY(host.call_value(args[1], {item}));
    count += is_truthy(verdict);
  }
  return Value::integer(count);
}

// What a running value costs to keep, in values: texts by their bytes,
// lists by their items. Running texts and lists are fresh copies each, so a
// long input could otherwise ask for the square of its size.
u128 running_value_cells(const Value& v) {
  if (v.is_text()) return v.as_text().size() / 16 + 1;
  if (v.is_list()) return v.as_list().items.size() + kListCellCost;
  return 1;
}

RunResult iter_accumulate(std::span<const Value> args, Host&) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  Value running = args.size() > 1 ? args[1] : Value::integer(0);
  Items result;
  result.reserve(items.size());
  u128 cells = 0;
  for (const Value& item : items) {
    running = TVK_TRY(apply_binary_op(static_cast<int>(BinaryOp::Add), std::move(running), item));
    cells += running_value_cells(running);
    if (cells > kMaxSequenceResultCells) return result_too_large("累积");
    result.push_back(running);
  }
  return make_list(std::move(result));
}

// C(n, k), or kSaturated once it passes the result bound.
u128 combination_count(size_t n, size_t k) {
  if (k > n - k) k = n - k;
  u128 c = 1;
  for (size_t i = 0; i < k; ++i) {
    c = c * (n - i) / (i + 1);  // exact: c is C(n, i) and stays within the bound below
    if (c > kMaxSequenceResultCells) return kSaturated;
  }
  return c;
}

// n! / (n - k)!, saturating.
u128 permutation_count(size_t n, size_t k) {
  u128 p = 1;
  for (size_t i = 0; i < k && p != kSaturated; ++i) p = saturating_mul(p, n - i);
  return p;
}

Value tuple_of(const Items& items, const std::vector<size_t>& positions) {
  Items tuple;
  tuple.reserve(positions.size());
  for (size_t p : positions) tuple.push_back(items[p]);
  return make_list(std::move(tuple));
}

RunResult iter_combinations(std::span<const Value> args, Host&) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  const i128 k_arg = TVK_TRY(native_arg_to_i128(args[1]));
  if (k_arg < 0)
    return run_error(ErrorKind::TypeError, "「组合」要取的个数不能是负数，得到了 " + value_to_display_string(args[1]));
  const size_t n = items.size();
  if (k_arg > static_cast<i128>(n)) return make_list();
  const size_t k = static_cast<size_t>(k_arg);
  const u128 total = combination_count(n, k);
  TVK_CHECK(check_sequence_result_size("组合", total, k));

  Items result;
  result.reserve(static_cast<size_t>(total));
  std::vector<size_t> positions(k);
  for (size_t i = 0; i < k; ++i) positions[i] = i;
  while (true) {
    result.push_back(tuple_of(items, positions));
    // The rightmost position that can still move right, then the ones after
    // it packed behind it.
    size_t i = k;
    while (i > 0 && positions[i - 1] == n - k + (i - 1)) --i;
    if (i == 0) break;
    ++positions[i - 1];
    for (size_t j = i; j < k; ++j) positions[j] = positions[j - 1] + 1;
  }
  return make_list(std::move(result));
}

RunResult iter_permutations(std::span<const Value> args, Host&) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  const size_t n = items.size();
  size_t k = n;
  if (args.size() > 1) {
    const i128 k_arg = TVK_TRY(native_arg_to_i128(args[1]));
    if (k_arg < -1)
      return run_error(ErrorKind::TypeError, "「排列」要取的个数不能是负数，得到了 " + value_to_display_string(args[1]));
    if (k_arg > static_cast<i128>(n)) return make_list();
    if (k_arg >= 0) k = static_cast<size_t>(k_arg);
  }
  const u128 total = permutation_count(n, k);
  TVK_CHECK(check_sequence_result_size("排列", total, k));

  // A depth-first walk with its own stack: positions[0..depth) are chosen,
  // `next` is the first candidate for the next one.
  Items result;
  result.reserve(static_cast<size_t>(total));
  std::vector<size_t> positions(k);
  std::vector<bool> used(n, false);
  size_t depth = 0;
  size_t next = 0;
  while (true) {
    if (depth < k) {
      while (next < n && used[next]) ++next;
      if (next < n) {
        positions[depth++] = next;
        used[next] = true;
        next = 0;
        continue;
      }
    } else {
      result.push_back(tuple_of(items, positions));
    }
    if (depth == 0) break;
    --depth;
    used[positions[depth]] = false;
    next = positions[depth] + 1;
  }
  return make_list(std::move(result));
}

RunResult iter_product(std::span<const Value> args, Host&) {
  if (args.empty()) return make_list();
  std::vector<Items> sequences;
  sequences.reserve(args.size());
  u128 total = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    Result<Items> items = native_arg_to_items(args[i]);
    if (!items.ok())
      return run_error(ErrorKind::TypeError, "「" + value_to_display_string(args[i]) + "」不能当「笛卡尔积」第 " +
                                                 std::to_string(i + 1) + " 个序列用");
    if (items.value().empty()) return make_list();
    total = saturating_mul(total, items.value().size());
    sequences.push_back(items.take());
  }
  TVK_CHECK(check_sequence_result_size("笛卡尔积", total, sequences.size()));

  // An odometer over the sequences, the last one turning fastest.
  Items result;
  result.reserve(static_cast<size_t>(total));
  std::vector<size_t> at(sequences.size(), 0);
  while (true) {
    Items tuple;
    tuple.reserve(sequences.size());
    for (size_t s = 0; s < sequences.size(); ++s) tuple.push_back(sequences[s][at[s]]);
    result.push_back(make_list(std::move(tuple)));
    size_t s = sequences.size();
    while (s > 0 && ++at[s - 1] == sequences[s - 1].size()) at[--s] = 0;
    if (s == 0) break;
  }
  return make_list(std::move(result));
}

constexpr NativeFunctionDef kIterFunctions[] = {
    {"分组", {"可迭代", "每组个数"}, 2, false, iter_group,
     "按固定个数切成若干组，最后一组放剩下的：分组([1, 2, 3, 4, 5], 2) → [[1, 2], [3, 4], [5]]。"},
    {"滑窗", {"可迭代", "窗口大小", "步长"}, 2, false, iter_windows,
     "按窗口大小取连续的几项，每次往后挪一个步长（默认 1）；放不满的窗口不要。"},
    {"去重", {"可迭代"}, 1, false, iter_unique, "去掉重复项，保留第一次出现的顺序；显示文本相同的算同一项。"},
    {"展开", {"嵌套"}, 1, false, iter_flatten, "把里面的列表、文本、集合和字典摊平一层：展开([[1, 2], [3]]) → [1, 2, 3]。"},
    {"取前", {"可迭代", "个数"}, 2, false, take_first_items, kTakeFirstDoc},
    {"取后", {"可迭代", "个数"}, 2, false, take_last_items, kTakeLastDoc},
    {"求和", {"可迭代"}, 1, false, iter_sum, "把整数和小数加起来；整数精确相加，有小数时结果是小数。"},
    {"计数", {"可迭代", "条件"}, 2, false, iter_count, "数出让条件函数为真的项有几个：计数([1, 2, 3], 函数(x)：x > 1) → 2。"},
    {"累积", {"可迭代", "初值"}, 1, false, iter_accumulate, "逐项累加，留下每一步的结果：累积([1, 2, 3]) → [1, 3, 6]。"},
    {"组合", {"可迭代", "取几个"}, 2, false, iter_combinations,
     "按位置不计顺序地取几个：组合([1, 2, 3], 2) → [[1, 2], [1, 3], [2, 3]]。"},
    {"排列", {"可迭代", "取几个"}, 1, false, iter_permutations,
     "按位置计顺序地取几个，不给个数就全取：排列([1, 2]) → [[1, 2], [2, 1]]。"},
    {"笛卡尔积", {}, 0, true, iter_product,
     "每个序列各取一项的所有搭配，前面的序列变得最慢：笛卡尔积([1, 2], \"ab\") → [[1, 'a'], [1, 'b'], [2, 'a'], [2, 'b']]。"},
};
static_assert(native_rows_well_formed(kIterFunctions));

}  // namespace

Result<ItemsInPlace> ItemsInPlace::of(const Value& v) {
  ItemsInPlace items;
  if (v.is_list()) {
    items.list_ = &v.as_list().items;
  } else {
    items.taken_ = TVK_TRY(native_arg_to_items(v));
  }
  return items;
}

std::span<const Value> ItemsInPlace::view() const noexcept {
  if (list_) return {list_->data(), list_->size()};
  return taken_;
}

RunResult take_first_items(std::span<const Value> args, Host&) {
  Items items = TVK_TRY(native_arg_to_items(args[0]));
  const i128 count = TVK_TRY(native_arg_to_i128(args[1]));
  items.resize(taken_count(count, items.size()));
  return make_list(std::move(items));
}

RunResult take_last_items(std::span<const Value> args, Host&) {
  Items items = TVK_TRY(native_arg_to_items(args[0]));
  const i128 count = TVK_TRY(native_arg_to_i128(args[1]));
  const size_t keep = taken_count(count, items.size());
  items.erase(items.begin(), items.end() - static_cast<ptrdiff_t>(keep));
  return make_list(std::move(items));
}

RunResult chunk_items(const Value& sequence, const Value& size, std::string_view name, std::string_view unit) {
  const Items items = TVK_TRY(native_arg_to_items(sequence));
  const i128 per = TVK_TRY(positive_count(size, name, "每" + std::string(unit) + "个数"));
  const size_t width = taken_count(per, items.size());
  Items chunks;
  for (size_t at = 0; at < items.size(); at += width)
    chunks.push_back(list_of_range(items, at, std::min(width, items.size() - at)));
  return make_list(std::move(chunks));
}

const NativeModule kIterModule{"迭代", NativeFamily::Library, kIterFunctions};

}  // namespace tovik
