// Sizes, sequences and aggregates: 长度, 范围, 带下标, 配对, 反转, 集合, 最大,
// 最小, 总和.
//
// Every result is new and the arguments are never changed. Results are
// materialised: 范围 builds its whole list, so its length is bounded (see
// kMaxRangeLength). A loop that takes the result of 范围, 带下标 or 配对 at
// once, which nothing else can see, gets the items one at a time instead
// (iteration_without_list).
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "builtins/builtin_fns.h"
#include "builtins/methods.h"
#include "builtins/native_args.h"
#include "runtime/arith.h"
#include "runtime/compare.h"
#include "runtime/decimal.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/iter.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/text/int_text.h"

namespace tovik::builtin {

namespace {

// The longest list 范围 builds: 2 GB of values, the bound that repetition of
// lists and texts has as well. A longer range is refused up front instead of
// exhausting memory part way.
constexpr u128 kMaxRangeLength = (u128{1} << 31) / sizeof(Value);

// The items of one argument of 带下标 or 配对: a collection or an iterable
// instance, or the characters of a text.
Result<std::optional<std::vector<Value>>> items_of_argument(const Value& v, Host& host) {
  std::optional<std::vector<Value>> items = TVK_TRY(collect_single_argument_items(std::span(&v, 1), 1, host));
  if (!items && v.is_text()) items = TVK_TRY(native_arg_to_items(v));
  return items;
}

// A list's items where they stand.
std::span<const Value> list_items(const Value& list) {
  const ValueVector& items = list.as_list().items;
  return {items.data(), items.size()};
}

// The items of an argument of 带下标 or 配对 that no script code gives (a
// list's, a text's characters, a dict's keys, a set's members), copied as
// the call takes them; nothing for anything else.
std::optional<std::vector<Value>> items_no_script_gives(const Value& v) {
  switch (v.tag()) {
    case Tag::List:
    case Tag::Text:
    case Tag::Dict:
    case Tag::Set: {
      Result<std::vector<Value>> items = native_arg_to_items(v);  // cannot fail for these
      if (items.ok()) return items.take();
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Whether the positions start, start + 1, … of `count` rows of 带下标 are
// all integers: whether the last one is.
bool positions_fit(i128 start, size_t count) {
  i128 last;
  return count == 0 || !__builtin_add_overflow(start, static_cast<i128>(count - 1), &last);
}

// Walks the candidates keeping the best. For 最大 ties and incomparable
// pairs go to the later candidate, for 最小 they stay with the earlier one.
Value pick_extreme(std::span<const Value> candidates, bool maximum) {
  size_t best = 0;
  for (size_t i = 1; i < candidates.size(); ++i) {
    const int8_t c = three_way_compare(candidates[best], candidates[i]);
    if (maximum ? c != 1 : c == 1) best = i;
  }
  return candidates[best];
}

RunResult empty_extreme(std::string_view name, bool maximum) {
  if (maximum)
    return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」不能求最大值，需要一个非空列表或若干数字");
  return run_error(ErrorKind::ValueError, "空序列");
}

RunResult extreme(Args args, Host& host, std::string_view name, bool maximum) {
  if (args.size() == 1) {
    // A list is read where it stands: comparing runs no script code, so
    // nothing can change it meanwhile, and a copy would touch every item
    // twice more (its count up and down again) for nothing.
    if (args[0].is(Tag::List)) {
      const ValueVector& items = args[0].as_list().items;
      if (items.empty()) return empty_extreme(name, maximum);
      return pick_extreme(std::span<const Value>(items.data(), items.size()), maximum);
    }
    std::optional<std::vector<Value>> items = TVK_TRY(collect_single_argument_items(args, 1, host));
    if (!items) return args[0];
    if (items->empty()) return empty_extreme(name, maximum);
    return pick_extreme(*items, maximum);
  }
  return pick_extreme(args, maximum);
}

}  // namespace

RunResult length(Args args, Host& host) {
  const Value& v = args[0];
  switch (v.tag()) {
    case Tag::Text: return Value::integer(static_cast<int64_t>(text_char_count(v.text_object())));
    case Tag::List: return Value::integer(static_cast<int64_t>(v.as_list().items.size()));
    case Tag::Dict: return Value::integer(static_cast<int64_t>(v.as_dict().size()));
    case Tag::Set: return Value::integer(static_cast<int64_t>(v.as_set().size()));
    case Tag::Instance:
      if (v.as_instance().cls && v.as_instance().cls->methods.find("迭代")) {
        const Value it = TVK_TRY(host.iterate(v));
        int64_t count = 0;
        while (TVK_TRY(advance_iterator(it))) ++count;
        return Value::integer(count);
      }
      break;
    default: break;
  }
  return run_error(ErrorKind::TypeError, "没有长度");
}

Result<RangeSpan> range_span(Args args) {
  i128 bounds[3] = {};
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i].is_int()) return run_error(ErrorKind::TypeError, "需要整数");
    bounds[i] = args[i].as_int();
  }
  i128 start = 0, stop = 0, step = 1;
  if (args.size() == 1) {
    stop = bounds[0];
  } else {
    start = bounds[0];
    stop = bounds[1];
    if (args.size() == 3) step = bounds[2];
  }
  // The count in unsigned arithmetic: the distance between two 128-bit
  // integers always fits, and no value past stop is ever formed, so nothing
  // wraps at the ends of the range.
  u128 count = 0;
  if (step > 0 && start < stop) {
    const u128 distance = static_cast<u128>(stop) - static_cast<u128>(start);
    const u128 s = static_cast<u128>(step);
    count = distance / s + (distance % s != 0);
  } else if (step < 0 && start > stop) {
    const u128 distance = static_cast<u128>(start) - static_cast<u128>(stop);
    const u128 s = static_cast<u128>(0) - static_cast<u128>(step);  // |step|, also for the smallest integer
    count = distance / s + (distance % s != 0);
  }
  if (count > kMaxRangeLength)
    return run_error(ErrorKind::ValueError, "「范围」的结果有 " + u128_to_string(count) + " 项，超出了 " +
                                                u128_to_string(kMaxRangeLength) + " 项的上限");
  return RangeSpan{start, step, count};
}

Value range_counter(Args args) {
  for (const Value& a : args)
    if (!a.is_small_int()) return Value();
  Result<RangeSpan> span = range_span(args);
  if (!span.ok()) return Value();
  auto* it = new ListIteratorObject();
  it->counting = true;
  it->next = static_cast<int64_t>(span.value().start);
  it->step = static_cast<int64_t>(span.value().step);
  it->remaining = static_cast<uint64_t>(span.value().count);
  return Value::object(Tag::ListIterator, it);
}

RunResult range(Args args, Host&) {
  const RangeSpan span = TVK_TRY(range_span(args));
  ValueVector items;
  items.reserve(static_cast<size_t>(span.count));
  // start + k·step for k < count lies between start and stop: no overflow.
  u128 value = static_cast<u128>(span.start);
  for (u128 k = 0; k < span.count; ++k, value += static_cast<u128>(span.step))
    items.push_back(Value::integer(static_cast<i128>(value)));
  return make_list(std::move(items));
}

RunResult enumerate(Args args, Host& host) {
  // A list is read where it stands: making the rows runs no script code,
  // so nothing can change it meanwhile, and a copy would touch every item
  // twice more for nothing.
  std::optional<std::vector<Value>> taken;
  std::span<const Value> items;
  if (args[0].is(Tag::List)) {
    items = list_items(args[0]);
  } else {
    taken = TVK_TRY(items_of_argument(args[0], host));
    if (!taken)
      return run_error(ErrorKind::TypeError, "「" + value_to_display_string(args[0]) + "」不能当「带下标」的内容用");
    items = *taken;
  }
  i128 start = 0;
  if (args.size() == 2) {
    if (!args[1].is_int()) return run_error(ErrorKind::TypeError, "需要整数");
    start = args[1].as_int();
  }
  if (!positions_fit(start, items.size())) return integer_overflow_error();
  ValueVector rows;
  rows.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    ValueVector row;
    row.reserve(2);
    row.push_back(Value::integer(start + static_cast<i128>(i)));
    row.push_back(items[i]);
    rows.push_back(make_list(std::move(row)));
  }
  return make_list(std::move(rows));
}

