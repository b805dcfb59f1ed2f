// Calls: entering a code object (the one way every frame is made), the CALL
// instruction's dispatch over every kind of callee, entering user functions
// (vm_push_call_frame), and calls made on behalf of native code, which nest
// a run loop (vm_call_user_function).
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
// stack (of whatever thread runs the machine) not close to its end.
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
[[gnu::always_inline]] inline Status make_frame_room(Vm& vm, const Code& code, uint32_t stack_base) {
  if (vm.frame_count() >= kMaxCallDepth) [[unlikely]]
    return call_depth_error();
  if (!vm.reserve_stack(size_t{stack_base} + code.max_stack)) [[unlikely]]
    return stack_exhausted_error();
  return {};
}

[[gnu::always_inline]] inline Frame& enter_code(Vm& vm, uint32_t code_index, const Code& code, const CallSite& site,
                                                std::span<const Ref<CellObject>> free_cells) {
  Frame& f = vm.push_frame();
  f.code = code_index;
  f.pc = 0;
  f.stack_base = site.stack_base;
  f.block_seq = 0;
  f.call_line = site.line;
  f.call_col = site.line > 0 ? site.col : 0;
  f.in_traceback = site.in_traceback;
  f.has_pending_return = false;
  f.constructor = false;

  // The code's own cells are fresh; the free ones are shared with the
  // function, and any it does not bring (the module body has none to bring)
  // are fresh as well.
  const size_t ncells = code.ncells();
  if (ncells > 0) {
    f.cells.reserve(ncells);
    for (size_t i = 0; i < code.cellvars.size(); ++i) f.cells.push_back(Ref<CellObject>::make());
    for (size_t i = 0; i < code.freevars.size(); ++i)
      f.cells.push_back(i < free_cells.size() ? free_cells[i] : Ref<CellObject>::make());
  }

  // A frame comes empty from the pool (vm_pop_frame empties it) or new.
  const size_t nlocals = static_cast<size_t>(code.nlocals);
  f.locals.resize(nlocals);
  f.assigned.assign(nlocals, 0);
  return f;
}

}  // namespace

Status vm_make_frame_room(Vm& vm, uint32_t code_index, uint32_t stack_base) {
  return make_frame_room(vm, vm.program().codes[code_index], stack_base);
}

Frame& vm_enter_code(Vm& vm, uint32_t code_index, const CallSite& site, std::span<const Ref<CellObject>> free_cells) {
  return enter_code(vm, code_index, vm.program().codes[code_index], site, free_cells);
}

Status vm_push_call_frame(Vm& vm, const CallSite& site, const FunctionObject& fn, std::span<Value> positional,
                          std::span<const std::string> kw_names, std::span<const Value> kw_values) {
  const Code& code = vm.program().codes[fn.code_index];
  TVK_CHECK(make_frame_room(vm, code, site.stack_base));

  // Bind first: a binding error leaves everything as it was.
  const CodeInfo& info = vm.code_info(fn.code_index);
  const size_t nparams = code.params.size();
  std::vector<Value> bound;
  std::span<Value> values = positional;
  if (!(info.simple_params && kw_names.empty() && positional.size() == nparams)) {
    Result<std::vector<Value>> r =
        bind_call_arguments(code.name, code.params, info.param_kinds,
                            fn.defaults ? &*fn.defaults : nullptr, positional, kw_names, kw_values);
    if (!r.ok()) return r.take_error();
    bound = r.take();
    values = bound;
  }

  const size_t caller = vm.frame_count();  // index of the calling frame + 1
  Frame& f = enter_code(vm, fn.code_index, code, site, fn.cells);
  for (size_t i = 0; i < nparams && i < values.size(); ++i) {
    const int32_t cell = code.param_cell[i];
    if (cell >= 0) {
      CellObject& c = *f.cells[static_cast<size_t>(cell)];
      c.value = values[i];
      c.assigned = true;
    }
    const int32_t slot = code.param_local[i];
    if (slot >= 0) {
      f.locals[static_cast<size_t>(slot)] = std::move(values[i]);
      f.assigned[static_cast<size_t>(slot)] = 1;
    }
  }
  if (site.resume_pc && caller > 0) vm.frame(caller - 1).pc = *site.resume_pc;
  // The callee and its arguments (when they were on the stack) are gone now.
  if (vm.stack_depth() > site.stack_base) vm.cut_stack(site.stack_base);
  return {};
}

CallOutcome vm_call_from_stack(Vm& vm, Value* callee, size_t argc, const std::vector<std::string>* kw,
                               uint32_t line, uint32_t col, uint32_t resume_pc) {
  const size_t base = static_cast<size_t>(callee - vm.stack_bottom());
  Value* args = callee + 1;
  std::span<const std::string> kw_names;
  if (kw) kw_names = *kw;
  std::span<const Value> kw_values(args + argc, kw_names.size());
  CallSite site{resume_pc, static_cast<uint32_t>(base), line, col, true};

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
        site.in_traceback = false;
        Status st =
            vm_push_call_frame(vm, site, function.as_function(), std::span<Value>(callee, argc + 1), kw_names, kw_values);
        if (!st.ok()) return fail(vm, st.take_error());
        return CallOutcome::FramePushed;
      }
      if (bm.kind == BoundMethodObject::Kind::User) return fail(vm, not_callable_in_call_error(*callee));
      Status refused = reject_keyword_args("这个方法", kw_names);
      if (!refused.ok()) return fail(vm, refused.take_error());
      Value bound = *callee;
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
  if (receiver) args.insert(args.begin(), std::move(*receiver));
  const size_t height = vm.stack_depth();
  const size_t depth = vm.frame_count();
  CallSite site{std::nullopt, static_cast<uint32_t>(height), 0, 0, false};
  Status pushed = vm_push_call_frame(vm, site, fn, args, {}, {});
  if (!pushed.ok()) return pushed.take_error();
  ++vm.nested_runs;
  Status st = vm_run_frames(vm, depth);
  --vm.nested_runs;
  if (!st.ok()) return st.take_error();
  if (vm.stack_depth() > height) return vm.pop();
  return Value();
}

RunResult vm_call_bound_method(Vm& vm, Value bound, std::span<const Value> args) {
  BoundMethodObject& bm = bound.as_bound_method();
  if (bm.kind == BoundMethodObject::Kind::Native) return call_builtin_method(vm, bm.method_name, bm.receiver, args);
  Value function = bm.function;
  if (!function.is(Tag::Function)) return not_callable_error(bound);
  return vm_call_user_function(vm, function.as_function(), std::vector<Value>(args.begin(), args.end()), bm.receiver);
}

RunResult vm_call_value(Vm& vm, Value callee, std::vector<Value> args) {
  switch (callee.tag()) {
    case Tag::Function:
      return vm_call_user_function(vm, callee.as_function(), std::move(args), std::nullopt);
    case Tag::NativeFunction: return call_native(callee.native(), args, vm);
    case Tag::BoundMethod: {
      BoundMethodObject& bm = callee.as_bound_method();
      if (bm.kind == BoundMethodObject::Kind::User && bm.function.is(Tag::Function)) {
        Value function = bm.function;
        return vm_call_user_function(vm, function.as_function(), std::move(args), bm.receiver);
      }
      return vm_call_bound_method(vm, std::move(callee), args);
    }
    default:
      return not_callable_error(callee);
  }
}

}  // namespace tovik
