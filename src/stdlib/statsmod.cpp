// The 统计 module: descriptive statistics over a list of numbers (a list's
// items, a set's members or a dict's keys; integers and floats only).
// All arithmetic is on 64-bit floats. Sums add the values one at a time in
// list order from negative zero. A sum, a range, a mode, and a median or
// quantile that falls on one value become integers when whole and below 9e18
// in magnitude. The data argument is copied before sorting; the caller's list
// never changes.
//
// Means, medians, quantiles and deviations take that plain arithmetic
// whenever it stays finite. Only where a step overflows though every value
// is finite (the sum of 1e308 and 1e308 on the way to their mean) is the
// result taken again over values scaled down by a power of two, which is
// exact, and scaled back up: the mean of [1e308, 1e308] is 1e308, not inf.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"

namespace tovik {

namespace {

using Numbers = std::vector<double>;

// The numbers of some items, each an integer or a float.
template <class Items>
Result<Numbers> numbers_of(std::string_view name, const Items& items) {
  Numbers numbers;
  numbers.reserve(items.size());
  size_t position = 0;
  for (const Value& item : items) {
    ++position;
    if (item.is_int()) {
      numbers.push_back(static_cast<double>(item.as_int()));
    } else if (item.is_float()) {
      numbers.push_back(item.as_float());
    } else {
      return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」里第 " + std::to_string(position) +
                                                 " 个不是数字：" + value_to_display_string(item));
    }
  }
  return numbers;
}

// The numbers of a data argument; `name` is the short name for messages.
Result<Numbers> arg_to_numbers(std::string_view name, const Value& v) {
  const std::string who(name);
  if (v.is_text()) return run_error(ErrorKind::TypeError, "「" + who + "」要传一组数字，不能传文本");
  // A list is read where it stands: nothing runs meanwhile that could change it.
  if (v.is_list()) return numbers_of(name, v.as_list().items);
  Result<std::vector<Value>> items = native_arg_to_items(v);
  if (!items.ok()) return run_error(ErrorKind::TypeError, "「" + who + "」要传一组数字（列表）");
  return numbers_of(name, items.value());
}

// The numbers of a data argument that must hold at least one.
Result<Numbers> arg_to_nonempty_numbers(std::string_view name, const Value& v) {
  Numbers numbers = TVK_TRY(arg_to_numbers(name, v));
  if (numbers.empty())
    return run_error(ErrorKind::ValueError, "「" + std::string(name) + "」要至少有一个数字，现在是空的");
  return numbers;
}

// Ascending; NaN values go last so the order is strict and weak.
void sort_numbers(Numbers& numbers) {
  std::sort(numbers.begin(), numbers.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
}

double sum_of(const double* first, const double* last) {
  double sum = -0.0;
  for (; first != last; ++first) sum += *first;
  return sum;
}

double sum_of(const Numbers& numbers) { return sum_of(numbers.data(), numbers.data() + numbers.size()); }

bool all_finite(const double* first, const double* last) {
  return std::all_of(first, last, [](double x) { return std::isfinite(x); });
}

bool all_finite(const Numbers& numbers) { return all_finite(numbers.data(), numbers.data() + numbers.size()); }

// The power of two just above the largest magnitude (0 for all zeros): the
// values divided by it lie below 1. The values are finite.
int scale_exponent(const double* first, const double* last) {
  double largest = 0;
  for (; first != last; ++first) largest = std::max(largest, std::fabs(*first));
  return largest == 0 ? 0 : std::ilogb(largest) + 1;
}

int scale_exponent(const Numbers& numbers) { return scale_exponent(numbers.data(), numbers.data() + numbers.size()); }

// The sum in order divided by the count; where the sum overflows though the
// values are finite, the sum of the values divided by 2^shift (2^shift above
// twice the count, so it cannot overflow), divided by the count and scaled
// back.
double mean_of(const double* first, const double* last) {
  const double n = static_cast<double>(last - first);
  const double sum = sum_of(first, last);
  if (std::isfinite(sum) || !all_finite(first, last)) return sum / n;
  const int shift = std::ilogb(n) + 2;
  double scaled = -0.0;
  for (const double* p = first; p != last; ++p) scaled += std::ldexp(*p, -shift);
  return std::ldexp(scaled / n, shift);
}

double mean_of(const Numbers& numbers) { return mean_of(numbers.data(), numbers.data() + numbers.size()); }

// (a + b) × 0.5, or a × 0.5 + b × 0.5 where a + b overflows.
double midpoint(double a, double b) {
  const double plain = (a + b) * 0.5;
  if (std::isfinite(plain) || !std::isfinite(a) || !std::isfinite(b)) return plain;
  return a * 0.5 + b * 0.5;
}

// An integer when whole and comfortably inside 64 bits, else the float.
Value narrow_whole_float(double x) {
  if (std::isfinite(x) && x - std::trunc(x) == 0 && std::fabs(x) < 9e18)
    return Value::integer(static_cast<int64_t>(x));
  return Value::from_double(x);
}

RunResult stats_sum(std::span<const Value> args, Host&) {
  return narrow_whole_float(sum_of(TVK_TRY(arg_to_numbers("求和", args[0]))));
}

RunResult stats_mean(std::span<const Value> args, Host&) {
  const Numbers numbers = TVK_TRY(arg_to_nonempty_numbers("平均", args[0]));
  return Value::from_double(mean_of(numbers));
}

RunResult stats_median(std::span<const Value> args, Host&) {
  Numbers numbers = TVK_TRY(arg_to_nonempty_numbers("中位数", args[0]));
  sort_numbers(numbers);
  const size_t n = numbers.size();
  if (n % 2 == 1) return narrow_whole_float(numbers[n / 2]);
  return Value::from_double(midpoint(numbers[n / 2 - 1], numbers[n / 2]));
}

// 众数 counts values as equal when their fixed-point texts with 17 digits
// after the point agree (rounded from the exact value, ties to even, as the
// C library writes them), every NaN as one value. mode_group gives each
// value a number that stands for that text, made without writing it:
//  - a value of magnitude 1/16 or more (infinities included) is a group of
//    its own, its bits: neighbouring floats that large lie more than 10^-17
//    apart (1/16 is 2^-4, and 2^-4 × 2^-52 is about 1.4 × 10^-17), so no two
//    of them round to the same 17 digits;
//  - below 1/16 the 17 digits are the magnitude times 10^17, rounded, an
//    integer below 6.25 × 10^15 (so never the bits of a larger value), under
//    the value's sign bit: the text keeps a minus sign where the digits are
//    all zero, so -0.0 and 0.0 are two groups, and so are all values of
//    either sign below 0.5 × 10^-17;
//  - a NaN is one number no float's bits or digits are.
constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kSixteenthBits = 0x3FB0000000000000;  // 0.0625
constexpr uint64_t kNaNGroup = 0x7FF8000000000001;

// The magnitude (bits without the sign, below 1/16) times 10^17, rounded
// to nearest with ties to even: m × 2^e × 5^17 × 2^17, exact in 128 bits.
uint64_t seventeen_digits(uint64_t magnitude) {
  const uint64_t exponent = magnitude >> 52;
  const uint64_t fraction = magnitude & ((uint64_t{1} << 52) - 1);
  const uint64_t m = exponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int e = exponent == 0 ? -1074 : static_cast<int>(exponent) - 1075;
  const int shift = -(e + 17);  // at least 40, as the value is below 2^-4
  constexpr uint64_t kFivePow17 = 762939453125;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kFivePow17;  // below 2^93
  if (shift >= 94) return 0;  // below half a unit of the last digit
  const unsigned __int128 one = 1;
  unsigned __int128 q = scaled >> shift;
  const unsigned __int128 rest = scaled - (q << shift);
  const unsigned __int128 half = one << (shift - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return static_cast<uint64_t>(q);
}

uint64_t mode_group(double x) {
  if (std::isnan(x)) return kNaNGroup;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint64_t magnitude = bits & ~kSignBit;
  if (magnitude >= kSixteenthBits) return bits;
  return (bits & kSignBit) | seventeen_digits(magnitude);
}

// The groups of the values in order of first occurrence, found by an
// open-addressing table from group number to group (at most half full).
class ModeGroups {
 public:
  struct Group {
    size_t first;  // position of the first value of the group
    size_t count;
  };

  void add(uint64_t key, size_t position) {
    if (2 * (groups_.size() + 1) > slots_.size()) grow();
    const size_t at = find(key);
    if (slots_[at].group == kEmpty) {
      slots_[at] = {key, groups_.size()};
      groups_.push_back({position, 0});
    }
    ++groups_[slots_[at].group].count;
  }

  // The group with the most values, the earliest of those with as many.
  const Group& most() const {
    const Group* best = &groups_.front();
    for (const Group& g : groups_)
      if (g.count > best->count) best = &g;
    return *best;
  }

 private:
  static constexpr size_t kEmpty = SIZE_MAX;
  struct Slot {
    uint64_t key = 0;
    size_t group = kEmpty;
  };

  static size_t mix(uint64_t key) {
    uint64_t h = (key ^ (key >> 31)) * 0xbf58476d1ce4e5b9ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }

  size_t find(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t at = mix(key) & mask;
    while (slots_[at].group != kEmpty && slots_[at].key != key) at = (at + 1) & mask;
    return at;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    for (const Slot& s : old)
      if (s.group != kEmpty) slots_[find(s.key)] = s;
  }

  std::vector<Slot> slots_;
  std::vector<Group> groups_;
};

RunResult stats_mode(std::span<const Value> args, Host&) {
  const Numbers numbers = TVK_TRY(arg_to_nonempty_numbers("众数", args[0]));
  ModeGroups groups;
  for (size_t i = 0; i < numbers.size(); ++i) groups.add(mode_group(numbers[i]), i);
  return narrow_whole_float(numbers[groups.most().first]);
}

// The variance of 方差 and 标准差 (population unless 样本 is 真), or its
// square root. Where the plain arithmetic overflows though every value is
// finite, both come from the values divided by 2^e (all below 1 then): the
// variance times 2^(2e), which may rightly be infinite, and the deviation
// times 2^e, finite whenever the deviation is.
Result<double> spread_of(std::string_view name, std::span<const Value> args, bool root) {
  const Numbers numbers = TVK_TRY(arg_to_nonempty_numbers(name, args[0]));
  const bool sample = args.size() > 1 && args[1].is(Tag::Bool) && args[1].as_bool();
  const double n = static_cast<double>(numbers.size());
  const double mean = sum_of(numbers) / n;
  double ss = -0.0;
  for (const double x : numbers) ss += (x - mean) * (x - mean);
  if (sample && numbers.size() < 2) return run_error(ErrorKind::ValueError, "样本方差至少要 2 个数（要除以 n-1）");
  const double divisor = sample ? n - 1 : n;
  if ((std::isfinite(mean) && std::isfinite(ss)) || !all_finite(numbers)) return root ? std::sqrt(ss / divisor) : ss / divisor;
  const int e = scale_exponent(numbers);
  Numbers scaled;
  scaled.reserve(numbers.size());
  for (const double x : numbers) scaled.push_back(std::ldexp(x, -e));
  const double scaled_mean = sum_of(scaled) / n;
  double scaled_ss = -0.0;
  for (const double x : scaled) scaled_ss += (x - scaled_mean) * (x - scaled_mean);
  const double scaled_variance = scaled_ss / divisor;
  return root ? std::ldexp(std::sqrt(scaled_variance), e) : std::ldexp(scaled_variance, 2 * e);
}

RunResult stats_variance(std::span<const Value> args, Host&) {
  return Value::from_double(TVK_TRY(spread_of("方差", args, false)));
}

RunResult stats_stdev(std::span<const Value> args, Host&) {
  return Value::from_double(TVK_TRY(spread_of("标准差", args, true)));
}

RunResult stats_range(std::span<const Value> args, Host&) {
  const Numbers numbers = TVK_TRY(arg_to_nonempty_numbers("极差", args[0]));
  double high = -INFINITY;
  double low = INFINITY;
  for (const double x : numbers) {
    if (std::isnan(x)) continue;
    high = std::max(high, x);
    low = std::min(low, x);
  }
  return narrow_whole_float(high - low);
}

RunResult stats_quantile(std::span<const Value> args, Host&) {
  Result<double> p_read = native_arg_to_f64(args[1]);
  if (!p_read.ok()) return run_error(ErrorKind::TypeError, "「分位数」的第二个参数要传 0 到 1 之间的小数");
  const double p = p_read.value();
  if (!(p >= 0 && p <= 1))
    return run_error(ErrorKind::ValueError, "分位数要在 0 到 1 之间，现在是 " + value_to_display_string(args[1]));
  Numbers numbers = TVK_TRY(arg_to_nonempty_numbers("分位数", args[0]));
  sort_numbers(numbers);
  if (numbers.size() == 1) return narrow_whole_float(numbers[0]);
  const double pos = p * static_cast<double>(numbers.size() - 1);
  const double lo = std::floor(pos);
  const double hi = std::ceil(pos);
  const double at_lo = numbers[static_cast<size_t>(lo)];
  if (lo == hi) return narrow_whole_float(at_lo);
  const double at_hi = numbers[static_cast<size_t>(hi)];
  const double between = (pos - lo) * (at_hi - at_lo) + at_lo;
  if (std::isfinite(between) || !std::isfinite(at_lo) || !std::isfinite(at_hi)) return Value::from_double(between);
  // The distance between the two overflows: the same in halves.
  return Value::from_double(((pos - lo) * (at_hi * 0.5 - at_lo * 0.5) + at_lo * 0.5) * 2);
}

RunResult stats_trimmed_mean(std::span<const Value> args, Host&) {
  i128 k = 1;
  if (args.size() > 1) {
    if (!args[1].is_int()) return run_error(ErrorKind::TypeError, "「去掉个数」要传整数");
    k = args[1].as_int();
    if (k < 0) return run_error(ErrorKind::ValueError, "「去掉个数」不能是负数");
  }
  Numbers numbers = TVK_TRY(arg_to_nonempty_numbers("去极值平均", args[0]));
  sort_numbers(numbers);
  const size_t n = numbers.size();
  // 2k >= n, asked without doubling k, which may be near the top of 128 bits.
  if (k >= static_cast<i128>(n / 2 + n % 2))
    return run_error(ErrorKind::ValueError, "去掉 " + value_to_display_string(Value::integer(k)) +
                                                " 个最高和最低之后就没数据了（一共 " + std::to_string(n) + " 个）");
  const size_t drop = static_cast<size_t>(k);
  const size_t kept = n - 2 * drop;
  return Value::from_double(mean_of(numbers.data() + drop, numbers.data() + drop + kept));
}

RunResult stats_weighted_mean(std::span<const Value> args, Host&) {
  const Numbers values = TVK_TRY(arg_to_nonempty_numbers("加权平均", args[0]));
  const Numbers weights = TVK_TRY(arg_to_numbers("加权平均的权重", args[1]));
  if (weights.size() != values.size())
    return run_error(ErrorKind::ValueError, "数据和权重的个数不一样：" + std::to_string(values.size()) + " 个数据、" +
                                                std::to_string(weights.size()) + " 个权重");
  const double total = sum_of(weights);
  if (total == 0) return run_error(ErrorKind::ValueError, "权重之和是 0，没法算加权平均");
  double sum = -0.0;
  for (size_t i = 0; i < values.size(); ++i) sum += values[i] * weights[i];
  if ((std::isfinite(sum) && std::isfinite(total)) || !all_finite(values) || !all_finite(weights))
    return Value::from_double(sum / total);
  // A product or the weights' sum overflows: values and weights each scaled
  // below 1, so neither the products nor the sums can.
  const int ev = scale_exponent(values);
  const int ew = scale_exponent(weights);
  double scaled_sum = -0.0;
  double scaled_total = -0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double w = std::ldexp(weights[i], -ew);
    scaled_sum += std::ldexp(values[i], -ev) * w;
    scaled_total += w;
  }
  if (scaled_total == 0) return run_error(ErrorKind::ValueError, "权重之和是 0，没法算加权平均");
  return Value::from_double(std::ldexp(scaled_sum / scaled_total, ev));
}

constexpr NativeFunctionDef kStatsFunctions[] = {
    {"求和", {"数据"}, 1, false, stats_sum, "把一组数字加起来；整数结果写成整数，空列表得 0。"},
    {"平均", {"数据"}, 1, false, stats_mean, "求一组数字的算术平均，结果总是小数：平均([2, 4]) → 3.0。"},
    {"中位数", {"数据"}, 1, false, stats_median, "排序后取正中间的数；个数为偶数时取中间两个的平均。"},
    {"众数", {"数据"}, 1, false, stats_mode, "出现次数最多的数；次数相同时取先出现的那个。"},
    {"方差", {"数据", "样本"}, 1, false, stats_variance, "求总体方差；样本为真时除以 n-1，求样本方差。"},
    {"标准差", {"数据", "样本"}, 1, false, stats_stdev, "方差的平方根；样本为真时用样本方差。"},
    {"极差", {"数据"}, 1, false, stats_range, "最大值减最小值：极差([3, 9, 1]) → 8。"},
    {"分位数", {"数据", "p"}, 2, false, stats_quantile, "取 p（0 到 1）处的分位数，落在两个数之间时按线性插值：分位数([1, 2, 3, 4], 0.5) → 2.5。"},
    {"去极值平均", {"数据", "去掉个数"}, 1, false, stats_trimmed_mean, "去掉最高和最低各若干个（默认 1 个）之后求平均。"},
    {"加权平均", {"数据", "权重"}, 2, false, stats_weighted_mean, "按权重求平均：加权平均([1, 2], [1, 3]) → 1.75。"},
};
static_assert(native_rows_well_formed(kStatsFunctions));

}  // namespace

const NativeModule kStatsModule{"统计", NativeFamily::Library, kStatsFunctions};

}  // namespace tovik
