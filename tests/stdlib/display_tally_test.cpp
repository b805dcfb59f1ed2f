// The tallies of 容器 and 迭代 group items by their display text. Generated
// inputs mixing every kind whose texts can meet (texts that read like
// numbers, words or containers; integers small and large; floats fractional,
// integral, -0.0, NaN and infinite; 真, 假, 空; decimals; nested lists, dicts
// and sets; instances) are run through each function and through the
// grouping by the whole display text kept beside each group, which is what
// they must equal: the same groups in the same order, the same first item
// of each (the very object), the same counts and members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/dict.h"
#include "stdlib_calls.h"

namespace tovik::testing {
namespace {

// ---- the grouping by whole display texts -----------------------------------

struct Group {
  Value first;
  std::vector<Value> members;
};

// The groups of the items by the display text of each one's key, the text
// read as the key comes.
template <class NextKey>
std::vector<Group> groups_by_text(const std::vector<Value>& items, NextKey next_key) {
  std::unordered_map<std::string, size_t> index;
  std::vector<Group> groups;
  for (const Value& item : items) {
    const Value key = next_key(item);
    auto [at, fresh] = index.try_emplace(value_to_display_string(key), groups.size());
    if (fresh) groups.push_back({key, {}});
    groups[at->second].members.push_back(item);
  }
  return groups;
}

std::vector<Group> groups_by_text(const std::vector<Value>& items) {
  return groups_by_text(items, [](const Value& item) { return item; });
}

// 容器.计数: the groups' counts in a dict, counts of keys the dict holds as
// one added up.
Value count_by_text(const std::vector<Value>& items) {
  Value result = make_dict();
  for (const Group& g : groups_by_text(items)) {
    const auto n = static_cast<int64_t>(g.members.size());
    if (Value* count = find_dict_slot(result.as_dict(), g.first)) {
      *count = Value::integer(count->as_int() + n);
    } else {
      insert_dict_entry(result.as_dict(), g.first, Value::integer(n));
    }
  }
  return result;
}

// 容器.分组: the groups' members in a dict, joined where the dict holds
// their keys as one.
template <class NextKey>
Value group_by_text(const std::vector<Value>& items, NextKey next_key) {
  Value result = make_dict();
  for (const Group& g : groups_by_text(items, next_key)) {
    if (Value* members = find_dict_slot(result.as_dict(), g.first)) {
      for (const Value& m : g.members) members->as_list().items.push_back(m);
    } else {
      insert_dict_entry(result.as_dict(), g.first, make_list(g.members));
    }
  }
  return result;
}

// 容器.最多 with a count: the groups by count, ties in order of first sight.
Value most_by_text(const std::vector<Value>& items, size_t wanted) {
  std::vector<Group> groups = groups_by_text(items);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.members.size() > b.members.size(); });
  if (wanted == 1) return groups.empty() ? Value::null() : groups.front().first;
  std::vector<Value> pairs;
  for (size_t i = 0; i < groups.size() && i < wanted; ++i)
    pairs.push_back(make_list({groups[i].first, Value::integer(static_cast<int64_t>(groups[i].members.size()))}));
  return make_list(std::move(pairs));
}

Value unique_by_text(const std::vector<Value>& items) {
  std::vector<Value> kept;
  for (const Group& g : groups_by_text(items)) kept.push_back(g.first);
  return make_list(std::move(kept));
}

// ---- comparing results -----------------------------------------------------

// The same item: the same object, or the same inline value to the bit.
bool same_item(const Value& a, const Value& b) {
  if (a.tag() != b.tag() || a.payload_id() != b.payload_id()) return false;
  if (a.payload_id() != 0) return true;
  switch (a.tag()) {
    case Tag::Int: return a.as_int() == b.as_int();
    case Tag::Float: {
      const double x = a.as_float(), y = b.as_float();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Tag::Bool: return a.as_bool() == b.as_bool();
    default: return value_to_repr_string(a) == value_to_repr_string(b);
  }
}

// Results are new lists and dicts whose keys, items and counts come from
// the input: they match when their shapes agree down to those, and those
// are the same items (counts, made anew, the same integers).
bool same_result(const Value& got, const Value& want) {
  if (got.tag() != want.tag()) return false;
  if (got.is_list()) {
    const ValueVector& a = got.as_list().items;
    const ValueVector& b = want.as_list().items;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].is_list() ? !same_result(a[i], b[i]) : !same_item(a[i], b[i])) return false;
    return true;
  }
  if (got.is(Tag::Dict)) {
    const std::vector<DictEntry> a = got.as_dict().copy_entries();
    const std::vector<DictEntry> b = want.as_dict().copy_entries();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same_item(a[i].key, b[i].key)) return false;
      if (a[i].value.is_list() ? !same_result(a[i].value, b[i].value) : !same_item(a[i].value, b[i].value))
        return false;
    }
    return true;
  }
  return same_item(got, want);
}

