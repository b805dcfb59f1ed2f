// Calls: entering a code object (the one way every frame is made), the CALL
// instruction's dispatch over every kind of callee, entering user functions
// (vm_push_call_frame), and calls made on behalf of native code, which nest
// a run loop (vm_call_user_function) and take the callees call_back_kind
// (runtime/host.h) says they take (vm_call_value).
#include <string>

#include "builtins/methods.h"
#include "runtime/bind.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "support/stack_guard.h"
#include "vm/vm.h"

namespace tovik {

namespace {

// Machine stack kept free below a nested run: enough for the deepest chain
// of natives, methods and value operations between two run loops.
constexpr uintptr_t kStackReserve = uintptr_t{512} << 10;

// Whether another run loop may nest: within the count, and with the machine
// stack (of whatever thread runs the machine) not close to its end. The end
// is where the stack is there to use: on the main thread under an
// address-space limit, where the stack was grown ahead of the work, not the
// stack limit's bound, which the limit would refuse long before.
bool may_nest(const Vm& vm) {
  if (vm.nested_runs >= kMaxNestedRuns) return false;
  return stack_headroom(kStackReserve);
}

CallOutcome fail(Vm& vm, std::unique_ptr<RunError> error) {
  vm.pending_error = std::move(error);
  return CallOutcome::Error;
}

CallOutcome fail(Vm& vm, RunError error) { return fail(vm, std::make_unique<RunError>(std::move(error))); }

// The callee and its arguments give way to the call's result.
CallOutcome finish(Vm& vm, size_t base, RunResult result) {
  if (!result.ok()) return fail(vm, result.take_error());
  vm.cut_stack(base);
  vm.push(result.take());
  return CallOutcome::Continue;
}

// The bodies of vm_make_frame_room and vm_enter_code, inlined into the call
// path, which enters a frame per user call.
[[gnu::always_inline]] inline Status make_frame_room(Vm& vm, const CodeInfo& info, uint32_t locals_base) {
  if (vm.frame_count() >= vm.frame_capacity() || !vm.reserve_stack(size_t{locals_base} + info.frame_slots))
      [[unlikely]]
    return vm_find_call_room(vm, size_t{locals_base} + info.frame_slots);
  return {};
}

[[gnu::always_inline]] inline Frame& enter_code(Vm& vm, uint32_t code_index, const Code& code, const CodeInfo& info,
                                                const CallSite& site, std::span<const Ref<CellObject>> free_cells) {
  Frame& f = vm.push_frame();
  f.instrs = info.instrs;
  f.locals = vm.stack_bottom() + site.locals_base;
  f.code = code_index;
  f.pc = 0;
  f.stack_base = site.stack_base;
  f.block_seq = 0;
  f.call_line = site.line;
  f.call_col = site.line > 0 ? site.col : 0;
  f.in_traceback = site.in_traceback;

  if (code.ncells() > 0) vm_enter_cells(f, code, free_cells);

  // The locals the caller did not store start unbound; the slots above the
  // stack top own no payload, so they are simply overwritten.
  Value* const end = vm.stack_bottom() + site.locals_base + info.nlocals;
  while (vm.sp < end) vm.push(unbound_local());
  return f;
}

}  // namespace

void vm_enter_cells(Frame& f, const Code& code, std::span<const Ref<CellObject>> free_cells) {
  // The code's own cells are fresh; the free ones are shared with the
  // function, and any it does not bring (the module body has none to bring)
  // are fresh as well.
  f.cells.reserve(code.ncells());
  for (size_t i = 0; i < code.cellvars.size(); ++i) f.cells.push_back(Ref<CellObject>::make());
  for (size_t i = 0; i < code.freevars.size(); ++i)
    f.cells.push_back(i < free_cells.size() ? free_cells[i] : Ref<CellObject>::make());
}

Status vm_make_frame_room(Vm& vm, uint32_t code_index, uint32_t locals_base) {
  return make_frame_room(vm, vm.code_info(code_index), locals_base);
}

Frame& vm_enter_code(Vm& vm, uint32_t code_index, const CallSite& site, std::span<const Ref<CellObject>> free_cells) {
  return enter_code(vm, code_index, vm.program().codes[code_index], vm.code_info(code_index), site, free_cells);
}

Status vm_push_call_frame(Vm& vm, const CallSite& site, const FunctionObject& fn, std::span<Value> positional,
                          std::span<const std::string> kw_names, std::span<const Value> kw_values) {
  const Code& code = vm.program().codes[fn.code_index];
  const CodeInfo& info = vm.code_info(fn.code_index);
  TVK_CHECK(make_frame_room(vm, info, site.locals_base));
  const size_t caller = vm.frame_count();  // index of the calling frame + 1
  const size_t nparams = info.nparams;
  Value* const locals = vm.stack_bottom() + site.locals_base;

  if (info.direct_entry && kw_names.empty() && positional.size() == nparams && positional.data() == locals) {
    // The arguments already are the first locals.
    vm.cut_stack(site.locals_base + nparams);
    enter_code(vm, fn.code_index, code, info, site, fn.cells);
  } else {
    // Bind first: a binding error leaves everything as it was.
    std::vector<Value> bound;
    if (info.simple_params && kw_names.empty() && positional.size() == nparams) {
      bound.assign(std::make_move_iterator(positional.begin()), std::make_move_iterator(positional.end()));
    } else {
      Result<std::vector<Value>> r =
          bind_call_arguments(code.name, code.params, info.param_kinds,
                              fn.defaults ? &*fn.defaults : nullptr, positional, kw_names, kw_values);
      if (!r.ok()) return r.take_error();
      bound = r.take();
    }
    // The callee's part of the stack is free now (the arguments are in
    // `bound`, whether they lay on the stack or not).
    if (vm.stack_depth() > site.locals_base) vm.cut_stack(site.locals_base);
    Frame& f = enter_code(vm, fn.code_index, code, info, site, fn.cells);
    for (size_t i = 0; i < nparams && i < bound.size(); ++i) {
      const int32_t cell = code.param_cell[i];
      if (cell >= 0) {
        CellObject& c = *f.cells[static_cast<size_t>(cell)];
        c.value = bound[i];
        c.assigned = true;
      }
      const int32_t slot = code.param_local[i];
      if (slot >= 0) locals[slot] = std::move(bound[i]);
    }
  }
  if (site.resume_pc && caller > 0) vm.frame(caller - 1).pc = *site.resume_pc;
  return {};
}

CallOutcome vm_call_from_stack(Vm& vm, Value* callee, size_t argc, const std::vector<std::string>* kw,
                               uint32_t line, uint32_t col, uint32_t resume_pc) {
  const size_t base = static_cast<size_t>(callee - vm.stack_bottom());
  Value* args = callee + 1;
  std::span<const std::string> kw_names;
  if (kw) kw_names = *kw;
  std::span<const Value> kw_values(args + argc, kw_names.size());
  CallSite site{resume_pc, static_cast<uint32_t>(base), static_cast<uint32_t>(base + 1), line, col, true};

  switch (callee->tag()) {
    case Tag::Function: {
      Status st = vm_push_call_frame(vm, site, callee->as_function(), std::span<Value>(args, argc), kw_names, kw_values);
      if (!st.ok()) return fail(vm, st.take_error());
      return CallOutcome::FramePushed;
    }

    case Tag::NativeFunction:
      return finish(
          vm, base,
          call_native_with_keywords(callee->native(), std::span<const Value>(args, argc), kw_names, kw_values, vm));

    case Tag::BoundMethod: {
      BoundMethodObject& bm = callee->as_bound_method();
      if (bm.kind == BoundMethodObject::Kind::User && bm.function.is(Tag::Function)) {
        // The receiver takes the callee's place as the first argument.
        Value function = bm.function;
        Value receiver = bm.receiver;
        *callee = std::move(receiver);
        site.locals_base = site.stack_base;
        site.in_traceback = false;
        Status st =
            vm_push_call_frame(vm, site, function.as_function(), std::span<Value>(callee, argc + 1), kw_names, kw_values);
        if (!st.ok()) return fail(vm, st.take_error());
        return CallOutcome::FramePushed;
      }
      if (bm.kind == BoundMethodObject::Kind::User) return fail(vm, not_callable_in_call_error(*callee));
      Status refused = reject_keyword_args("这个方法", kw_names);
      if (!refused.ok()) return fail(vm, refused.take_error());
      Value bound = std::move(*callee);  // the slot is cut when the call ends
      return finish(vm, base, vm_call_bound_method(vm, std::move(bound), std::span<const Value>(args, argc)));
    }

    case Tag::Class: {
      Ref<ClassObject> cls(&callee->as_class());
      if (!kw_names.empty()) {  // the description is built only for the refusal
        Status refused = reject_keyword_args("类「" + cls->name + "」", kw_names);
        if (!refused.ok()) return fail(vm, refused.take_error());
      }
      auto* object = new InstanceObject();
      object->cls = cls;
      Value instance = Value::object(Tag::Instance, object);
      const Value* init = cls->methods.find("初始化");
      if (init && init->is(Tag::Function)) {
        // 初始化 runs in a frame of its own (no machine-stack recursion);
        // its result is replaced by the instance when it returns.
        Value function = *init;
        *callee = instance;
        site.locals_base = site.stack_base;
        site.in_traceback = false;
        Status st =
            vm_push_call_frame(vm, site, function.as_function(), std::span<Value>(callee, argc + 1), {}, {});
        if (!st.ok()) return fail(vm, st.take_error());
        Frame& f = vm.top_frame();
        f.constructor = true;
        f.instance = std::move(instance);
        return CallOutcome::FramePushed;
      }
      if (argc > 0) return fail(vm, class_without_constructor_error(cls->name));
      return finish(vm, base, std::move(instance));
    }

    case Tag::ExceptionType: {
      Status refused = reject_keyword_args("异常类型", kw_names);
      if (!refused.ok()) return fail(vm, refused.take_error());
      return finish(vm, base, exception_from_type_call(callee->exception_type_id(), std::span<const Value>(args, argc)));
    }

    default:
      return fail(vm, not_callable_in_call_error(*callee));
  }
}

RunResult vm_call_user_function(Vm& vm, const FunctionObject& fn, std::vector<Value> args,
                                std::optional<Value> receiver) {
  if (!may_nest(vm)) return nested_run_error();
  const size_t height = vm.stack_depth();
  const size_t depth = vm.frame_count();
  // The arguments go on the operand stack, where the frame takes them as its
  // first locals.
  const size_t count = args.size() + (receiver ? 1 : 0);
  if (!vm.reserve_stack(height + count)) TVK_CHECK(vm_find_call_room(vm, height + count));
  if (receiver) vm.push(std::move(*receiver));
  for (Value& arg : args) vm.push(std::move(arg));
  CallSite site{std::nullopt, static_cast<uint32_t>(height), static_cast<uint32_t>(height), 0, 0, false};
  Status pushed = vm_push_call_frame(vm, site, fn, std::span<Value>(vm.stack_bottom() + height, count), {}, {});
  if (!pushed.ok()) {
    vm.cut_stack(height);
    return pushed.take_error();
  }
  Status st;
  ++vm.nested_runs;
  try {
    st = vm_run_frames(vm, depth);
  } catch (...) {
    // A memory failure leaving the run, its frames gone, on its way out
    // through the native that called back.
    --vm.nested_runs;
    throw;
  }
  --vm.nested_runs;
  if (!st.ok()) return st.take_error();
  if (vm.stack_depth() > height) return vm.pop();
  return Value();
}

RunResult vm_call_bound_method(Vm& vm, Value bound, std::span<const Value> args) {
  BoundMethodObject& bm = bound.as_bound_method();
  if (bm.kind == BoundMethodObject::Kind::Native) {
    // A bound method held only here gives its receiver up, so the method
    // sees the receiver's own count (a list method may take over the items
    // of a list that nothing else holds).
    Value receiver = bound.object()->refcount == 1 ? std::move(bm.receiver) : bm.receiver;
    return call_builtin_method(vm, bm.method_name, std::move(receiver), args);
  }
  Value function = bm.function;
  if (!function.is(Tag::Function)) return not_callable_error(bound);
  return vm_call_user_function(vm, function.as_function(), std::vector<Value>(args.begin(), args.end()), bm.receiver);
}

RunResult vm_call_value(Vm& vm, Value callee, std::vector<Value> args) {
  // The commonest call back first, without the dispatch below.
  static_assert(call_back_kind(Tag::Function) == CallBack::Function);
  if (callee.is(Tag::Function)) [[likely]]
    return vm_call_user_function(vm, callee.as_function(), std::move(args), std::nullopt);
  switch (call_back_kind(callee.tag())) {
    case CallBack::Function: break;  // the walker's
    case CallBack::Class: return vm_construct_for_native(vm, callee, std::move(args));
    case CallBack::Native: return call_native(callee.native(), args, vm);
    case CallBack::Method: {
      BoundMethodObject& bm = callee.as_bound_method();
      if (bm.kind == BoundMethodObject::Kind::User && bm.function.is(Tag::Function)) {
        Value function = bm.function;
        return vm_call_user_function(vm, function.as_function(), std::move(args), bm.receiver);
      }
      return vm_call_bound_method(vm, std::move(callee), args);
    }
    case CallBack::Refused: break;
  }
  return not_callable_error(callee);
}

}  // namespace tovik
