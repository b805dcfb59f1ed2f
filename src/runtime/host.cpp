/*
 * Holds the parts of the Host contract that are the same for both executors: looking up methods,
 * choosing what to iterate and asking an instance for its text. The two hooks check the class's
 * method table, bind the method through get_attribute and run it with host.call_value, handing
 * errors back unchanged. They also check what the method answered before using it.
 */
#include "runtime/host.h"

#include "runtime/attr.h"
#include "runtime/display.h"
#include "runtime/iter.h"
#include "runtime/objects.h"

namespace tovik {

std::optional<Value> find_method_for_host(const Value& v, std::string_view name) {
  if (v.is(Tag::Instance)) {
    if (!v.as_instance().cls->methods.find(name)) return std::nullopt;
    RunResult r = get_attribute(v, name);
    if (!r.ok()) return std::nullopt;
    return r.take();
  }
  if (name != "退出" && name != "关闭") return std::nullopt;
  RunResult r = get_attribute(v, name);
  if (!r.ok()) return std::nullopt;
  const Value& found = r.value();
  // A walker function counts only with a bound receiver; a plain function or other value stored
  // under the name is not a method.
  if (found.is(Tag::BoundMethod) || (found.is(Tag::WalkFunction) && found.as_walk_function().bound_self)) {
    return r.take();
  }
  return std::nullopt;
}

namespace {

bool class_has_method(const Value& v, std::string_view name) {
  return v.is(Tag::Instance) && v.as_instance().cls && v.as_instance().cls->methods.find(name) != nullptr;
}

}  // namespace

RunResult iterate_for_host(Host& host, Value v) {
  if (class_has_method(v, "迭代")) {
    Value method = TVK_TRY(get_attribute(v, "迭代"));
    Value result = TVK_TRY(host.call_value(method, {}));
    // This compares identity, not class. A different instance passes here but is then refused by
    // make_iterator, which does not ask for 迭代 a second time.
    if (result.is(Tag::Instance) && result.payload_id() == v.payload_id()) return iterate_returned_self_error();
    return make_iterator(std::move(result));
  }
  return make_iterator(std::move(v));
}

Result<std::optional<std::string>> instance_text_for_host(Host& host, const Value& instance) {
  // The empty optional means the class has no such method, which differs from a method that
  // returned an empty text.
  if (!class_has_method(instance, "文本")) return std::optional<std::string>();
  Value method = TVK_TRY(get_attribute(instance, "文本"));
  Value result = TVK_TRY(host.call_value(method, {}));
  if (!result.is_text()) return text_method_result_error(instance.as_instance().cls->name, result);
  return std::optional<std::string>(std::string(result.as_text()));
}

RunError iterate_returned_self_error() {
  return run_error(ErrorKind::RuntimeError, "「迭代()」返回了对象自身，这样遍历会无限循环");
}

RunError text_method_result_error(std::string_view class_name, const Value& result) {
  return run_error(ErrorKind::TypeError, "类「" + std::string(class_name) + "」的「文本」方法返回了「" +
                                             value_type_name(result) + "」，要返回文本");
}

RunError not_callable_error(const Value& callee) {
  return run_error(ErrorKind::TypeError, "「" + value_to_display_string(callee) + "」不能当函数调用");
}

}  // namespace tovik
