/*
 * Resolves a dotted name on a runtime value, for reading, storing and growing in place, by
 * switching on the value's tag. Built-in texts, containers and files yield a bound method checked
 * against a method table, while classes, instances, super proxies and modules search their own
 * maps. A function found in a method table through an instance or super is bound to that instance;
 * through the class itself it comes back unbound. Field names and slot numbers belong to the
 * class, field values to the instance, so each field lookup goes through both.
 */
#include "runtime/attr.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "runtime/method_table.h"
#include "runtime/objects.h"

namespace tovik {

namespace {

// "可用的方法：" and the names sorted by their UTF-8 bytes (std::string_view
// compares bytes as unsigned, so a name that is a prefix of another sorts
// first), joined by 、.
std::string available_methods_hint(const BuiltinMethodList& methods) {
  std::vector<std::string_view> names(methods.names.begin(), methods.names.end());
  std::sort(names.begin(), names.end());
  std::string hint = "可用的方法：";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) hint += "、";
    hint += names[i];
  }
  return hint;
}

Value bind_user_method(const Value& function, std::string_view name, Value instance) {
  auto* bm = new BoundMethodObject();
  bm->kind = BoundMethodObject::Kind::User;
  bm->method_name = std::string(name);
  bm->receiver = std::move(instance);
  bm->function = clone_compiled_function(function);
  return Value::object(Tag::BoundMethod, bm);
}

// A method found in a class's method table, bound to an instance; none for
// entries that are not functions.
std::optional<Value> bind_class_method(const Value& found, std::string_view name, const Value& instance) {
  // The two function kinds carry their receiver differently: a Function is wrapped in a
  // BoundMethodObject, a WalkFunction is copied with bound_self filled in.
  if (found.is(Tag::Function)) return bind_user_method(found, name, instance);
  if (found.is(Tag::WalkFunction)) return bind_walk_function(found.as_walk_function(), instance);
  return std::nullopt;
}

// A field hides a class attribute, which hides a method of the same name. Attributes are returned
// as stored, so a function kept as a class attribute is not bound to the instance. Only this
// class's own tables are searched; no base is walked.
RunResult instance_attribute(const Value& v, std::string_view name) {
  const InstanceObject& inst = v.as_instance();
  if (const Value* field = inst.find_field(name)) return *field;
  const ClassObject& cls = *inst.cls;
  if (cls.attributes)
    if (const Value* attr = cls.attributes->map.find(name)) return *attr;
  if (const Value* method = cls.methods.find(name))
    if (auto bound = bind_class_method(*method, name, v)) return std::move(*bound);
  return run_error(ErrorKind::TypeError, "「" + cls.name + "」没有属性「" + std::string(name) + "」");
}

// Methods come before attributes here, the reverse of an instance lookup. The method comes from
// the base but is bound to the proxy's instance, so it still sees that object's fields.
RunResult super_attribute(const Value& v, std::string_view name) {
  const SuperObject& proxy = v.as_super();
  const ClassObject& base = *proxy.base;
  if (const Value* method = base.methods.find(name)) {
    Value instance = Value::object(Tag::Instance, proxy.instance);
    if (auto bound = bind_class_method(*method, name, instance)) return std::move(*bound);
  }
  if (base.attributes)
    if (const Value* attr = base.attributes->map.find(name)) return *attr;
  return run_error(ErrorKind::TypeError, "基类「" + base.name + "」里没有「" + std::string(name) + "」");
}

}  // namespace

uint32_t ClassObject::field_slot(std::string_view field) const noexcept {
  for (size_t i = 0; i < field_layout.size(); ++i)
    if (field_layout[i] == field) return static_cast<uint32_t>(i);
  return kNoSlot;
}

// Slots are only ever appended, because existing instances store values by these numbers. With the
// layout {a, b}, adding b gives 1 again and adding c gives 2.
uint32_t ClassObject::add_field_slot(std::string_view field) {
  const uint32_t slot = field_slot(field);
  if (slot != kNoSlot) return slot;
  field_layout.emplace_back(field);
  return static_cast<uint32_t>(field_layout.size() - 1);
}

const Value* InstanceObject::find_field(std::string_view name) const noexcept {
  return cls ? field_at(cls->field_slot(name)) : nullptr;
}

// The slot must be at least kInlineSlots, or the unsigned subtraction wraps around.
void InstanceObject::set_more_field(uint32_t slot, Value v) {
  const size_t k = slot - kInlineSlots;
  if (k >= more_slots_.size()) {
    // Room for every field the class's instances have had, in one step.
    const size_t layout = cls->field_layout.size();
    // The larger size wins, so index k exists even if the layout is shorter. Were kInlineSlots 4,
    // slot 6 of a nine-field class would give k = 2 and make 5 entries, the unset ones absent.
    more_slots_.resize(std::max(k + 1, layout > kInlineSlots ? layout - kInlineSlots : 0), absent());
  }
  // The old value is released on return, after the new one is in place, since releasing it may
  // destroy other objects.
  Value old = std::exchange(more_slots_[k], std::move(v));
}

