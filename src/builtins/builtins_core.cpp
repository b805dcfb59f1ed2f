// Bits, argument checks, modules, contexts, assertions and classes: 位与,
// 位或, 位异或, 位取反, 左移, 右移, 检查实参, $造模块, 进入上下文, 退出上下文,
// 断言, 是实例, 超.
//
// 检查实参, 进入上下文, 退出上下文 and 超 are called by code the frontend and
// the compiler generate (annotated parameters, 用 … 为, 超()); they reach the
// executor only through the host, so both executors share them.
#include <string>

#include "builtins/builtin_fns.h"
#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/objects.h"

namespace tovik::builtin {

namespace {

RunResult binary_bits(Args args, std::string_view name, i128 (*op)(i128, i128)) {
  const i128 a = TVK_TRY(builtin_arg_to_int(args[0], name));
  const i128 b = TVK_TRY(builtin_arg_to_int(args[1], name));
  return Value::integer(op(a, b));
}

RunError shift_overflow_error() {
  return run_error(ErrorKind::TypeError, "「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）");
}

// Whether a value passes the check of an annotation; annotations other than
// the listed type names accept everything.
bool fits_annotation(std::string_view annotation, const Value& v) {
  if (annotation == "空") return v.is_null();
  if (annotation == "整数") return v.is_int();
  if (annotation == "小数") return v.is_float() || v.is(Tag::Decimal);
  if (annotation == "文本") return v.is_text();
  if (annotation == "列表") return v.is_list();
  if (annotation == "字典") return v.is(Tag::Dict);
  if (annotation == "集合") return v.is(Tag::Set);
  if (annotation == "布尔") return v.is(Tag::Bool);
  if (annotation == "函数") {
    switch (v.tag()) {
      case Tag::Function:
      case Tag::WalkFunction:
      case Tag::Class:
      case Tag::NativeFunction:
      case Tag::ExceptionType:
      case Tag::BoundMethod: return true;
      default: return false;
    }
  }
  return true;
}

// The class chain 超 walks is cut after this many records, so a malformed
// chain can never loop.
constexpr int kMaxSuperChain = 64;

}  // namespace

RunResult bit_and(Args args, Host&) {
  return binary_bits(args, "位与", [](i128 a, i128 b) { return a & b; });
}

RunResult bit_or(Args args, Host&) {
  return binary_bits(args, "位或", [](i128 a, i128 b) { return a | b; });
}

RunResult bit_xor(Args args, Host&) {
  return binary_bits(args, "位异或", [](i128 a, i128 b) { return a ^ b; });
}

RunResult bit_not(Args args, Host&) {
  return Value::integer(~TVK_TRY(builtin_arg_to_int(args[0], "位取反")));
}

// A result that does not fit in 128 bits is refused, as a count of 128 or
// more is; the one exception is the smallest integer itself (-1 << 127),
// whose top bit is the sign.
RunResult shift_left(Args args, Host&) {
  const i128 value = TVK_TRY(builtin_arg_to_int(args[0], "左移"));
  const int64_t count = TVK_TRY(builtin_shift_count(args[1], "左移"));
  if (count >= 128) return shift_overflow_error();
  const i128 shifted = static_cast<i128>(static_cast<u128>(value) << count);
  if ((shifted >> count) != value) return shift_overflow_error();
  return Value::integer(shifted);
}

RunResult shift_right(Args args, Host&) {
  const i128 value = TVK_TRY(builtin_arg_to_int(args[0], "右移"));
  const int64_t count = TVK_TRY(builtin_shift_count(args[1], "右移"));
  if (count >= 128) return Value::integer(value < 0 ? -1 : 0);
  return Value::integer(value >> count);  // arithmetic: rounds toward negative infinity
}

RunResult check_args(Args args, Host&) {
  if (!args[0].is_list() || !args[1].is_list()) return Value::null();
  const ValueVector& specs = args[0].as_list().items;
  const ValueVector& values = args[1].as_list().items;
  for (size_t i = 0; 2 * i + 1 < specs.size() && i < values.size(); ++i) {
    const std::string annotation = value_to_display_string(specs[2 * i + 1]);
    if (fits_annotation(annotation, values[i])) continue;
    return run_error(ErrorKind::TypeError, "函数「" + value_to_display_string(args[2]) + "」的参数「" +
                                               value_to_display_string(specs[2 * i]) + "」要求是「" + annotation +
                                               "」，但传进来的是「" + value_type_name(values[i]) + "」");
  }
  return Value::null();
}

RunResult make_module(Args args, Host&) {
  if (!args[1].is(Tag::Dict))
    return run_error(ErrorKind::TypeError,
                     "$造模块 的第二个参数要传字典，得到了「" + value_to_display_string(args[1]) + "」");
  auto* module = new ModuleObject();
  Value result = Value::object(Tag::Module, module);
  module->name = args[0].is_text() ? std::string(args[0].as_text()) : value_to_display_string(args[0]);
  for (const DictEntry& e : args[1].as_dict().entries()) {
    if (e.key.is_text())
      module->members.set(e.key.as_text(), e.value);
    else
      module->members.set(value_to_display_string(e.key), e.value);
  }
  return result;
}

RunResult enter_context(Args args, Host& host) {
  const Value& v = args[0];
  if (std::optional<Value> enter = host.find_method(v, "进入")) return host.call_value(*enter, {});
  if (host.find_method(v, "退出") || host.find_method(v, "关闭")) return v;
  return run_error(ErrorKind::TypeError,
                   "「" + value_type_name(v) + "」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法");
}

RunResult exit_context(Args args, Host& host) {
  std::optional<Value> method = host.find_method(args[0], "退出");
  if (!method) method = host.find_method(args[0], "关闭");
  if (method) TVK_TRY(host.call_value(*method, {}));
  return Value::null();
}

RunResult assert_true(Args args, Host&) {
  if (is_truthy(args[0])) return Value::null();
  return run_error(ErrorKind::AssertionError,
                   args.size() == 1 ? std::string("条件不成立") : value_to_display_string(args[1]));
}

RunResult is_instance(Args args, Host&) {
  if (!args[1].is(Tag::Class))
    return run_error(ErrorKind::TypeError,
                     "「是实例」的第二个参数要是一个类，但给的是「" + value_type_name(args[1]) + "」");
  if (!args[0].is(Tag::Instance)) return Value::boolean(false);
  const uint64_t id = args[1].as_class().id;
  const ClassObject* cls = args[0].as_instance().cls.get();
  if (!cls) return Value::boolean(false);
  if (cls->id == id) return Value::boolean(true);
  for (uint64_t ancestor : cls->ancestor_ids)
    if (ancestor == id) return Value::boolean(true);
  return Value::boolean(false);
}

RunResult super_proxy(Args args, Host&) {
  if (!args[0].is(Tag::Instance))
    return run_error(ErrorKind::TypeError, "「超()」只能用在自己的方法里（第一参数该是实例，现在拿到的是「" +
                                               value_type_name(args[0]) + "」）");
  InstanceObject& instance = args[0].as_instance();
  const std::string class_name = value_to_display_string(args[1]);
  const ClassObject* cls = instance.cls.get();
  for (int seen = 0; cls && seen < kMaxSuperChain; ++seen, cls = cls->base.get()) {
    if (cls->name != class_name) continue;
    if (!cls->base)
      return run_error(ErrorKind::TypeError, "类「" + class_name + "」没有基类，用不了「超()」——它用来调基类的方法");
    auto* proxy = new SuperObject();
    Value result = Value::object(Tag::Super, proxy);
    proxy->class_name = class_name;
    proxy->instance = Ref<InstanceObject>(&instance);
    proxy->base = cls->base;
    return result;
  }
  return run_error(ErrorKind::TypeError, "「超()」找不到定义类「" + class_name + "」——它不在「" +
                                             (instance.cls ? instance.cls->name : std::string()) + "」的继承链上");
}

}  // namespace tovik::builtin
