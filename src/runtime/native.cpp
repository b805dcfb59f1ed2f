/*
 * Carries a call from an executor to a native implementation, or refuses it with a type error. A
 * call with keywords is first rewritten as a plain positional list by bind_keyword_args and then
 * takes the same path as any other, so the count check in call_native stands before every
 * implementation reached here. The refusal text depends on the function's family, unless its
 * module supplies its own wording.
 */
#include "runtime/native.h"

#include <algorithm>
#include <cassert>

namespace tovik {

namespace {

template <class Names>
std::string join_names(const Names& names, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += "、";
    out += names[i];
  }
  return out;
}

std::string quoted(std::string_view name) { return "函数「" + std::string(name) + "」"; }

// "1 个" or "1 到 3 个": the expected count as both families write it.
std::string expected_count(size_t min, size_t max) {
  if (min == max) return std::to_string(min) + " 个";
  return std::to_string(min) + " 到 " + std::to_string(max) + " 个";
}

// Call this only with a count outside the row's bounds: the same bounds are checked again to build
// the message, and error() is taken from the result without testing it. A module wording that
// returns none falls through to the family's text, and a function without a module gets the
// builtin one.
RunError arity_error(const NativeFunction& fn, size_t count) {
  const NativeFunctionDef& row = *fn.def;
  if (fn.module && fn.module->arity_wording)
    if (std::optional<std::string> text = fn.module->arity_wording(row, count))
      return run_error(ErrorKind::TypeError, std::move(*text));
  Status refused = fn.family() == NativeFamily::Library
                       ? check_native_arity(row.name, count, row.required, row.max_args())
                       : check_builtin_arity(row.name, count, row.required, row.max_args());
  return std::move(refused.error());
}

}  // namespace

// Optional parameters and a variadic tail are not marked in the text.
std::string NativeFunctionDef::signature() const {
  std::string out(name);
  out += '(';
  for (size_t i = 0; i < param_count(); ++i) {
    if (i) out += ", ";
    out += params[i];
  }
  out += ')';
  return out;
}

std::string NativeFunction::qualified_name() const {
  if (!module || module->name.empty()) return std::string(def->name);
  std::string out(module->name);
  out += '.';
  out += def->name;
  return out;
}

std::vector<NativeFunction> bind_native_module(const NativeModule& module) {
  std::vector<NativeFunction> bound;
  bound.reserve(module.functions.size());
  for (const NativeFunctionDef& row : module.functions) {
    assert(row.impl && "every native-function row needs its implementation");
    // Stores pointers to the row and the module, not copies, so both must outlive the result.
    bound.push_back(NativeFunction{&row, &module});
  }
  return bound;
}

RunResult call_native(const NativeFunction& fn, std::span<const Value> args, Host& host) {
  const NativeFunctionDef& row = *fn.def;
  // Implementations index args below required without looking, and rely on this check. For a
  // variadic row max_args() is SIZE_MAX, so only too few arguments can fail.
  if (args.size() < row.required || args.size() > row.max_args()) [[unlikely]]
    return arity_error(fn, args.size());
  return row.impl(args, host);
}

RunResult call_native_with_keywords(const NativeFunction& fn, std::span<const Value> args,
                                    std::span<const std::string> kw_names, std::span<const Value> kw_values,
                                    Host& host) {
  // A name without a value, or a value without a name, is dropped here.
  if (std::min(kw_names.size(), kw_values.size()) == 0) return call_native(fn, args, host);
  // This vector owns the values lent to the implementation, so it has to live until the call
  // returns.
  const std::vector<Value> positional = TVK_TRY(bind_keyword_args(fn, args, kw_names, kw_values));
  return call_native(fn, positional, host);
}

