// The 容器 module: tallies of items, the most frequent items, a dict sorted
// by its values, grouping by a key function, and the first or last items or
// chunks of a sequence (the last three shared with 迭代, see
// stdlib/sequence_natives.h). The module keeps no state.
//
// Items and keys are told apart by their display text: 1 and the text 1 are
// one item, 1 and 1.0 are two. A dict, though, holds 1 and 1.0 under one key;
// where two such tallies or groups meet in one result dict they are joined
// (counts added, items appended) so that nothing counted is lost.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "stdlib/sequence_natives.h"

namespace tovik {

namespace {

using Items = std::vector<Value>;

struct TallyEntry {
  Value value;  // the first item seen with this display text
  i128 count = 0;
};

// Entries in the order their display texts first appeared.
std::vector<TallyEntry> containers_tally(Items items) {
  std::vector<TallyEntry> entries;
  std::unordered_map<std::string, size_t> index;
  for (Value& item : items) {
    auto [at, fresh] = index.try_emplace(value_to_display_string(item), entries.size());
    if (fresh) entries.push_back({std::move(item), 0});
    ++entries[at->second].count;
  }
  return entries;
}

RunResult containers_count(std::span<const Value> args, Host&) {
  const std::vector<TallyEntry> tally = containers_tally(TVK_TRY(native_arg_to_items(args[0])));
  Value result = make_dict(tally.size());
  DictObject& dict = result.as_dict();
  for (const TallyEntry& entry : tally) {
    if (Value* count = find_dict_slot(dict, entry.value)) {
      *count = Value::integer(count->as_int() + entry.count);
    } else {
      insert_dict_entry(dict, entry.value, Value::integer(entry.count));
    }
  }
  return result;
}

RunResult containers_most(std::span<const Value> args, Host&) {
  Items items = TVK_TRY(native_arg_to_items(args[0]));
  i128 wanted = 1;
  if (args.size() > 1) {
    wanted = TVK_TRY(native_arg_to_i128(args[1]));
    if (wanted < 1)
      return run_error(ErrorKind::ValueError, "「最多」的个数要大于 0，得到了 " + value_to_display_string(args[1]));
  }
  std::vector<TallyEntry> tally = containers_tally(std::move(items));
  std::stable_sort(tally.begin(), tally.end(),
                   [](const TallyEntry& a, const TallyEntry& b) { return a.count > b.count; });
  if (wanted == 1) return tally.empty() ? Value::null() : tally.front().value;
  const size_t shown = wanted >= static_cast<i128>(tally.size()) ? tally.size() : static_cast<size_t>(wanted);
  Items result;
  result.reserve(shown);
  for (size_t i = 0; i < shown; ++i) result.push_back(make_list({tally[i].value, Value::integer(tally[i].count)}));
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

RunResult containers_group(std::span<const Value> args, Host& host) {
  const Items items = TVK_TRY(native_arg_to_items(args[0]));
  Items keys;
  std::vector<Items> groups;
  std::unordered_map<std::string, size_t> index;
  for (const Value& item : items) {
    Value key = TVK_TRY(host.call_value(args[1], {item}));
    auto [at, fresh] = index.try_emplace(value_to_display_string(key), keys.size());
    if (fresh) {
      keys.push_back(std::move(key));
      groups.emplace_back();
    }
    groups[at->second].push_back(item);
  }
  Value result = make_dict(keys.size());
  DictObject& dict = result.as_dict();
  for (size_t g = 0; g < keys.size(); ++g) {
    if (Value* group = find_dict_slot(dict, keys[g])) {
      ValueVector& joined = group->as_list().items;
      joined.insert(joined.end(), groups[g].begin(), groups[g].end());
    } else {
      insert_dict_entry(dict, keys[g], make_list(std::move(groups[g])));
    }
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
