// The methods of 字典 and 集合 values and the collection helpers shared with
// the builtins 集合 and 总和.
//
// Dicts and sets keep their index through the functions of runtime/dict.h;
// nothing here touches an index directly. None of these methods runs script
// code: comparisons are the language's equality, which never calls back.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "builtins/method_families.h"
#include "builtins/methods.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/dict_hash.h"
#include "runtime/display.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "support/text/utf8.h"

namespace tovik {

Result<std::vector<Value>> values_of_collection(const Value& v, std::string_view role) {
  switch (v.tag()) {
    case Tag::Text: {
      std::string_view s = v.as_text();
      std::vector<Value> out;
      out.reserve(s.size());
      for (size_t pos = 0; pos < s.size();) {
        const size_t start = pos;
        utf8::decode(s, pos);
        out.push_back(Value::text(s.substr(start, pos - start)));
      }
      return out;
    }
    case Tag::List: return v.as_list().items.to_vector();
    case Tag::Dict: {
      std::vector<Value> out;
      out.reserve(v.as_dict().size());
      for (const DictEntry& e : v.as_dict().entries()) out.push_back(e.key);
      return out;
    }
    case Tag::Set: return set_members(v.as_set());
    default:
      return run_error(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能当" + std::string(role) +
                                                 "用，需要列表、文本、集合或字典");
  }
}

Status check_set_member(const Value& v) {
  switch (v.tag()) {
    case Tag::Decimal:
    case Tag::List:
    case Tag::Dict:
    case Tag::Set:
      return run_error_with_hint(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能放进集合",
                                 "集合的元素要是不可变的（数字、文本…）；列表和字典放不进去");
    case Tag::Function:
    case Tag::WalkFunction:
    case Tag::Class:
    case Tag::NativeFunction:
    case Tag::BoundMethod:
    case Tag::Cell:
      return run_error(ErrorKind::TypeError,
                       "「" + value_to_display_string(v) + "」不能放进集合（Telv 宿主没有可用的身份）");
    default: return {};
  }
}

// The values may repeat (a set is often made to drop repeats): a table
// sized for every value of a long list of repeats would be mostly empty and
// cost its pages at every lookup. Past the narrow tables it grows with the
// members instead, as they come. Adding members runs no script code
// (equality never calls back), so a list read where it stands cannot change
// meanwhile.
// Past the caches each lookup of a value in a set would miss at its text
// (for the hash it keeps), at the index's slot and again at the member the
// slot names. Where the values to come are known, each is fetched ahead, by
// this at the i-th of n: the text 24 values ahead, the slot 16 and its member
// 8. `at(j)` gives the j-th value, or null where there is none.
template <class At>
void fetch_ahead(const SetObject& set, size_t i, size_t n, At at) {
  constexpr size_t kAhead = 8;
  if (i + 3 * kAhead < n) {
    if (const Value* v = at(i + 3 * kAhead); v != nullptr && v->is_text()) __builtin_prefetch(&v->text_object());
  }
  if (i + 2 * kAhead < n) {
    if (const Value* v = at(i + 2 * kAhead)) prefetch_set_slot(set, *v);
  }
  if (i + kAhead < n) {
    if (const Value* v = at(i + kAhead)) prefetch_set_member(set, *v);
  }
}

RunResult make_set_from_values(std::span<const Value> values) {
  Value set = make_set(std::min<size_t>(values.size(), 1 << 16));
  SetObject& s = set.as_set();
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    fetch_ahead(s, i, n, [&](size_t j) { return &values[j]; });
    TVK_CHECK(check_set_member(values[i]));
    add_set_member(s, values[i]);
  }
  return set;
}