// Fills one slot per parameter, first by position, then by name, and flattens the slots. With the
// parameters 对象 and 缩进, one positional value and 缩进=2 give a list of two; giving 缩进 alone fails
// because 对象 is required.
Result<std::vector<Value>> bind_keyword_args(const NativeFunction& fn, std::span<const Value> positional,
                                             std::span<const std::string> kw_names, std::span<const Value> kw_values) {
  const size_t pairs = std::min(kw_names.size(), kw_values.size());
  if (pairs == 0) return std::vector<Value>(positional.begin(), positional.end());

  const std::string name = fn.qualified_name();
  if (fn.family() == NativeFamily::Builtin)
    return run_error(ErrorKind::TypeError,
                     "宿主上「" + name + "」暂不支持命名参数（" + join_names(kw_names, pairs) + "）—— 请改用位置参数");
  const NativeFunctionDef& row = *fn.def;
  const size_t n = row.param_count();
  // Without this check the loop below would silently ignore the surplus values.
  if (!row.variadic && positional.size() > n)
    return run_error(ErrorKind::TypeError, quoted(name) + "最多接受 " + std::to_string(n) + " 个参数，但传了 " +
                                               std::to_string(positional.size()) + " 个");

  std::array<std::optional<Value>, NativeFunctionDef::kMaxParams> slots;
  for (size_t i = 0; i < n && i < positional.size(); ++i) slots[i] = positional[i];
  for (size_t k = 0; k < pairs; ++k) {
    const std::string& kw = kw_names[k];
    size_t i = 0;
    while (i < n && row.params[i] != kw) ++i;
    if (i == n)
      return run_error(ErrorKind::TypeError, quoted(name) + "没有名为「" + kw + "」的参数（可用：" +
                                                 (n == 0 ? std::string("无") : join_names(row.params, n)) + "）");
    // The slot may have been filled by position or by an earlier keyword of the same name.
    if (slots[i]) return run_error(ErrorKind::TypeError, quoted(name) + "的参数「" + kw + "」被给了两次");
    slots[i] = kw_values[k];
  }
  // A variadic row may require more arguments than it has named parameters, hence the bound by n;
  // call_native checks the full count afterwards.
  for (size_t i = 0; i < row.required && i < n; ++i)
    if (!slots[i])
      return run_error(ErrorKind::TypeError, quoted(name) + "缺少必填参数「" + std::string(row.params[i]) + "」");
  // Trailing parameters without a value are cut off, so the implementation sees a shorter list. A
  // gap before the last given one is refused: with three parameters, one required, giving the
  // first and third leaves filled_end at 3 and slot 1 empty.
  size_t filled_end = n;
  while (filled_end > 0 && !slots[filled_end - 1]) --filled_end;
  for (size_t i = 0; i < filled_end; ++i)
    if (!slots[i]) {
      const std::string p(row.params[i]);
      return run_error(ErrorKind::TypeError, quoted(name) + "的命名参数跳过了「" + p +
                                                 "」（它没有给值），而宿主是按位置调用的、中间不能留空 —— 请把「" + p +
                                                 "」也补上，或全部改用位置参数");
    }

  std::vector<Value> out;
  out.reserve(std::max(filled_end, positional.size()));
  for (size_t i = 0; i < filled_end; ++i) out.push_back(std::move(*slots[i]));
  // More than n positional values means that all n slots were filled, so the extras keep their
  // original indices.
  if (row.variadic && positional.size() > n) out.insert(out.end(), positional.begin() + n, positional.end());
  return out;
}

Status reject_keyword_args(std::string_view description, std::span<const std::string> kw_names) {
  if (kw_names.empty()) return {};
  return run_error(ErrorKind::TypeError, std::string(description) + "暂不支持命名参数（" +
                                             join_names(kw_names, kw_names.size()) + "）—— 请改用位置参数");
}

Status check_native_arity(std::string_view name, size_t count, size_t min, size_t max) {
  if (count >= min && count <= max) return {};
  return run_error(ErrorKind::TypeError, "函数「" + std::string(name) + "」需要 " + expected_count(min, max) +
                                             "参数，但传了 " + std::to_string(count) + " 个");
}

Status check_builtin_arity(std::string_view name, size_t count, size_t min, size_t max) {
  if (count >= min && count <= max) return {};
  // With no upper bound only too few arguments can get here, and a range would print SIZE_MAX as a
  // number.
  if (max == SIZE_MAX)
    return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」至少要 " + std::to_string(min) +
                                               " 个参数，但传了 " + std::to_string(count) + " 个");
  return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」需要 " + expected_count(min, max) +
                                             "参数，但传了 " + std::to_string(count) + " 个");
}

}  // namespace tovik
