// The builtin functions, one NativeFn each. Only the builtin table
// (builtin_table.cpp) names them, in its rows; everything else reaches a
// builtin through the table, by name. Each is called through the dispatcher
// (runtime/native.h), which has checked the argument count against its row.
#pragma once

#include <span>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {
struct NativeFunctionDef;
}

namespace tovik::builtin {

using Args = std::span<const Value>;

// Output, input and conversions (builtins_io.cpp).
RunResult print(Args args, Host& host);           // 打印
RunResult input(Args args, Host& host);           // 输入
RunResult to_int(Args args, Host& host);          // 整数
RunResult to_float(Args args, Host& host);        // 小数
RunResult to_text(Args args, Host& host);         // 文本
RunResult interpolate_text(Args args, Host& host);  // $文本
RunResult type_name(Args args, Host& host);       // 类型
RunResult ordinal(Args args, Host& host);         // 序数
RunResult character(Args args, Host& host);       // 字符
RunResult exact(Args args, Host& host);           // 精确

// Sizes, sequences and aggregates (builtins_seq.cpp).
RunResult length(Args args, Host& host);      // 长度
RunResult range(Args args, Host& host);       // 范围
// What 范围 gives for these arguments (one to three, as its row allows),
// without making the list: its first item, step and count; or its error.
// The machine walks `遍历 … 在 范围(…)` by this instead of building the list.
struct RangeSpan {
  i128 start;
  i128 step;
  u128 count;
};
Result<RangeSpan> range_span(Args args);
// The iterator that counts through 范围(args) without building its list,
// when every argument is a 64-bit integer and 范围 accepts them; 空
// otherwise (the call then runs as written). Both executors iterate a
// 范围 written straight after 在 this way.
Value range_counter(Args args);
RunResult enumerate(Args args, Host& host);   // 带下标
RunResult zip(Args args, Host& host);         // 配对
// What a 遍历 or a comprehension iterates when the iterable written after
// 在 is a call of `def` with `args` by position: for 范围 its counter
// (range_counter); for 带下标 and 配对 an iterator that makes their rows
// one at a time from the items the call would take, when the call would
// succeed and no script code gives those items (no instance's 迭代); 空
// otherwise, and then the call runs as written. Nothing but the loop sees
// the list either way, so both executors take this in place of the call.
Value iteration_without_list(const NativeFunctionDef& def, Args args);
RunResult maximum(Args args, Host& host);     // 最大
RunResult minimum(Args args, Host& host);     // 最小
RunResult sum(Args args, Host& host);         // 总和
RunResult reverse(Args args, Host& host);     // 反转
RunResult set_of(Args args, Host& host);      // 集合

// Bits, argument checks, modules, contexts, assertions and classes
// (builtins_core.cpp).
RunResult bit_and(Args args, Host& host);        // 位与
RunResult bit_or(Args args, Host& host);         // 位或
RunResult bit_xor(Args args, Host& host);        // 位异或
RunResult bit_not(Args args, Host& host);        // 位取反
RunResult shift_left(Args args, Host& host);     // 左移
RunResult shift_right(Args args, Host& host);    // 右移
RunResult check_args(Args args, Host& host);     // 检查实参
RunResult make_module(Args args, Host& host);    // $造模块
RunResult enter_context(Args args, Host& host);  // 进入上下文
RunResult exit_context(Args args, Host& host);   // 退出上下文
RunResult assert_true(Args args, Host& host);    // 断言
RunResult is_instance(Args args, Host& host);    // 是实例
RunResult super_proxy(Args args, Host& host);    // 超

}  // namespace tovik::builtin
