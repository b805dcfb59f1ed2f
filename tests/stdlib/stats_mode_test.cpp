// 统计.众数 groups values by number, not by text: generated inputs compared
// with the grouping by the fixed-point text with 17 digits after the point
// (snprintf's "%.17f", every NaN one text), which is what it must equal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "stdlib_calls.h"

namespace tovik::testing {
namespace {

std::string group_text(double x) {
  if (std::isnan(x)) return "nan";
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.17f", x);
  return buffer;
}

// An integer when whole and below 9e18 in magnitude, else the float.
Value narrowed(double x) {
  if (std::isfinite(x) && x - std::trunc(x) == 0 && std::fabs(x) < 9e18)
    return Value::integer(static_cast<int64_t>(x));
  return Value::from_double(x);
}

// The mode as the text groups it: the first value of the most frequent
// group, the earliest met of those as frequent.
Value mode_by_text(const std::vector<double>& numbers) {
  std::unordered_map<std::string, size_t> index;
  std::vector<std::pair<double, size_t>> groups;  // first value, count
  for (const double x : numbers) {
    auto [at, fresh] = index.try_emplace(group_text(x), groups.size());
    if (fresh) groups.push_back({x, 0});
    ++groups[at->second].second;
  }
  size_t best = 0;
  for (size_t g = 0; g < groups.size(); ++g)
    if (groups[g].second > groups[best].second) best = g;
  return narrowed(groups[best].first);
}

uint64_t bits_of(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// The same value: the same integer, or a float of the same bits.
::testing::AssertionResult same(const Value& got, const Value& want) {
  if (got.is_int() && want.is_int() && got.as_int() == want.as_int()) return ::testing::AssertionSuccess();
  if (got.is_float() && want.is_float() && bits_of(got.as_float()) == bits_of(want.as_float()))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << value_to_display_string(got) << " where " << value_to_display_string(want)
                                       << " was due";
}

Value mode_of(const std::vector<Value>& items) {
  RunResult r = call_stdlib("统计", "众数", {make_list(items)});
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : Value();
}

Value mode_of_numbers(const std::vector<double>& numbers) {
  std::vector<Value> items;
  for (const double x : numbers) items.push_back(Value::from_double(x));
  return mode_of(items);
}

// Values whose texts are alike or nearly so: the neighbours of each, on
// both sides of 1/16 (where values stop sharing texts), ties at the 18th
// digit (k × 2^-18 for odd k: the exact value ends in ...5 there), values
// below half a unit of the 17th digit of either sign, and the specials.
std::vector<double> tricky_values(std::mt19937_64& rng) {
  std::vector<double> out;
  const auto with_neighbours = [&](double x) {
    for (double v : {x, -x}) {
      out.push_back(v);
      out.push_back(std::nextafter(v, std::numeric_limits<double>::infinity()));
      out.push_back(std::nextafter(v, -std::numeric_limits<double>::infinity()));
    }
  };
  for (double x : {0.0625, 0.125, 1e-17, 5e-18, 4e-18, 6e-18, 1.5e-17, 1e-3, 0.03, 1.0, 1e15, 1e300}) with_neighbours(x);
  for (int i = 0; i < 12; ++i) with_neighbours(static_cast<double>(2 * (rng() % 8192) + 1) * std::ldexp(1.0, -18));
  for (int i = 0; i < 6; ++i) with_neighbours(std::ldexp(static_cast<double>(rng() % 1000000), -18 - static_cast<int>(rng() % 40)));
  for (int i = 0; i < 6; ++i) with_neighbours(from_bits(rng() % (uint64_t{1} << 52)));  // subnormals
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.insert(out.end(), {0.0, -0.0, nan, -nan, from_bits(0x7FF0000000000001), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min()});
  return out;
}

// Two values share a group exactly when their texts agree: of a, b, b the
// mode is a then, and b otherwise. Every pair among the tricky values and
// their neighbours, and each tie at the 18th digit beside its neighbours.
TEST(StatsMode, PairsGroupAsTheirTextsDo) {
  std::mt19937_64 rng(100);
  const std::vector<double> values = tricky_values(rng);
  for (const double a : values) {
    for (const double b : values) {
      const std::vector<double> numbers = {a, b, b};
      ASSERT_TRUE(same(mode_of_numbers(numbers), mode_by_text(numbers))) << a << " " << b;
    }
  }
  for (uint64_t k = 1; k < 16384; k += 2) {
    const double tie = static_cast<double>(k) * std::ldexp(1.0, -18);
    for (const double a : {tie, -tie}) {
      for (const double b : {std::nextafter(a, 1.0), std::nextafter(a, -1.0)}) {
        const std::vector<double> numbers = {a, b, b};
        ASSERT_TRUE(same(mode_of_numbers(numbers), mode_by_text(numbers))) << a << " " << b;
      }
    }
  }
}

// Lists drawn from pools of every kind, with repeats, ties between groups
// and first occurrences in any order.
TEST(StatsMode, GeneratedListsAgreeWithTheTextGrouping) {
  std::mt19937_64 rng(2024);
  const std::vector<double> tricky = tricky_values(rng);
  for (int round = 0; round < 20000; ++round) {
    std::vector<Value> pool;
    const int kind = static_cast<int>(rng() % 6);
    const size_t pool_size = 1 + rng() % 12;
    for (size_t i = 0; i < pool_size; ++i) {
      switch (kind) {
        case 0: pool.push_back(Value::integer(static_cast<int64_t>(rng() % 41) - 20)); break;  // small integers
        case 1: {  // integers and the equal floats, some beyond 2^53
          const int64_t n = rng() % 2 ? static_cast<int64_t>(rng() % 100) : static_cast<int64_t>(rng() >> 4);
          pool.push_back(rng() % 2 ? Value::integer(n) : Value::from_double(static_cast<double>(n)));
          break;
        }
        case 2: pool.push_back(Value::from_double(std::ldexp(static_cast<double>(rng() >> 11), -53))); break;  // [0, 1)
        case 3:  // any magnitude, of either sign
          pool.push_back(Value::from_double(std::ldexp(static_cast<double>(rng() >> 11) * (rng() % 2 ? 1 : -1),
                                                       -53 - static_cast<int>(rng() % 120) + 60)));
          break;
        default: pool.push_back(Value::from_double(tricky[rng() % tricky.size()])); break;
      }
    }
    std::vector<Value> items;
    std::vector<double> numbers;
    const size_t n = 1 + rng() % 40;
    for (size_t i = 0; i < n; ++i) {
      const Value& v = pool[rng() % pool.size()];
      items.push_back(v);
      numbers.push_back(v.is_int() ? static_cast<double>(v.as_int()) : v.as_float());
    }
    ASSERT_TRUE(same(mode_of(items), mode_by_text(numbers))) << "round " << round;
  }
}

}  // namespace
}  // namespace tovik::testing
