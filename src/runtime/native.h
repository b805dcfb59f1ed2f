// Native functions: the row that declares one, the module that groups rows,
// and the one dispatcher through which both executors call them.
//
// A builtin or standard-library function is one row of its module's file:
//
//   {name, {parameter names}, required, variadic, implementation, doc}
//
//   {"转文本", {"对象", "缩进"}, 1, false, json_to_text, "把值写成 JSON 文本"}
//
// The row is the function's only description: its argument count (required
// .. parameter count, or no upper bound when variadic), its keyword names,
// its signature text and its doc text all come from it. The dispatcher checks
// the count, and binds keyword arguments to positions, before it calls the
// implementation; an implementation never checks its own count and may index
// args below `required` freely (and below the count given, for the optional
// ones). Keyword arguments never reach an implementation.
//
// Two families word their refusals differently and differ in keywords:
// library functions (the standard-library modules) name themselves
// 函数「short name」 in count errors and accept keywords, bound by their row's
// parameter names; builtins name themselves 「name」 and refuse keywords.
//
// A native-function value points at a NativeFunction: a row bound to its
// module. Those are made once per process (the builtin table and the module
// registry own them) and never move or die while values may point at them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

class Host;
class NameMap;

// The implementation: the positional arguments, lent for the call, and the
// running executor.
using NativeFn = RunResult (*)(std::span<const Value> args, Host& host);

struct NativeFunctionDef {
  static constexpr size_t kMaxParams = 4;

  std::string_view name;                               // short name: 长度, 转文本
  std::array<std::string_view, kMaxParams> params{};  // positional order; unused slots empty
  uint8_t required = 0;                                // the fewest arguments accepted
  bool variadic = false;                               // arguments beyond params are passed on
  NativeFn impl = nullptr;
  std::string_view doc;                                // one line of Chinese, or empty

  constexpr size_t param_count() const {
    size_t n = 0;
    while (n < kMaxParams && !params[n].empty()) ++n;
    return n;
  }
  // The most arguments accepted; SIZE_MAX when variadic.
  constexpr size_t max_args() const { return variadic ? SIZE_MAX : param_count(); }
  // The short name and the parameter names: 转文本(对象, 缩进).
  std::string signature() const;
};

enum class NativeFamily : uint8_t { Builtin, Library };

// A count refusal in a wording of the module's own, or none for the family's
// standard wording (see check_native_arity and check_builtin_arity).
using ArityWording = std::optional<std::string> (*)(const NativeFunctionDef& fn, size_t count);

struct NativeModule {
  std::string_view name;  // json, 数学; empty for the builtins
  NativeFamily family = NativeFamily::Library;
  std::span<const NativeFunctionDef> functions;  // registration order
  // Members that are not functions (数学's 圆周率), added after the functions.
  void (*add_constants)(NameMap& members) = nullptr;
  ArityWording arity_wording = nullptr;
  // Run at every import, before the module value is made (测试 empties the
  // thread's record of cases).
  void (*on_import)() = nullptr;
};

// A row bound to its module: what a native-function value points at. A
// NativeFunction without a module is a builtin-family native of its own
// (tests and hosts make such).
struct NativeFunction {
  const NativeFunctionDef* def = nullptr;
  const NativeModule* module = nullptr;

  NativeFamily family() const { return module ? module->family : NativeFamily::Builtin; }
  // The name values display and messages quote: the builtin's name, or the
  // module name, a dot and the short name (json.转文本).
  std::string qualified_name() const;
};

// One NativeFunction per row of the module, in row order. The caller keeps
// the result for the life of the process.
std::vector<NativeFunction> bind_native_module(const NativeModule& module);

// Whether the rows are well formed: names unique and non-empty, parameter
// names packed from the front, required within the parameters unless
// variadic. (Whether each has an implementation is not a constant
// expression in the sanitizer builds; bind_native_module checks it.)
constexpr bool native_rows_well_formed(std::span<const NativeFunctionDef> rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const NativeFunctionDef& row = rows[i];
    if (row.name.empty()) return false;
    for (size_t p = row.param_count(); p < NativeFunctionDef::kMaxParams; ++p)
      if (!row.params[p].empty()) return false;
    if (!row.variadic && row.required > row.param_count()) return false;
    for (size_t j = 0; j < i; ++j)
      if (rows[j].name == row.name) return false;
  }
  return true;
}

// ---- calling ----------------------------------------------------------------

// Calls with positional arguments: the count is checked against the row
// first.
RunResult call_native(const NativeFunction& fn, std::span<const Value> args, Host& host);

// Calls with keyword arguments as well (as many pairs as the shorter of the
// two sequences): a library function binds them to positions by its row's
// parameter names, a builtin refuses them; then as call_native.
RunResult call_native_with_keywords(const NativeFunction& fn, std::span<const Value> args,
                                    std::span<const std::string> kw_names, std::span<const Value> kw_values,
                                    Host& host);

// The positional arguments a library function's keyword call stands for.
// Binding is strictly positional afterwards: an optional parameter can be
// given by keyword only when every parameter before it is given too.
Result<std::vector<Value>> bind_keyword_args(const NativeFunction& fn, std::span<const Value> positional,
                                             std::span<const std::string> kw_names, std::span<const Value> kw_values);

// Success when there are no keyword names; otherwise the refusal naming the
// callee by `description` (类「名」, 异常类型, 这个方法).
Status reject_keyword_args(std::string_view description, std::span<const std::string> kw_names);

// ---- the families' count wording ------------------------------------------

// 类型错误 "函数「名」需要 1 到 2 个参数，但传了 3 个" unless min <= count <= max
// (a max of SIZE_MAX, no upper bound, is written as that number).
Status check_native_arity(std::string_view name, size_t count, size_t min, size_t max);

// 类型错误 "「名」需要 1 个参数，但传了 2 个" unless min <= count <= max; with
// no upper bound, "「名」至少要 1 个参数，但传了 0 个".
Status check_builtin_arity(std::string_view name, size_t count, size_t min, size_t max);

}  // namespace tovik