::testing::AssertionResult matches(const RunResult& got, const Value& want, const std::vector<Value>& items) {
  if (got.ok() && same_result(got.value(), want)) return ::testing::AssertionSuccess();
  const std::string input = value_to_repr_string(make_list(items));
  if (!got.ok()) return ::testing::AssertionFailure() << got.error().message << " for " << input;
  return ::testing::AssertionFailure() << value_to_repr_string(got.value()) << " where "
                                       << value_to_repr_string(want) << " was due, for " << input;
}

// ---- generated items -------------------------------------------------------

// Texts that read as the display of some other value, and a few plain ones.
const char* const kTexts[] = {"1",    "1.0",  "0",    "0.0",  "-0.0",   "真",  "假", "空",  "NaN",
                              "nan",  "inf",  "-inf", "1.5",  "1.50",   "0.1", "",   "a",   "中文",
                              "[1, 2]", "['1', 2]", "{1: 2}", "集合()", "{1}", "9007199254740992",
                              "9007199254740993", "9007199254740992.0", "1267650600228229401496703205376",
                              "<类甲 实例>", "<甲 实例>", "[]", "[1]", "[1, 1]", "2"};

const char* const kDecimals[] = {"1", "1.0", "1.00", "1.5", "1.50", "0", "-0", "0.1", "9007199254740993", "2"};

class ItemMaker {
 public:
  explicit ItemMaker(uint64_t seed) : rng_(seed), cls_(make_class("甲")) {}

  size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }

  Value any() {
    switch (below(11)) {
      case 0:
      case 1: return Value::text(kTexts[below(std::size(kTexts))]);
      case 2: return Value::integer(static_cast<int64_t>(below(6)) - 1);
      case 3: return large_integer();
      case 4:
      case 5: return a_float();
      case 6: return below(3) == 0 ? Value::null() : Value::boolean(below(2) == 0);
      case 7: return make_decimal(*parse_decimal(kDecimals[below(std::size(kDecimals))]));
      case 8: return a_container(2);
      case 9: return make_instance(cls_);
      default: {
        std::string text = "t";
        text += std::to_string(below(40));
        return Value::text(text);
      }
    }
  }

  Value large_integer() {
    const i128 two53 = i128{1} << 53;
    switch (below(6)) {
      case 0: return Value::integer(two53 + static_cast<i128>(below(3)) - 1);
      case 1: return Value::integer(i128{1} << 60);
      case 2: return Value::integer((i128{1} << 100) * (below(2) ? 1 : -1));
      case 3: return Value::integer(static_cast<i128>(INT64_MAX) + static_cast<i128>(below(3)));
      case 4: return Value::integer(static_cast<int64_t>(rng_() >> 1));
      default: return Value::integer(i128{1000000000000000} * 1000000000000000);
    }
  }

  Value a_float() {
    switch (below(10)) {
      case 0: return Value::from_double(static_cast<double>(below(8)) * 0.5 - 1.0);  // halves, integral ones too
      case 1: return Value::from_double(below(2) ? -0.0 : 0.0);
      case 2: return Value::from_double(below(2) ? kNaN : -kNaN);
      case 3: return Value::from_double(below(2) ? kInf : -kInf);
      case 4: return Value::from_double(std::ldexp(1.0, 53) + (below(2) ? 0.0 : 2.0));
      case 5: return Value::from_double(std::ldexp(1.0, 60));
      case 6: return Value::from_double(0.1 * static_cast<double>(below(4)));
      case 7: return Value::from_double(1e22);
      case 8: return Value::from_double(std::ldexp(static_cast<double>(rng_() >> 11), -53));
      default: return Value::from_double(static_cast<double>(below(3)));
    }
  }

  Value a_container(int depth) {
    const size_t n = below(3);
    std::vector<Value> members;
    for (size_t i = 0; i < n; ++i) members.push_back(depth > 0 && below(4) == 0 ? a_container(depth - 1) : scalar());
    switch (below(4)) {
      case 0: {
        Value d = make_dict();
        for (Value& m : members) insert_dict_entry(d.as_dict(), scalar(), std::move(m));
        return d;
      }
      case 1: {
        Value s = make_set();
        for (Value& m : members)
          if (!m.is_list() && !m.is(Tag::Dict) && !m.is(Tag::Set)) add_set_member(s.as_set(), m);
        return s;
      }
      default: return make_list(std::move(members));
    }
  }

  Value scalar() {
    switch (below(5)) {
      case 0: return Value::text(kTexts[below(6)]);
      case 1: return Value::integer(static_cast<int64_t>(below(3)));
      case 2: return Value::from_double(static_cast<double>(below(3)) * 0.5);
      case 3: return Value::boolean(below(2) == 0);
      default: return Value::null();
    }
  }

  // Items drawn with repeats from a small pool, so groups gather several
  // items and first sights come in any order.
  std::vector<Value> items() {
    std::vector<Value> pool;
    const size_t pool_size = 1 + below(14);
    for (size_t i = 0; i < pool_size; ++i) pool.push_back(any());
    std::vector<Value> out;
    const size_t n = below(30);
    for (size_t i = 0; i < n; ++i) out.push_back(pool[below(pool.size())]);
    return out;
  }

 private:
  std::mt19937_64 rng_;
  Value cls_;
};