RunResult zip(Args args, Host& host) {
  // Lists are read where they stand, unless an argument's 迭代 runs script
  // code, which could change a list taken before it.
  const bool script_runs =
      std::any_of(args.begin(), args.end(), [](const Value& arg) { return arg.is(Tag::Instance); });
  std::vector<std::vector<Value>> taken;
  taken.reserve(args.size());
  std::vector<std::span<const Value>> columns;
  columns.reserve(args.size());
  size_t n = SIZE_MAX;
  for (const Value& arg : args) {
    if (arg.is(Tag::List) && !script_runs) {
      columns.push_back(list_items(arg));
    } else {
      std::optional<std::vector<Value>> items = TVK_TRY(items_of_argument(arg, host));
      if (!items)
        return run_error(ErrorKind::TypeError, "「" + value_to_display_string(arg) + "」不能当「配对」的内容用");
      taken.push_back(std::move(*items));
      columns.push_back(taken.back());
    }
    n = std::min(n, columns.back().size());
  }
  ValueVector rows;
  rows.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    ValueVector row;
    row.reserve(columns.size());
    for (const std::span<const Value>& column : columns) row.push_back(column[k]);
    rows.push_back(make_list(std::move(row)));
  }
  return make_list(std::move(rows));
}

Value iteration_without_list(const NativeFunctionDef& def, Args args) {
  if (def.impl == &range) return args.size() <= 3 ? range_counter(args) : Value();
  const bool numbered = def.impl == &enumerate;
  if (!numbered && def.impl != &zip) return Value();
  if (args.empty() || (numbered && args.size() > 2)) return Value();
  auto rows = std::make_unique<RowWalk>();
  rows->numbered = numbered;
  if (numbered) {
    if (args.size() == 2) {
      if (!args[1].is_int()) return Value();
      rows->start = args[1].as_int();
    }
    args = args.first(1);
  }
  size_t n = SIZE_MAX;
  rows->columns.reserve(args.size());
  for (const Value& arg : args) {
    std::optional<std::vector<Value>> items = items_no_script_gives(arg);
    if (!items) return Value();
    n = std::min(n, items->size());
    rows->columns.push_back(std::move(*items));
  }
  if (numbered && !positions_fit(rows->start, n)) return Value();
  for (std::vector<Value>& column : rows->columns) column.resize(n);
  rows->count = n;
  auto* it = new ListIteratorObject();
  it->rows = std::move(rows);
  return Value::object(Tag::ListIterator, it);
}

