// The methods of 列表 values, and the stable sort they share with the rest of
// the engine.
//
// Sorting. three_way_compare is not a strict weak order over mixed lists
// (1 < 2, but neither 'a' < 1 nor 1 < 'a', and NaN compares with nothing),
// and a sort that assumes one may read out of bounds or lose elements. The
// merge sort below only ever asks "is b less than a" to decide which of two
// runs gives the next element, so whatever the comparator answers, every
// element is moved exactly once per pass and none is lost or repeated; and
// since ties (and incomparable pairs) take the left run first, it is stable.
//
// Where the comparisons are a total order (keys all integers, all texts, or
// all floats none of which is NaN), a run already in order is what the sort
// would make of it, so merging two runs that are in order as they stand is
// skipped, and a list found in order, or strictly the other way round, is
// sorted in one pass: re-sorting a sorted list costs a look at each element,
// as it does in CPython. Other lists take every step: among mixed numbers
// 2**53 and 2**53 + 1 both equal 2.0**53 yet differ, and NaN compares with
// nothing, so the runs found in order are not what the merges make of them.
//
// A long list of texts (or of items whose keys are texts, for 排序按) is
// sorted with each text's first eight bytes beside
// it, read once: texts compare bytewise, so two whose first eight bytes
// differ are ordered by those alone, and only texts that share them are read
// again. The texts of a long list lie all over memory, and reading two of
// them for every comparison made such a sort cost a cache miss a step.
//
// A sort of millions of elements takes seconds, so it looks at the run's
// cancellation as it goes (support/cancel.h). A cancelled sort stops between
// steps that keep every element: a merge cut short puts what it has not
// merged yet after what it has, so the list is left a permutation of itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/method_families.h"
#include "builtins/methods.h"
#include "runtime/compare.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "support/cancel.h"

