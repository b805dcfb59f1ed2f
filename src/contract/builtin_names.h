// Builtins that code the frontend writes calls to: the parser's rewrites and
// the compiler name them in the programs they generate, and the builtin table
// defines them under exactly these names. The names beginning with "$" and
// 检查实参 are hidden: callable, but left out of every listing of builtins
// (a script cannot write a "$" name). The one method name generated code
// calls is here too.
#pragma once

#include <string_view>

namespace tovik::builtin_names {

inline constexpr std::string_view kCheckArgs = "检查实参";        // annotated parameters
inline constexpr std::string_view kEnterContext = "进入上下文";   // 用 … 为
inline constexpr std::string_view kExitContext = "退出上下文";    // 用 … 为
inline constexpr std::string_view kInterpolateText = "$文本";     // `…{x}…` interpolation
inline constexpr std::string_view kMakeModule = "$造模块";
inline constexpr std::string_view kSuper = "超";                  // 超() in a method

// The list method a comprehension appends through. The compiler also turns
// a call `x.追加(v)` into one instruction, which appends to a list directly
// and reads this method and calls it for any other object.
inline constexpr std::string_view kAppendMethod = "追加";

constexpr bool is_hidden(std::string_view name) { return name.starts_with("$") || name == kCheckArgs; }

}  // namespace tovik::builtin_names