namespace methods {

namespace {

Value null_value() { return Value::null(); }

// ---- 字典 ---------------------------------------------------------------------

DictObject& dict_of(Value& v) { return v.as_dict(); }

Status require_dict_argument(const Value& v, std::string_view method) {
  if (v.is(Tag::Dict)) return {};
  return run_error(ErrorKind::TypeError, "「" + std::string(method) + "」需要一个字典参数，但传了「" +
                                             value_to_display_string(v) + "」（" + value_type_name(v) + "）");
}

RunResult dict_get(Host&, Value& self, std::span<const Value> args) {
  if (auto found = lookup_dict_key(dict_of(self), args[0])) return std::move(*found);
  return args.size() > 1 ? args[1] : null_value();
}

RunResult dict_keys(Host&, Value& self, std::span<const Value>) {
  ValueVector out;
  out.reserve(dict_of(self).size());
  for (const DictEntry& e : dict_of(self).entries()) out.push_back(e.key);
  return make_list(std::move(out));
}

RunResult dict_values(Host&, Value& self, std::span<const Value>) {
  ValueVector out;
  out.reserve(dict_of(self).size());
  for (const DictEntry& e : dict_of(self).entries()) out.push_back(e.value);
  return make_list(std::move(out));
}

RunResult dict_contains(Host&, Value& self, std::span<const Value> args) {
  return Value::boolean(lookup_dict_key(dict_of(self), args[0]).has_value());
}

RunResult dict_update(Host&, Value& self, std::span<const Value> args) {
  TVK_CHECK(require_dict_argument(args[0], "更新"));
  update_dict(dict_of(self), args[0].as_dict());
  return null_value();
}

RunResult dict_merge(Host&, Value& self, std::span<const Value> args) {
  TVK_CHECK(require_dict_argument(args[0], "合并"));
  Value merged = copy_dict(dict_of(self));
  update_dict(merged.as_dict(), args[0].as_dict());
  return merged;
}

RunResult dict_pop(Host&, Value& self, std::span<const Value> args) {
  if (auto removed = remove_dict_key(dict_of(self), args[0])) return std::move(*removed);
  if (args.size() > 1) return args[1];
  return run_error(ErrorKind::KeyError, missing_key_message(args[0]));
}

RunResult dict_clear(Host&, Value& self, std::span<const Value>) {
  clear_dict(dict_of(self));
  return null_value();
}

// ORDER: the 字典 row of the method-name table.
constexpr MethodRow kDictRows[] = {
    {"获取", 1, 2, dict_get},      {"键", 0, 0, dict_keys},    {"值", 0, 0, dict_values},
    {"包含", 1, 1, dict_contains}, {"更新", 1, 1, dict_update}, {"合并", 1, 1, dict_merge},
    {"弹出", 1, 2, dict_pop},      {"清空", 0, 0, dict_clear},
};
static_assert(rows_follow(kDictRows, method_names::kDict));

// ---- 集合 ---------------------------------------------------------------------

SetObject& set_of(Value& v) { return v.as_set(); }

// The values of a set-operation argument, for looking up: members with a
// set key by key, the others (NaN, instances, ...) by equality. A keyed value
// is never compared with the unkeyed ones, so the member 1 does not find an
// exact decimal 1 here. A set argument is looked up where it stands (its
// index holds its keyed members); any other collection is gathered into a
// set of its own first.
class MemberTable {
 public:
  MemberTable() = default;  // for Result; never looked up in
  static Result<MemberTable> of(const Value& collection, std::string_view role) {
    if (collection.is(Tag::Set)) return MemberTable(collection);
    return of_values(TVK_TRY(values_of_collection(collection, role)));
  }
  static MemberTable of_values(const std::vector<Value>& values) {
    MemberTable table(make_set(values.size()));
    for (const Value& v : values) {
      if (set_hash_key(v)) {
        add_set_member(table.keyed(), v);
      } else {
        table.unkeyed_.push_back(v);
      }
    }
    return table;
  }

  bool contains(const Value& v) const {
    if (set_hash_key(v)) return find_set_member(keyed(), v).found;
    for (const Value& u : unkeyed_)
      if (values_equal(u, v)) return true;
    return false;
  }

  // The set the keyed values are looked up in.
  SetObject& keyed() const { return keyed_.as_set(); }

 private:
  explicit MemberTable(Value set) : keyed_(std::move(set)) {
    for (const auto& slot : keyed().slots)
      if (slot && !set_hash_key(*slot)) unkeyed_.push_back(*slot);
  }