// The keys a key function gives, one per call in item order. Some of them
// are one list that grows by an item 1 at every call, and some list keys
// drawn from the pool change alike; restart() puts them back as they were,
// so that two runs see the same keys change alike.
class KeySequence {
 public:
  KeySequence(ItemMaker& make, size_t n) : keys_(make.items()) {
    keys_.resize(n, Value::text("t0"));
    const Value growing = make_list();
    for (Value& k : keys_)
      if (make.below(6) == 0) k = growing;
    for (const Value& k : keys_) {
      if (!k.is_list() || std::any_of(changing_.begin(), changing_.end(),
                                      [&](const Value& c) { return c.payload_id() == k.payload_id(); }))
        continue;
      if (k.payload_id() == growing.payload_id() || make.below(3) == 0) {
        changing_.push_back(k);
        originals_.push_back(k.as_list().items);
      }
    }
  }

  void restart() {
    call_ = 0;
    for (size_t i = 0; i < changing_.size(); ++i) changing_[i].as_list().items = originals_[i];
  }

  Value next() {
    Value key = keys_[call_++];
    for (const Value& c : changing_) c.as_list().items.push_back(Value::integer(1));
    return key;
  }

 private:
  std::vector<Value> keys_;
  std::vector<Value> changing_;
  std::vector<ValueVector> originals_;
  size_t call_ = 0;
};

TEST(DisplayTally, GeneratedListsAgreeWithTheTextGrouping) {
  ItemMaker make(107);
  for (int round = 0; round < 6000; ++round) {
    const std::vector<Value> items = make.items();
    const Value list = make_list(items);
    ASSERT_TRUE(matches(call_stdlib("容器", "计数", {list}), count_by_text(items), items));
    ASSERT_TRUE(matches(call_stdlib("迭代", "去重", {list}), unique_by_text(items), items));
    const size_t wanted = 1 + make.below(items.size() + 2);
    ASSERT_TRUE(matches(call_stdlib("容器", "最多", {list, Value::integer(static_cast<int64_t>(wanted))}),
                        most_by_text(items, wanted), items));
    ASSERT_TRUE(matches(call_stdlib("容器", "最多", {list}), most_by_text(items, 1), items));
    KeySequence keys(make, items.size());
    const Value want = group_by_text(items, [&](const Value&) { return keys.next(); });
    keys.restart();
    const Value key_function =
        fake_host().script_function("键", [&](std::span<const Value>) -> RunResult { return keys.next(); });
    ASSERT_TRUE(matches(call_stdlib("容器", "分组", {list, key_function}), want, items));
  }
}

// Thousands of groups, so the table grows many times over: numbers beside
// their own texts, met in any order.
TEST(DisplayTally, ManyGroupsAgreeWithTheTextGrouping) {
  std::mt19937_64 rng(1070);
  std::vector<Value> items;
  for (int i = 0; i < 20000; ++i) {
    const int64_t k = static_cast<int64_t>(rng() % 3000);
    switch (rng() % 4) {
      case 0: items.push_back(Value::integer(k)); break;
      case 1: items.push_back(Value::text(std::to_string(k))); break;
      case 2: items.push_back(Value::from_double(static_cast<double>(k) + 0.5)); break;
      default: items.push_back(Value::text(value_to_display_string(Value::from_double(static_cast<double>(k) + 0.5))));
    }
  }
  const Value list = make_list(items);
  ASSERT_TRUE(matches(call_stdlib("容器", "计数", {list}), count_by_text(items), items));
  ASSERT_TRUE(matches(call_stdlib("迭代", "去重", {list}), unique_by_text(items), items));
  ASSERT_TRUE(matches(call_stdlib("容器", "最多", {list, Value::integer(50)}), most_by_text(items, 50), items));
  size_t call = 0;
  const Value halved = fake_host().script_function("半", [&](std::span<const Value>) -> RunResult {
    const Value& item = items[call++];
    return item.is_int() ? Value::from_double(static_cast<double>(item.as_int()) / 2) : item;
  });
  const Value want = group_by_text(items, [&](const Value& item) {
    return item.is_int() ? Value::from_double(static_cast<double>(item.as_int()) / 2) : item;
  });
  ASSERT_TRUE(matches(call_stdlib("容器", "分组", {list, halved}), want, items));
}

}  // namespace
}  // namespace tovik::testing
