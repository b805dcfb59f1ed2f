// Making function values and classes, instances of a class that a native
// calls back, and imports: the building instructions that the instruction
// loop hands off.
#include <string>

#include "runtime/display.h"
#include "runtime/sandbox.h"
#include "stdlib/mod.h"
#include "vm/vm.h"

namespace tovik {

// Builds a closure over the given cells. The function keeps references to those same cells, so
// vm_enter_cells later hands them to each frame and writes are seen on both sides. The defaults
// are moved out of their span.
RunResult vm_make_function(Vm& vm, uint32_t code_index, std::span<Value> cells, std::span<Value> defaults) {
  const Code& code = vm.program().codes[code_index];
  auto* fn = new FunctionObject();
  Value result = Value::object(Tag::Function, fn);
  fn->name = code.name;
  fn->code_index = code_index;
  fn->id = next_object_id();
  fn->cells.reserve(cells.size());
  for (Value& v : cells) {
    // A value that is not a cell (never compiled) becomes a fresh empty cell.
    if (v.is(Tag::Cell)) {
      fn->cells.emplace_back(&v.as_cell());
    } else {
      fn->cells.push_back(Ref<CellObject>::make());
    }
  }
  if (!defaults.empty()) {
    // One entry per leading ordinary parameter; the last ones get the values.
    size_t plain = 0;
    while (plain < code.param_kind.size() && code.param_kind[plain] == 0) ++plain;
    // This check also keeps the unsigned subtraction below from wrapping.
    if (defaults.size() > plain) return run_error_generic("字节码有误：默认值比普通参数还多");
    std::vector<std::optional<Value>> table(plain);
    // With three plain parameters and two defaults, the values land in entries 1 and 2, and entry
    // 0 stays empty, meaning no default.
    for (size_t i = 0; i < defaults.size(); ++i) table[plain - defaults.size() + i] = std::move(defaults[i]);
    fn->defaults = std::move(table);
  }
  return result;
}

// The last element of the span is the class name, so the span must not be empty. A refused base is
// reported through vm.pending_error with an empty Value returned, so the caller has to look there.
Value vm_build_class(Vm& vm, std::span<Value> members_and_name, bool has_base, Value base) {
  if (has_base) {
    Status refused = check_class_base(base);
    if (!refused.ok()) [[unlikely]] {
      vm.pending_error = refused.take_error();
      return Value();
    }
  }
  auto* cls = new ClassObject();
  Value result = Value::object(Tag::Class, cls);
  cls->name = value_to_display_string(members_and_name.back());
  cls->attributes = Ref<AttributeTable>::make();
  for (Value& member : members_and_name.first(members_and_name.size() - 1)) {
    // Members that are not functions are dropped.
    if (member.is(Tag::Function)) {
      std::string name = member.as_function().name;
      cls->methods.set(name, std::move(member));
    }
  }
  if (has_base) {
    ClassObject& parent = base.as_class();
    cls->ancestor_ids.reserve(parent.ancestor_ids.size() + 1);
    // Nearest ancestor first: a parent with id 7 and ancestors {3} gives {7, 3}.
    cls->ancestor_ids.push_back(parent.id);
    cls->ancestor_ids.insert(cls->ancestor_ids.end(), parent.ancestor_ids.begin(), parent.ancestor_ids.end());
    // Inherited methods are resolved once, here.
    for (const NameMap::Entry& entry : parent.methods.entries()) {
      // The class's own methods are already in the table, so an override wins over the inherited
      // entry.
      if (!cls->methods.find(entry.name)) cls->methods.set(entry.name, entry.value);
    }
    if (parent.attributes) {
      // The entries are copied into the new class's own table, so setting an attribute on the
      // parent later does not reach this class.
      for (const NameMap::Entry& entry : parent.attributes->map.entries()) cls->attributes->map.set(entry.name, entry.value);
    }
    cls->base = Ref<ClassObject>(&parent);
  }
  cls->id = next_object_id();
  return result;
}

// Unlike the Class case of vm_call_from_stack, this runs 初始化 to its end in a nested run loop, so
// it can fail on the nesting limit.
RunResult vm_construct_for_native(Vm& vm, const Value& cls_value, std::vector<Value> args) {
  Ref<ClassObject> cls(&cls_value.as_class());
  auto* object = new InstanceObject();
  object->cls = cls;
  Value instance = Value::object(Tag::Instance, object);
  if (const Value* init = cls->methods.find("初始化"); init && init->is(Tag::Function)) {
    const Value function = *init;  // held while it runs, whatever the class becomes
    // Only an error matters here; the result of 初始化 is dropped in favour of the instance.
    TVK_CHECK(vm_call_user_function(vm, function.as_function(), std::move(args), instance));
    return instance;
  }
  if (!args.empty()) return class_without_constructor_error(cls->name);
  return instance;
}

RunResult vm_import(Vm&, std::string_view name, int32_t kind) {
  if (const SandboxPolicy* policy = thread_sandbox_policy()) {
    // The policy is asked before anything is loaded.
    Status allowed = policy->check_import(name, kind == 1, kind == 2);
    if (!allowed.ok()) return allowed.take_error();
  }
  // Every kind other than 0 ends in an error, even one the policy allowed.
  if (kind == 0) return load_stdlib_module(name);
  return foreign_import_error(name);
}

}  // namespace tovik
