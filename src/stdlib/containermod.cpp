// The 容器 module: tallies of items, the most frequent items, a dict sorted
// by its values, grouping by a key function, and the first or last items or
// chunks of a sequence (the last three shared with 迭代, see
// stdlib/sequence_natives.h). The module keeps no state.
//
// Items and keys are told apart by their display text: 1 and the text 1 are
// one item, 1 and 1.0 are two. A dict, though, holds 1 and 1.0 under one key;
// where two such tallies or groups meet in one result dict they are joined
// (counts added, items appended) so that nothing counted is lost. The
// groups are found by stdlib/display_groups.h, which keeps no copy of the
// texts; a tally reads a list's items where they stand and keeps of each
// group only the position of its first item and its count.
#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/display_groups.h"
#include "stdlib/modules.h"
#include "stdlib/sequence_natives.h"

namespace tovik {

namespace {

using Items = std::vector<Value>;

struct TallyEntry {
  uint32_t first;  // the position of the first item with this display text
  uint32_t count;
};

// Entries in the order their display texts first appeared.
std::vector<TallyEntry> containers_tally(std::span<const Value> items) {
  if (items.size() > UINT32_MAX) throw std::bad_alloc();
  std::vector<TallyEntry> entries;
  DisplayGroups groups;
  const auto first = [&](size_t g) -> const Value& { return items[entries[g].first]; };
  for (size_t i = 0; i < items.size(); ++i) {
    const DisplayGroups::Placed at = groups.place(items[i], first);
    if (at.fresh) entries.push_back({static_cast<uint32_t>(i), 0});
    ++entries[at.group].count;
  }
  return entries;
}

RunResult containers_count(std::span<const Value> args, Host&) {
  const ItemsInPlace items = TVK_TRY(ItemsInPlace::of(args[0]));
  const std::vector<TallyEntry> tally = containers_tally(items.view());
  Value result = make_dict(tally.size());
  DictObject& dict = result.as_dict();
  for (const TallyEntry& entry : tally) {
    const Value& item = items.view()[entry.first];
    if (Value* count = find_dict_slot(dict, item)) {
      *count = Value::integer(count->as_int() + entry.count);
    } else {
      insert_dict_entry(dict, item, Value::integer(static_cast<int64_t>(entry.count)));
    }
  }
  return result;
}

RunResult containers_most(std::span<const Value> args, Host&) {
  const ItemsInPlace items = TVK_TRY(ItemsInPlace::of(args[0]));
  i128 wanted = 1;
  if (args.size() > 1) {
    wanted = TVK_TRY(native_arg_to_i128(args[1]));
    if (wanted < 1)
      return run_error(ErrorKind::ValueError, "「最多」的个数要大于 0，得到了 " + value_to_display_string(args[1]));
  }
  std::vector<TallyEntry> tally = containers_tally(items.view());
  std::stable_sort(tally.begin(), tally.end(),
                   [](const TallyEntry& a, const TallyEntry& b) { return a.count > b.count; });
  const auto item = [&](const TallyEntry& entry) { return items.view()[entry.first]; };
  if (wanted == 1) return tally.empty() ? Value::null() : item(tally.front());
  const size_t shown = wanted >= static_cast<i128>(tally.size()) ? tally.size() : static_cast<size_t>(wanted);
  Items result;
  result.reserve(shown);
  for (size_t i = 0; i < shown; ++i)
    result.push_back(make_list({item(tally[i]), Value::integer(static_cast<int64_t>(tally[i].count))}));
  return make_list(std::move(result));
}

RunResult containers_sort_by_value(std::span<const Value> args, Host&) {
  const bool descending = args.size() < 2 || is_truthy(args[1]);
  if (!args[0].is(Tag::Dict))
    return run_error(ErrorKind::TypeError, "「按值排序」要一个字典，得到了「" + value_type_name(args[0]) + "」");
  std::vector<DictEntry> pairs = args[0].as_dict().copy_entries();
  // Values that cannot be compared count as equal, so they keep their order.
  const int8_t before = descending ? 1 : -1;
  std::stable_sort(pairs.begin(), pairs.end(), [before](const DictEntry& a, const DictEntry& b) {
    return three_way_compare(a.value, b.value) == before;
  });
  Items result;
  result.reserve(pairs.size());
  for (DictEntry& pair : pairs) result.push_back(make_list({std::move(pair.key), std::move(pair.value)}));
  return make_list(std::move(result));
}

// The items are taken at once (the key function may change the sequence).
// Each item's group is noted as its key comes; the groups become lists of
// just their size once every key is known, in the dict in the order their
// keys first came.
RunResult containers_group(std::span<const Value> args, Host& host) {
  Items items = TVK_TRY(native_arg_to_items(args[0]));
  if (items.size() > UINT32_MAX) throw std::bad_alloc();
  ValueVector keys;  // the first key of each group; a long one grows without doubling
  std::vector<uint32_t> group_of(items.size());
  std::vector<uint32_t> sizes;
  {
    DisplayGroups groups;
    const auto first = [&](size_t g) -> const Value& { return keys[g]; };
    for (size_t i = 0; i < items.size(); ++i) {
      Value key = TVK_TRY(host.call_value(args[1], {items[i]}));
      const DisplayGroups::Placed at = groups.place(key, first);
      if (at.fresh) {
        keys.push_back(std::move(key));
        sizes.push_back(0);
      }
      group_of[i] = static_cast<uint32_t>(at.group);
      ++sizes[at.group];
    }
  }
  // The room they grew beyond what they hold goes before the lists come.
  keys.shrink_to_fit();
  sizes.shrink_to_fit();
  // The positions of the items, group after group, each group's in order;
  // `sizes` becomes where each group starts.
  uint32_t start = 0;
  for (uint32_t& size : sizes) start += std::exchange(size, start);
  std::vector<uint32_t> order(items.size());
  for (size_t i = 0; i < items.size(); ++i) order[sizes[group_of[i]]++] = static_cast<uint32_t>(i);
  std::vector<uint32_t>().swap(group_of);
  Value result = make_dict(keys.size());
  DictObject& dict = result.as_dict();
  uint32_t from = 0;
  for (size_t g = 0; g < keys.size(); ++g) {
    const uint32_t to = sizes[g];  // where the next group starts
    if (Value* group = find_dict_slot(dict, keys[g])) {
      ValueVector& joined = group->as_list().items;
      for (uint32_t k = from; k < to; ++k) joined.push_back(std::move(items[order[k]]));
    } else {
      ValueVector members;
      members.reserve(to - from);
      for (uint32_t k = from; k < to; ++k) members.push_back(std::move(items[order[k]]));
      insert_dict_entry(dict, keys[g], make_list(std::move(members)));
    }
    from = to;
  }
  return result;
}

RunResult containers_chunk(std::span<const Value> args, Host&) {
  return chunk_items(args[0], args[1], "分块", "块");
}

constexpr NativeFunctionDef kContainerFunctions[] = {
    {"计数", {"可迭代"}, 1, false, containers_count,
     "数出每一项出现几次，得到字典：计数(\"hello\") → {'h': 1, 'e': 1, 'l': 2, 'o': 1}。"},
    {"最多", {"可迭代", "个数"}, 1, false, containers_most,
     "出现最多的一项；给了个数就得 [项, 次数] 的列表，次数相同时先出现的在前。"},
    {"按值排序", {"频次字典", "降序"}, 1, false, containers_sort_by_value,
     "把字典按值排序成 [键, 值] 的列表，默认从大到小；值相同的保持原顺序。"},
    {"分组", {"可迭代", "键函数"}, 2, false, containers_group,
     "按键函数的结果分组，得到 键 → 项列表 的字典：分组([1, 2, 3], 函数(x)：x % 2) → {1: [1, 3], 0: [2]}。"},
    {"取前", {"可迭代", "个数"}, 2, false, take_first_items, kTakeFirstDoc},
    {"取后", {"可迭代", "个数"}, 2, false, take_last_items, kTakeLastDoc},
    {"分块", {"可迭代", "每块个数"}, 2, false, containers_chunk,
     "按固定个数切块，最后一块放剩下的：分块([1, 2, 3, 4, 5], 2) → [[1, 2], [3, 4], [5]]。"},
};
static_assert(native_rows_well_formed(kContainerFunctions));

}  // namespace

const NativeModule kContainerModule{"容器", NativeFamily::Library, kContainerFunctions};

}  // namespace tovik
