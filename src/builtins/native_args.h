// Argument helpers of native functions.
//
// Every builtin and library function has the NativeFn shape (runtime/native.h):
// it receives its positional arguments, already counted against its row by
// the dispatcher (keywords never reach a native), and the running executor as
// Host; it checks the kinds of its arguments in order, and only then acts.
//
// Two families with different wording:
// - the library family (messages begin 函数「模块.名」 or quote the value),
//   used by the standard-library modules;
// - the builtin family (messages begin 「名」), used by the builtins.
// Messages quote values by their plain display text, so a text stands
// unquoted inside 「」.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/host.h"
#include "runtime/native.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// ---- library family ---------------------------------------------------------

// A text gives its characters as one-character texts, a list its items, a
// dict its keys, a set its members; anything else is a 类型错误.
Result<std::vector<Value>> native_arg_to_items(const Value& v);

// Booleans, integers and floats; texts and exact decimals are refused.
Result<double> native_arg_to_f64(const Value& v);

// Booleans, integers, floats (truncated, saturating, NaN is 0) and texts
// holding a decimal integer between Unicode white space.
Result<i128> native_arg_to_i128(const Value& v);

// An optional + or - and one or more ASCII digits, nothing else, read in
// base 10; none when the text has another shape or the value does not fit.
std::optional<i128> parse_i128_text(std::string_view text) noexcept;

// A float truncated toward zero; NaN is 0 and values beyond the 128-bit range
// give its largest or smallest integer.
i128 saturating_f64_to_i128(double d) noexcept;

// ---- builtin family ---------------------------------------------------------

// Only integers (not booleans, floats or texts).
Result<i128> builtin_arg_to_int(const Value& v, std::string_view name);

// The largest shift count 左移 and 右移 accept.
inline constexpr i128 kMaxShiftCount = 1000000;

// An integer from 0 to kMaxShiftCount.
Result<int64_t> builtin_shift_count(const Value& v, std::string_view name);

// The items of the only argument when exactly one of the first `count`
// arguments was passed and it is a list, dict (keys), set or an instance
// whose class has 迭代 (iterated through the host to its end); none
// otherwise, texts included, and the caller takes the arguments themselves.
Result<std::optional<std::vector<Value>>> collect_single_argument_items(std::span<const Value> args, size_t count,
                                                                        Host& host);

// Every item of an iterable through the host: Host::iterate, then the
// iterator drained to its end. Errors of either step are returned.
Result<std::vector<Value>> drain_iterable(const Value& v, Host& host);

}  // namespace tovik