  Value keyed_;
  std::vector<Value> unkeyed_;
};

// Calls f(member) for each member of a set in order, with its lookup in
// `table` fetched ahead.
template <class F>
void for_each_member_ahead(const SetObject& set, const MemberTable& table, F f) {
  const auto& slots = set.slots;
  const size_t n = slots.size();
  for (size_t i = 0; i < n; ++i) {
    fetch_ahead(table.keyed(), i, n, [&](size_t j) { return slots[j] ? &*slots[j] : nullptr; });
    if (slots[i]) f(*slots[i]);
  }
}

std::string other_set_role(std::string_view method) { return "「" + std::string(method) + "」的另一个集合"; }

RunResult set_add(Host&, Value& self, std::span<const Value> args) {
  TVK_CHECK(check_set_member(args[0]));
  add_set_member(set_of(self), args[0]);
  return null_value();
}

RunResult set_remove(Host&, Value& self, std::span<const Value> args) {
  if (!remove_set_member(set_of(self), args[0]))
    return run_error(ErrorKind::ValueError, "集合里没有「" + value_to_display_string(args[0]) + "」，没法移除");
  return null_value();
}

RunResult set_discard(Host&, Value& self, std::span<const Value> args) {
  remove_set_member(set_of(self), args[0]);
  return null_value();
}

RunResult set_contains(Host&, Value& self, std::span<const Value> args) {
  return Value::boolean(find_set_member(set_of(self), args[0]).found);
}

RunResult set_union(Host&, Value& self, std::span<const Value> args) {
  std::vector<Value> other = TVK_TRY(values_of_collection(args[0], other_set_role("并集")));
  std::vector<Value> all = set_members(set_of(self));
  all.reserve(all.size() + other.size());
  for (Value& v : other) all.push_back(std::move(v));
  return make_set_from_values(all);
}

RunResult set_intersection(Host&, Value& self, std::span<const Value> args) {
  const MemberTable table = TVK_TRY(MemberTable::of(args[0], other_set_role("交集")));
  std::vector<Value> kept;
  for_each_member_ahead(set_of(self), table, [&](const Value& v) {
    if (table.contains(v)) kept.push_back(v);
  });
  return make_set_from_values(kept);
}

RunResult set_difference(Host&, Value& self, std::span<const Value> args) {
  const MemberTable table = TVK_TRY(MemberTable::of(args[0], other_set_role("差集")));
  std::vector<Value> kept;
  for_each_member_ahead(set_of(self), table, [&](const Value& v) {
    if (!table.contains(v)) kept.push_back(v);
  });
  return make_set_from_values(kept);
}

RunResult set_symmetric_difference(Host&, Value& self, std::span<const Value> args) {
  std::vector<Value> other = TVK_TRY(values_of_collection(args[0], other_set_role("对称差")));
  const MemberTable table = args[0].is(Tag::Set) ? TVK_TRY(MemberTable::of(args[0], other_set_role("对称差")))
                                                 : MemberTable::of_values(other);
  const SetObject& s = set_of(self);
  std::vector<Value> out;
  for_each_member_ahead(s, table, [&](const Value& v) {
    if (!table.contains(v)) out.push_back(v);
  });
  for (Value& v : other)
    if (!find_set_member(s, v).found) out.push_back(std::move(v));
  return make_set_from_values(out);
}

RunResult set_clear(Host&, Value& self, std::span<const Value>) {
  clear_set(set_of(self));
  return null_value();
}

RunResult set_to_list(Host&, Value& self, std::span<const Value>) { return make_list(set_members(set_of(self))); }

RunResult set_copy(Host&, Value& self, std::span<const Value>) {
  return make_set_from_values(set_members(set_of(self)));
}

// ORDER: the 集合 row of the method-name table.
constexpr MethodRow kSetRows[] = {
    {"添加", 1, 1, set_add},           {"移除", 1, 1, set_remove},
    {"丢弃", 1, 1, set_discard},       {"包含", 1, 1, set_contains},
    {"并集", 1, 1, set_union},         {"交集", 1, 1, set_intersection},
    {"差集", 1, 1, set_difference},    {"对称差", 1, 1, set_symmetric_difference},
    {"清空", 0, 0, set_clear},         {"转列表", 0, 0, set_to_list},
    {"复制", 0, 0, set_copy},
};
static_assert(rows_follow(kSetRows, method_names::kSet));

}  // namespace

std::span<const MethodRow> dict_method_rows() { return kDictRows; }
std::span<const MethodRow> set_method_rows() { return kSetRows; }

}  // namespace methods

}  // namespace tovik
