// The method families behind call_builtin_method, one per receiver kind, and
// the small helpers they share. Private to src/builtins.
//
// Each family is a table of (name, implementation) rows; the dispatcher picks
// the family by the receiver's tag and the row by the name. Every
// implementation is called after its argument count has been checked against
// the row's minimum and maximum, so it may index its arguments freely.
//
// The receiver comes by value: a method that calls script code (映射, 过滤,
// 归约, 排序按) copies what it needs and drops its handle first, so the
// script may change the receiver meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik::methods {

using MethodImpl = RunResult (*)(Host& host, Value& receiver, std::span<const Value> args);

struct MethodRow {
  std::string_view name;
  uint8_t min_args;
  uint8_t max_args;
  MethodImpl impl;
};

// Whether a family's rows name exactly the methods of its row of the
// method-name table (runtime/method_table.h), in the same order. Each family
// asserts this at compile time, so the table stays the one list of names.
template <size_t N, size_t M>
constexpr bool rows_follow(const MethodRow (&rows)[N], const std::array<std::string_view, M>& names) {
  if (N != M) return false;
  for (size_t i = 0; i < N; ++i)
    if (rows[i].name != names[i]) return false;
  return true;
}

// The rows of each family, in the order of the method-name table.
std::span<const MethodRow> text_method_rows();
std::span<const MethodRow> decimal_method_rows();
std::span<const MethodRow> list_method_rows();
std::span<const MethodRow> dict_method_rows();
std::span<const MethodRow> set_method_rows();
std::span<const MethodRow> file_method_rows();

// 类型错误 "需要整数" unless the value is an integer (a 布尔 is not).
Result<i128> require_int(const Value& v);

// An integer argument that must fit in int64: "需要整数" for other kinds, a
// 值错误 naming the method and what the number counts when it does not fit.
Result<int64_t> require_int64(const Value& v, std::string_view method, std::string_view what);

// The 值错误 for a count or position that the method cannot represent.
RunError count_out_of_range_error(std::string_view method, std::string_view what, const Value& v);

}  // namespace tovik::methods
