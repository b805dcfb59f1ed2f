// Attribute access: reading (value.name) and assigning (value.name = x),
// shared by both executors.
//
// Reading finds, by the kind of the value: the methods of the built-in kinds
// (bound to the value as a native bound method), class attributes and
// methods, instance fields then class attributes then methods (bound to the
// instance), the base-class methods of a 超() proxy, module members, and the
// 类型 / 消息 of exception values. Names compare as whole byte strings.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

struct BuiltinMethodList;
struct WalkFunctionObject;

RunResult get_attribute(Value v, std::string_view name);
Status set_attribute(Value target, std::string_view name, Value value);
// The slot set_attribute would replace: an instance's own field, a class's
// attribute; null when it would add one, or for any other target (a
// module's member map is copied on write). A class attribute that reading
// an instance's attribute finds is no place of the instance. Finding it
// runs no script code and changes nothing.
Value* attribute_place(Value& target, std::string_view name);

// The built-in branch of get_attribute: the method `name` of `methods`
// bound to the receiver, or the 类型错误 that lists the available names.
RunResult make_native_bound_method(Value receiver, const BuiltinMethodList& methods, std::string_view name);

// A copy of a virtual-machine function value. Function records never change
// once made, so the copy shares the record: same name, cells, defaults, code
// index and id, exactly what a field-by-field copy would hold.
Value clone_compiled_function(const Value& function);

// The same tree-walker function bound to a receiver (the 方法 form).
Value bind_walk_function(const WalkFunctionObject& function, Value receiver);

}  // namespace tovik