namespace tovik {

namespace {

// Runs this short are sorted by insertion, which is stable and safe with
// any comparator as well.
constexpr size_t kInsertionRun = 16;

template <class T, class Less>
void insertion_sort(T* first, size_t n, Less less) {
  for (size_t i = 1; i < n; ++i) {
    if (!less(first[i], first[i - 1])) continue;
    T moving = std::move(first[i]);
    size_t j = i;
    do {
      first[j] = std::move(first[j - 1]);
      --j;
    } while (j > 0 && less(moving, first[j - 1]));
    first[j] = std::move(moving);
  }
}

// Merges the neighbouring sorted runs a[lo, mid) and a[mid, hi) in place.
// The right run's head is taken only when it is strictly less than the left
// run's; buf has room for the shorter run. When the left run is the longer,
// the right run goes to buf and the left run moves up to end at hi first, so
// the merge still runs front to back (and decides as it would with a full
// buffer) while never writing over a left element it has not read yet.
//
// When the run is cancelled part way, the merge stops deciding and moves the
// rest of both runs into place unmerged; false then.
template <class T, class Less>
bool merge_runs(T* a, size_t lo, size_t mid, size_t hi, T* buf, Less less, CancelPoll& poll) {
  const size_t left = mid - lo, right = hi - mid;
  T* l;  // the left run's next element
  T* l_end;
  T* r;  // the right run's next element
  T* r_end;
  if (left <= right) {
    std::move(a + lo, a + mid, buf);
    l = buf, l_end = buf + left;
    r = a + mid, r_end = a + hi;
  } else {
    std::move(a + mid, a + hi, buf);
    std::move_backward(a + lo, a + mid, a + hi);
    l = a + lo + right, l_end = a + hi;
    r = buf, r_end = buf + right;
  }
  T* out = a + lo;
  bool finished = true;
  while (l < l_end && r < r_end) {
    if (poll.cancelled()) [[unlikely]] {
      finished = false;
      break;
    }
    *out++ = less(*r, *l) ? std::move(*r++) : std::move(*l++);
  }
  // The rest of the unfinished run goes last; a rest already there stays.
  // (Cut short, the left rest fills the gap up to the right rest, or moves
  // down to make room for it.)
  if (l != out) out = std::move(l, l_end, out);
  else out = l_end;
  if (r != out) std::move(r, r_end, out);
  return finished;
}

// Whether `key` of every item is of one kind whose comparisons are a total
// order: integers, texts, or floats none of which is NaN.
template <class T, class KeyOf>
bool totally_ordered(std::span<const T> items, KeyOf key) {
  if (items.empty()) return true;
  const Tag tag = key(items[0]).tag();
  if (tag != Tag::Int && tag != Tag::Text && tag != Tag::Float) return false;
  for (const T& item : items) {
    const Value& v = key(item);
    if (v.tag() != tag || (tag == Tag::Float && std::isnan(v.as_float()))) return false;
  }
  return true;
}

// Whether a[0, n) is in order (no element less than the one before it), or,
// with `strictly_reversed`, each element less than the one before it.
template <class T, class Less>
bool in_order(const T* a, size_t n, Less less, bool strictly_reversed) {
  for (size_t i = 1; i < n; ++i)
    if (less(a[i], a[i - 1]) != strictly_reversed) return false;
  return true;
}

// Bottom-up merge sort: sorted runs of kInsertionRun, then passes that merge
// neighbouring runs in place, through a buffer of half the items. `total`
// says that `less` is a total order over the items (see the top of the file).
// False when the run was cancelled before the sort was done.
template <class T, class Less>
bool merge_sort(std::span<T> items, Less less, bool total) {
  const size_t n = items.size();
  if (n < 2) return true;
  CancelPoll poll;
  T* a = items.data();
  if (total) {
    if (in_order(a, n, less, false)) return true;
    if (in_order(a, n, less, true)) {
      std::reverse(a, a + n);
      return true;
    }
  }
  for (size_t start = 0; start < n; start += kInsertionRun) {
    if (poll.cancelled()) return false;
    insertion_sort(a + start, std::min(kInsertionRun, n - start), less);
  }
  if (n <= kInsertionRun) return true;

  std::vector<T> buffer(n / 2);
  for (size_t width = kInsertionRun; width < n; width *= 2) {
    for (size_t lo = 0; lo + width < n; lo += 2 * width) {
      const size_t mid = lo + width;
      if (total && !less(a[mid], a[mid - 1])) continue;  // in order as they stand
      if (!merge_runs(a, lo, mid, std::min(lo + 2 * width, n), buffer.data(), less, poll)) return false;
    }
  }
  return true;
}

// Less only when the comparison says so: not comparable is not less.
bool value_less(const Value& a, const Value& b) { return three_way_compare(a, b) == -1; }

const Value& itself(const Value& v) { return v; }

// Texts at least this many are sorted by their first bytes first.
constexpr size_t kPrefixSortAt = 64;

// The first eight bytes of a text as one number in their order, shorter
// texts padded with zero bytes: where two texts' numbers differ, they order
// the texts as comparing the bytes does (a text that ends first is the
// lesser, and a zero byte is the least); where they are equal, it takes the
// texts themselves.
uint64_t leading_bytes(std::string_view text) {
  uint64_t out = 0;
  const size_t n = std::min<size_t>(8, text.size());
  for (size_t i = 0; i < n; ++i) out |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (56 - 8 * i);
  return out;
}

template <class T>
struct Led {
  uint64_t lead;
  T item;
};

// Items whose keys are all texts (a total order): sorted beside the leading
// bytes of their keys, then put back, sorted or (when cancelled) as the sort
// left them.
template <class T, class KeyOf>
bool sort_by_leading_bytes(std::span<T> items, KeyOf key) {
  std::vector<Led<T>> led;
  led.reserve(items.size());
  for (T& item : items) led.push_back({leading_bytes(key(item).as_text()), std::move(item)});
  const bool sorted = merge_sort(
      std::span(led),
      [&key](const Led<T>& a, const Led<T>& b) {
        return a.lead != b.lead ? a.lead < b.lead : value_less(key(a.item), key(b.item));
      },
      true);
  for (size_t i = 0; i < items.size(); ++i) items[i] = std::move(led[i].item);
  return sorted;
}

}  // namespace

bool stable_sort_values(std::span<Value> values) {
  const bool total = totally_ordered(std::span<const Value>(values), itself);
  if (total && values.size() >= kPrefixSortAt && values[0].is_text()) return sort_by_leading_bytes(values, itself);
  return merge_sort(values, value_less, total);
}

namespace methods {

namespace {

ValueVector& items_of(Value& list) { return list.as_list().items; }

Value null_value() { return Value::null(); }

// What the host would call back (a class too, called as the script calls
// it), checked before the first item: so an empty list refuses what no
// call could take.
RunResult require_callable_argument(const Value& v, std::string_view method) {
  if (call_back_kind(v.tag()) != CallBack::Refused) return v;
  return run_error(ErrorKind::TypeError,
                   "「" + std::string(method) + "」需要一个函数作为参数，但给的是「" + value_type_name(v) + "」");
}

std::optional<size_t> position_of_equal_value(const ValueVector& items, const Value& v) {
  for (size_t i = 0; i < items.size(); ++i)
    if (values_equal(items[i], v)) return i;
  return std::nullopt;
}

// Copies the items and drops the caller's handle on the list, so that the
// script function a method calls next may change the list freely. A list
// that nothing else holds (the result of an earlier call in a chain) cannot
// change under the method: its items are taken over instead of copied.
ValueVector take_snapshot(Value& receiver) {
  ValueVector items =
      receiver.object()->refcount == 1 ? std::move(items_of(receiver)) : items_of(receiver);
  receiver = Value();
  return items;
}

RunResult list_append(Host&, Value& self, std::span<const Value> args) {
  items_of(self).push_back(args[0]);
  return null_value();
}

RunResult list_insert(Host&, Value& self, std::span<const Value> args) {
  const i128 pos = TVK_TRY(require_int(args[0]));
  ValueVector& items = items_of(self);
  const i128 len = static_cast<i128>(items.size());
  i128 at = pos < 0 ? pos + len : pos;
  if (at < 0) at = 0;
  if (at > len) at = len;
  items.insert(items.begin() + static_cast<ptrdiff_t>(at), args[1]);
  return null_value();
}

RunResult list_remove(Host&, Value& self, std::span<const Value> args) {
  ValueVector& items = items_of(self);
  auto pos = position_of_equal_value(items, args[0]);
  if (!pos) return run_error(ErrorKind::ValueError, "列表里没有「" + value_to_display_string(args[0]) + "」，没法移除");
  // Release the element only once the list is consistent again.
  Value removed = std::move(items[*pos]);
  items.erase(items.begin() + static_cast<ptrdiff_t>(*pos));
  return null_value();
}

RunResult list_pop(Host&, Value& self, std::span<const Value> args) {
  ValueVector& items = items_of(self);
  if (items.empty()) return run_error(ErrorKind::ValueError, "列表是空的，没有东西可以弹出");
  if (args.empty()) {
    Value last = std::move(items.back());
    items.pop_back();
    return last;
  }
  const i128 pos = TVK_TRY(require_int(args[0]));
  const i128 len = static_cast<i128>(items.size());
  const i128 at = pos < 0 ? pos + len : pos;
  if (at < 0 || at >= len) return run_error(ErrorKind::IndexError, "列表下标越界");
  Value out = std::move(items[static_cast<size_t>(at)]);
  items.erase(items.begin() + static_cast<ptrdiff_t>(at));
  return out;
}

// Whether comparing the value reads no list, dict, set or object, which
// might hold the list being sorted.
bool compares_as_scalar(const Value& v) {
  switch (v.tag()) {
    case Tag::Null:
    case Tag::Bool:
    case Tag::Int:
    case Tag::Float:
    case Tag::Text:
    case Tag::Decimal:
    case Tag::DateTime: return true;
    default: return false;
  }
}

RunResult list_sort(Host&, Value& self, std::span<const Value>) {
  // three_way_compare never runs script code, so nothing else changes the
  // list meanwhile; but an element may hold the list itself, and comparing
  // it reads the list. A list of plain values is sorted where it stands;
  // any other is sorted as a copy, so what such a comparison sees stays whole.
  ValueVector& items = items_of(self);
  if (std::all_of(items.begin(), items.end(), compares_as_scalar)) {
    if (!stable_sort_values(items)) return cancelled_error();
    return null_value();
  }
  ValueVector sorted = items;
  if (!stable_sort_values(sorted)) return cancelled_error();
  items_of(self) = std::move(sorted);
  return null_value();
}

RunResult list_reverse(Host&, Value& self, std::span<const Value>) {
  ValueVector& items = items_of(self);
  std::reverse(items.begin(), items.end());
  return null_value();
}

RunResult list_clear(Host&, Value& self, std::span<const Value>) {
  // Swap the items out before they are released, so the list is already
  // empty should their release reach it.
  ValueVector old;
  old.swap(items_of(self));
  return null_value();
}

RunResult list_index(Host&, Value& self, std::span<const Value> args) {
  auto pos = position_of_equal_value(items_of(self), args[0]);
  if (!pos) return run_error(ErrorKind::ValueError, "找不到元素");
  return Value::integer(static_cast<int64_t>(*pos));
}

RunResult list_count(Host&, Value& self, std::span<const Value> args) {
  int64_t n = 0;
  for (const Value& item : items_of(self))
    if (values_equal(item, args[0])) ++n;
  return Value::integer(n);
}

RunResult list_contains(Host&, Value& self, std::span<const Value> args) {
  return Value::boolean(position_of_equal_value(items_of(self), args[0]).has_value());
}

RunResult list_map(Host& host, Value& self, std::span<const Value> args) {
  const Value fn = TVK_TRY(require_callable_argument(args[0], "映射"));
  ValueVector items = take_snapshot(self);
  ValueVector out;
  out.reserve(items.size());
  for (Value& item : items) out.push_back(TVK_TRY(host.call_value(fn, {std::move(item)})));
  return make_list(std::move(out));
}

RunResult list_filter(Host& host, Value& self, std::span<const Value> args) {
  const Value fn = TVK_TRY(require_callable_argument(args[0], "过滤"));
  ValueVector items = take_snapshot(self);
  ValueVector out;
  for (Value& item : items) {
    const Value keep = TVK_TRY(host.call_value(fn, {item}));
    if (is_truthy(keep)) out.push_back(std::move(item));
  }
  return make_list(std::move(out));
}

RunResult list_reduce(Host& host, Value& self, std::span<const Value> args) {
  const Value fn = TVK_TRY(require_callable_argument(args[0], "归约"));
  Value acc = args[1];
  ValueVector items = take_snapshot(self);
  for (Value& item : items) acc = TVK_TRY(host.call_value(fn, {std::move(acc), std::move(item)}));
  return acc;
}

RunResult list_sort_by(Host& host, Value& self, std::span<const Value> args) {
  const Value fn = TVK_TRY(require_callable_argument(args[0], "排序按"));
  ValueVector items = take_snapshot(self);
  std::vector<std::pair<Value, Value>> keyed;
  keyed.reserve(items.size());
  // A native key function never reaches the machine's own checks.
  CancelPoll poll(256);
  for (Value& item : items) {
    if (poll.cancelled()) return cancelled_error();
    Value key = TVK_TRY(host.call_value(fn, {item}));
    keyed.emplace_back(std::move(key), std::move(item));
  }
  for (const auto& kv : keyed) {
    if (three_way_compare(kv.first, keyed.front().first) == kNotComparable)
      return run_error(ErrorKind::TypeError, "「排序按」算出来的排序键没法互相比较");
  }
  using Keyed = std::pair<Value, Value>;
  const auto key_of = [](const Keyed& kv) -> const Value& { return kv.first; };
  const bool total = totally_ordered(std::span<const Keyed>(keyed), key_of);
  const bool sorted =
      total && keyed.size() >= kPrefixSortAt && keyed.front().first.is_text()
          ? sort_by_leading_bytes(std::span(keyed), key_of)
          : merge_sort(
                std::span(keyed), [](const Keyed& a, const Keyed& b) { return value_less(a.first, b.first); }, total);
  if (!sorted) return cancelled_error();
  ValueVector out;
  out.reserve(keyed.size());
  for (auto& kv : keyed) out.push_back(std::move(kv.second));
  return make_list(std::move(out));
}

// ORDER: the 列表 row of the method-name table.
constexpr MethodRow kListRows[] = {
    {"追加", 1, 1, list_append},   {"插入", 2, 2, list_insert},   {"移除", 1, 1, list_remove},
    {"弹出", 0, 1, list_pop},      {"排序", 0, 0, list_sort},     {"反转", 0, 0, list_reverse},
    {"清空", 0, 0, list_clear},    {"索引", 1, 1, list_index},    {"计数", 1, 1, list_count},
    {"包含", 1, 1, list_contains}, {"映射", 1, 1, list_map},      {"过滤", 1, 1, list_filter},
    {"排序按", 1, 1, list_sort_by}, {"归约", 2, 2, list_reduce},
};
static_assert(rows_follow(kListRows, method_names::kList));

}  // namespace

std::span<const MethodRow> list_method_rows() { return kListRows; }

}  // namespace methods

}  // namespace tovik