RunResult reverse(Args args, Host&) {
  const Value& v = args[0];
  if (v.is_text()) {
    const std::string_view s = v.as_text();
    TextBuilder out(s.size());
    // Walk backwards from one character start to the previous one.
    size_t end = s.size();
    while (end > 0) {
      size_t start = end - 1;
      while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
      out.append(s.substr(start, end - start));
      end = start;
    }
    return out.take();
  }
  if (v.is_list()) {
    const ValueVector& items = v.as_list().items;
    return make_list(ValueVector(items.rbegin(), items.rend()));
  }
  return run_error(ErrorKind::TypeError, "「反转」需要列表或文本");
}

RunResult set_of(Args args, Host&) {
  if (args.empty()) return tovik::make_set();
  if (args[0].is_list()) return make_set_from_values(list_items(args[0]));
  const std::vector<Value> values = TVK_TRY(values_of_collection(args[0], "集合的初始内容"));
  return make_set_from_values(values);
}

RunResult maximum(Args args, Host& host) { return extreme(args, host, "最大", true); }

RunResult minimum(Args args, Host& host) { return extreme(args, host, "最小", false); }

RunResult sum(Args args, Host&) {
  const std::vector<Value> items = TVK_TRY(values_of_collection(args[0], "总和的参数"));
  const bool exact = std::any_of(items.begin(), items.end(), [](const Value& v) { return v.is(Tag::Decimal); });
  if (exact) {
    Decimal total;
    for (const Value& v : items) {
      const Decimal d = TVK_TRY(value_to_decimal(v));
      std::optional<Decimal> next = add_decimals(total, d);
      if (!next) return run_error(ErrorKind::ValueError, "精确小数的幂算不出来（结果太极端）");
      total = std::move(*next);
    }
    return make_decimal(std::move(total));
  }
  i128 int_total = 0;
  double float_total = 0;
  bool is_float = false;
  for (const Value& v : items) {
    if (v.is_int()) {
      if (is_float) {
        float_total += static_cast<double>(v.as_int());
      } else if (__builtin_add_overflow(int_total, v.as_int(), &int_total)) {
        return integer_overflow_error();
      }
    } else if (v.is_float()) {
      if (!is_float) {
        float_total = static_cast<double>(int_total);
        is_float = true;
      }
      float_total += v.as_float();
    } else {
      return run_error(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能求和，需要一个全是数字的列表");
    }
  }
  return is_float ? Value::from_double(float_total) : Value::integer(int_total);
}

}  // namespace tovik::builtin
