// The errors both executors raise in the same words: a script fails the
// same way under the virtual machine and under the tree walker. Each
// executor decides when; the kind, message and hint come from here only.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// Calls active at once at most, in either executor; the module's own code
// is none of them. The call past them fails with call_depth_error, at the
// place of that call. A script recursion 10 000 deep is well inside.
inline constexpr size_t kMaxCallDepth = 100000;

// Calls back from natives (a function 映射 calls, a 文本 method 打印 calls)
// open at once at most, in either executor: each level nests the executor
// on the machine stack.
inline constexpr size_t kMaxNestedRuns = 180;

// 运行期错误: the run was cancelled from outside (its caller stopped waiting
// at its deadline); what a native gives when it sees the cancellation.
RunError cancelled_error();

// 运行期错误: a call past kMaxCallDepth, or one the machine stack cannot hold.
RunError call_depth_error();
// 运行期错误: a call back from a native past kMaxNestedRuns.
RunError nested_run_error();
// 文件错误: a write to standard output did not arrive (a closed pipe, a
// full disk); the run ends at once, as nobody reads what it would compute.
RunError output_write_error(int err);
// 运行期错误: a 中断 or 继续 that no loop of its function takes.
RunError no_loop_error();
// 这个东西不能调用: a call written in the script of a value that is no callable.
RunError not_callable_in_call_error(const Value& callee);
// 类型错误: arguments for a class without 初始化.
RunError class_without_constructor_error(std::string_view class_name);
// A class statement's base: only a class can be one. Anything else (an
// exception type, a function, a number, a module) fails the statement with
// 类型错误, once its body has run, as Python fails it; the base is named by
// its display text, which both executors have (a compiled program does not
// keep the name the base was read by).
Status check_class_base(const Value& base);
// 类型错误: a 循环 count that is no number.
RunError loop_count_error(const Value& count);
// 找不到这个名字: a name bound nowhere, with a hint when a candidate is close.
RunError name_not_found_error(std::string_view name, std::span<const std::string> candidates);
// 找不到这个名字: a local name read before its function assigned it.
RunError unassigned_local_error(std::string_view name, std::string hint);
// The hint of that error when no outer scope has the name either.
std::string read_before_assignment_hint(std::string_view name);
// 运行期错误: 导入 from Python or from a local package.
RunError foreign_import_error(std::string_view module);
// 运行期错误: the memory a run asked for could not be had.
RunError out_of_memory_error();
// Whose calls ran short: the machine's or the tree walker's.
enum class CallStack { Machine, Walker };
// The same for the failure `failure`: where it is a call that found no
// room on a stack a memory limit made smaller (StackRoomShort,
// support/memory_reserve.h), the hint names the room of that executor's
// calls and the depth, not large values.
RunError out_of_memory_error(const std::bad_alloc& failure, CallStack stack = CallStack::Machine);

// What calling an exception type makes: an exception value of that kind
// whose message is the display text of the first argument (empty without).
Value exception_from_type_call(ErrorKind type, std::span<const Value> args);

}  // namespace tovik
