// Methods of the built-in value kinds (文本, 精确小数, 列表, 字典, 集合, 文件),
// one implementation shared by both executors, and the collection helpers
// that the builtins 集合 and 总和 share with the set methods.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/host.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// Calls the method `name` of `receiver`; methods that call back into the
// script (映射, 过滤, 归约, 排序按) do so through host.call_value. The
// receiver is taken over and released when the call ends. A kind without
// methods, or a name its kind lacks, is the 类型错误 "「name」方法调用未实现".
RunResult call_builtin_method(Host& host, std::string_view name, Value receiver, std::span<const Value> args);

Status check_method_arity(std::string_view name, size_t count, size_t min, size_t max);
// The position of method `name` among the methods of a `receiver` kind, for
// a caller that resolves a name once and calls it often; none when the kind
// lacks it.
std::optional<size_t> builtin_method_index(Tag receiver, std::string_view name);
// call_builtin_method for the method at a position builtin_method_index gave
// for the receiver's kind.
RunResult call_builtin_method_at(Host& host, size_t index, Value receiver, std::span<const Value> args);

// The values of a text (its characters), a list (its items), a dict (its
// keys) or a set (its members); any other value is the 类型错误
// "「{display}」不能当{role}用，需要列表、文本、集合或字典".
Result<std::vector<Value>> values_of_collection(const Value& v, std::string_view role);

// Success when the value may be a set member: exact decimals, lists, dicts
// and sets are refused (with a hint), and so are callables, which have no
// identity the language can compare.
Status check_set_member(const Value& v);

// A new set of the values in order (a value equal to an earlier one is not
// added again); the first value that cannot be a member fails the whole.
RunResult make_set_from_values(std::span<const Value> values);

// Sorts ascending by three_way_compare, stably: a pair that does not compare
// counts as not less either way, so any mix of kinds sorts without failing,
// losing or repeating an element. Never calls script code. False when the
// run was cancelled first (the values are then in some order, all there).
bool stable_sort_values(std::span<Value> values);

}  // namespace tovik