void InstanceObject::drop_values() noexcept {
  // Moved out first and released when this returns: a field may hold the
  // last reference to the instance itself.
  Value gone[kInlineSlots];
  for (uint32_t i = 0; i < kInlineSlots; ++i) gone[i] = std::exchange(inline_slots_[i], absent());
  std::vector<Value> more = std::move(more_slots_);
  // A moved-from vector has no promised contents, so it is emptied explicitly before the locals
  // are released.
  more_slots_.clear();
}

RunResult make_native_bound_method(Value receiver, const BuiltinMethodList& methods, std::string_view name) {
  if (!is_builtin_method(methods, name)) {
    return run_error_with_hint(ErrorKind::TypeError,
                               "「" + std::string(methods.label) + "」没有方法「" + std::string(name) + "」",
                               available_methods_hint(methods));
  }
  auto* bm = new BoundMethodObject();
  bm->kind = BoundMethodObject::Kind::Native;
  bm->method_name = std::string(name);
  bm->receiver = std::move(receiver);
  return Value::object(Tag::BoundMethod, bm);
}

Value clone_compiled_function(const Value& function) { return function; }

// Binding makes a new object and leaves the class's function untouched, so one definition can
// serve many instances.
Value bind_walk_function(const WalkFunctionObject& function, Value receiver) {
  auto* f = new WalkFunctionObject();
  f->bound_self = std::move(receiver);
  f->id = function.id;
  f->definition = function.definition;
  f->scope = function.scope;
  f->name = function.name;
  return Value::object(Tag::WalkFunction, f);
}

RunResult get_attribute(Value v, std::string_view name) {
  switch (v.tag()) {
    case Tag::Text:
    case Tag::Decimal:
    case Tag::List:
    case Tag::Dict:
    case Tag::Set:
    case Tag::File: {
      // The table is fetched before v is moved: within one call the argument order is unspecified,
      // and the tag could be read from an emptied value. Every tag listed above needs a table, as
      // the pointer is dereferenced unchecked.
      const BuiltinMethodList& methods = *builtin_methods_for(v.tag());
      return make_native_bound_method(std::move(v), methods, name);
    }
    case Tag::Class: {
      const ClassObject& cls = v.as_class();
      if (cls.attributes)
        if (const Value* attr = cls.attributes->map.find(name)) return *attr;
      if (const Value* method = cls.methods.find(name)) return *method;
      return run_error(ErrorKind::TypeError, "类没有方法「" + std::string(name) + "」");
    }
    case Tag::Instance: return instance_attribute(v, name);
    case Tag::Super: return super_attribute(v, name);
    case Tag::Module: {
      const ModuleObject& m = v.as_module();
      if (const Value* member = m.members.find(name)) return *member;
      return run_error_with_hint(ErrorKind::FunctionNotFound,
                                 "模块「" + m.name + "」里没有「" + std::string(name) + "」",
                                 "可以看看模块里有哪些函数，例如：打印(dir(模块名)) 在后续版本可用");
    }
    case Tag::Exception: {
      const ExceptionObject& ex = v.as_exception();
      if (name == "类型") return Value::text(ex.kind);
      if (name == "消息") return Value::text(ex.message);
      return run_error(ErrorKind::TypeError, "「异常」没有属性「" + std::string(name) + "」");
    }
    default:
      return run_error(ErrorKind::TypeError, "「" + value_type_name(v) + "」没有属性「" + std::string(name) + "」");
  }
}

// Gives the address of an existing value, or null; it never creates an entry. A class attribute
// seen through an instance gives null, so the class's shared value is not changed through it.
// Storing another field may reallocate the slots, so the pointer must be used before that.
Value* attribute_place(Value& target, std::string_view name) {
  if (target.is(Tag::Instance)) {
    InstanceObject& inst = target.as_instance();
    return const_cast<Value*>(inst.find_field(name));  // the instance is ours to change
  }
  if (target.is(Tag::Class)) {
    ClassObject& cls = target.as_class();
    return cls.attributes ? cls.attributes->map.find(name) : nullptr;
  }
  return nullptr;
}

Status set_attribute(Value target, std::string_view name, Value value) {
  switch (target.tag()) {
    case Tag::Instance: target.as_instance().set_field(name, std::move(value)); return {};
    case Tag::Class: {
      ClassObject& cls = target.as_class();
      // The table is made on the first store, which is why readers test it for null.
      if (!cls.attributes) cls.attributes = Ref<AttributeTable>::make();
      cls.attributes->map.set(name, std::move(value));
      return {};
    }
    // A module value owns its member map (copies do not see each other's
    // new members), so the entry lands in this value's map only.
    case Tag::Module: target.module_for_write().members.set(name, std::move(value)); return {};
    default: return run_error(ErrorKind::TypeError, "不能给这个对象赋值属性");
  }
}

}  // namespace tovik
