// Dispatch of built-in methods: receiver kind -> family -> row, the shared
// arity check, and the argument helpers of the families.
#include "builtins/methods.h"

#include <string>

#include "builtins/method_families.h"
#include "runtime/display.h"

namespace tovik {

namespace {

// A kind without methods gets an empty span, so the searches below find no row and need no special
// case for it.
std::span<const methods::MethodRow> family_for(Tag tag) {
  switch (tag) {
    case Tag::Text: return methods::text_method_rows();
    case Tag::Decimal: return methods::decimal_method_rows();
    case Tag::List: return methods::list_method_rows();
    case Tag::Dict: return methods::dict_method_rows();
    case Tag::Set: return methods::set_method_rows();
    case Tag::File: return methods::file_method_rows();
    default: return {};
  }
}

RunError not_implemented(std::string_view name) {
  return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」方法调用未实现");
}

}  // namespace

// The receiver is this call's own handle and reaches the row as an lvalue, so a method can reset
// it before it runs script code while the caller's arguments stay untouched.
RunResult call_builtin_method(Host& host, std::string_view name, Value receiver, std::span<const Value> args) {
  for (const methods::MethodRow& row : family_for(receiver.tag())) {
    if (row.name != name) continue;
    // Must come before the call: the implementations index args without looking at its size. 弹出
    // with no argument passes its 0 to 1 range, while 追加 with none stops here.
    TVK_CHECK(check_method_arity(name, args.size(), row.min_args, row.max_args));
    return row.impl(host, receiver, args);
  }
  return not_implemented(name);
}

// The position counts within one family only; the same number under another tag is a different
// method.
std::optional<size_t> builtin_method_index(Tag receiver, std::string_view name) {
  const std::span<const methods::MethodRow> rows = family_for(receiver);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return i;
  return std::nullopt;
}

RunResult call_builtin_method_at(Host& host, size_t index, Value receiver, std::span<const Value> args) {
  // The index is not checked against the family's size, so it must come from builtin_method_index
  // for this same tag. The argument count is no part of that lookup and is still checked on each
  // call.
  const methods::MethodRow& row = family_for(receiver.tag())[index];
  TVK_CHECK(check_method_arity(row.name, args.size(), row.min_args, row.max_args));
  return row.impl(host, receiver, args);
}

Status check_method_arity(std::string_view name, size_t count, size_t min, size_t max) {
  if (count >= min && count <= max) return {};
  // A fixed count reads "2 个参数" for 插入 (2, 2); a range reads "0 到 1 个参数" for 弹出 (0, 1).
  std::string expected = min == max ? std::to_string(min) + " 个参数"
                                    : std::to_string(min) + " 到 " + std::to_string(max) + " 个参数";
  return run_error(ErrorKind::TypeError,
                   "方法「" + std::string(name) + "」需要 " + expected + "，但传了 " + std::to_string(count) + " 个");
}

namespace methods {

Result<i128> require_int(const Value& v) {
  if (!v.is_int()) return run_error(ErrorKind::TypeError, "需要整数");
  return v.as_int();
}

RunError count_out_of_range_error(std::string_view method, std::string_view what, const Value& v) {
  return run_error(ErrorKind::ValueError, "「" + std::string(method) + "」的" + std::string(what) + "「" +
                                              value_to_display_string(v) + "」超出了能处理的范围");
}

Result<int64_t> require_int64(const Value& v, std::string_view method, std::string_view what) {
  if (!v.is_int()) return run_error(ErrorKind::TypeError, "需要整数");
  // An integer that is not small goes to the range error instead of being cut down to 64 bits.
  if (v.is_small_int()) return v.as_small_int();
  return count_out_of_range_error(method, what, v);
}

}  // namespace methods

}  // namespace tovik
