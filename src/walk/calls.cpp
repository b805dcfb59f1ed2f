// Calls: the Call expression's dispatch over every kind of callee, the call
// of a walker function (arguments bound, a scope of its own, the body run),
// construction, and the calls natives make back through Host.
//
// Keywords go where the callee takes them, exactly as in the virtual
// machine: walker functions bind them to parameters, library natives by
// their row's parameter names (the natives' one dispatcher); builtins,
// classes, built-in methods and exception types refuse them.
#include <iterator>
#include <new>

#include "builtins/builtin_fns.h"
#include "builtins/methods.h"
#include "contract/builtin_names.h"
#include "runtime/attr.h"
#include "runtime/bind.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "support/memory_reserve.h"
#include "support/stack_guard.h"
#include "walk/deep_stack.h"
#include "walk/exec.h"
#include "walk/function.h"
#include "walk/post_mortem.h"
#include "walk/walk_errors.h"

namespace tovik {

namespace {

// Machine stack kept free below a walker call: enough for the deepest
// chain of statements, expressions, natives and value operations that one
// call level can hold, sanitised builds included.
constexpr size_t kCallStackReserve = size_t{512} << 10;

// Calls with at most this many arguments keep them on the machine stack.
constexpr size_t kInlineArgs = 6;

// Those arguments, made one by one as they are evaluated: a call pays for
// the ones it has, not for every place.
class InlineArgs {
 public:
  InlineArgs() = default;
  ~InlineArgs() {
    for (size_t i = 0; i < count_; ++i) slots()[i].~Value();
  }
  InlineArgs(const InlineArgs&) = delete;
  InlineArgs& operator=(const InlineArgs&) = delete;

  void push(Value v) noexcept { new (&slots()[count_++]) Value(std::move(v)); }
  std::span<Value> span() noexcept { return {slots(), count_}; }

 private:
  Value* slots() noexcept { return std::launder(reinterpret_cast<Value*>(storage_)); }

  alignas(Value) unsigned char storage_[kInlineArgs * sizeof(Value)];
  size_t count_ = 0;
};

// A built-in method's error without a position stands where a native
// function's does: at the call that runs it (or, called back by a native, at
// that native's call), wherever the method was read off its value.
RunResult call_native_method(Walker& w, const Value& bound, std::span<const Value> args) {
  const BoundMethodObject& bm = bound.as_bound_method();
  return call_builtin_method(w, bm.method_name, bm.receiver, args);
}

[[gnu::cold]] ErrorBox foreign_method_error(const Value& bound) {
  return boxed_error([&] {
    return run_error(ErrorKind::RuntimeError,
                     "树遍历参考执行器拿到了字节码的方法值「" + bound.as_bound_method().method_name + "」（内部错误）");
  });
}

// Binds the arguments to the parameters in the call's scope, the receiver of
// a bound method first.
[[gnu::noinline]] Status bind_arguments(const WalkFunctionObject& fn, const WalkFunctionDef& def, WalkScope& scope,
                                        std::span<Value> positional, std::span<const std::string> kw_names,
                                        std::span<const Value> kw_values) {
  const FunctionShape& shape = *def.shape;
  std::vector<Value> with_receiver;
  if (fn.bound_self) {
    with_receiver.reserve(positional.size() + 1);
    with_receiver.push_back(*fn.bound_self);
    for (Value& v : positional) with_receiver.push_back(std::move(v));
    positional = with_receiver;
  }
  std::vector<Value> bound = TVK_TRY(bind_call_arguments(fn.name, shape.params, shape.param_kinds, &def.defaults,
                                                         positional, kw_names, kw_values));
  for (size_t i = 0; i < shape.params.size() && i < bound.size(); ++i)
    scope.store(shape.param_symbols[i], std::move(bound[i]));
  return {};
}

// The annotated parameters against their types, as the builtin 检查实参
// checks them, before the body runs; a refusal stands at the definition.
[[gnu::cold, gnu::noinline]] Status check_annotated_params(Walker& w, const FunctionShape& shape) {
  static const Value* const check = walker_builtins().find(intern_name("检查实参"));
  std::vector<Value> annotations, values;
  for (const FunctionShape::Check& c : shape.checks) {
    annotations.push_back(Value::text(c.param));
    annotations.push_back(Value::text(c.type));
    const Value* v = w.scope->find_own(c.symbol);
    values.push_back(v ? *v : Value());
  }
  const Value args[] = {make_list(std::move(annotations)), make_list(std::move(values)), Value::text(shape.name)};
  RunResult r = call_native(check->native(), args, w);
  if (!r.ok()) {
    walk_place_error(r.error(), *shape.node);
    return r.take_error();
  }
  return {};
}

// The annotated parameters refused: the error, with the call chain, in
// `result`.
[[gnu::cold, gnu::noinline]] bool params_refused(Walker& w, const FunctionShape& shape, RunResult& result) {
  Status checked = check_annotated_params(w, shape);
  if (checked.ok()) return false;
  walk_fill_traceback(w, checked.error());
  result = checked.take_error();
  return true;
}

// Runs a function body in the call's scope: its value, 空 when it ends
// without 返回, or its error with the call chain, in `result` (a value, no
// error, before). The body's 返回s, Ifs and loops run right here
// (walk_statement).
[[gnu::always_inline]] inline void run_body(Walker& w, const FunctionShape& shape, RunResult& result,
                                             WalkTree* caller_tree, const LocalSet* caller_locals, bool on_call_stack) {
  // A failed allocation unwinds without the calls' ordinary way out: the
  // scope of each call beneath is held by the frame of the call above it
  // (enter_call), so it goes with that frame. A debugger hears of it here,
  // in the innermost call the failure leaves, while every scope the call
  // stack names still stands; from anything the call allocates, its checks
  // and its traceback included. Then the call puts the walker back as its
  // ordinary way out does, its record off the call stack, but for the
  // scope, still the call's: a try statement with a 最终 part that takes
  // the failure puts back its own (try_import.cpp). (Handing the caller's
  // scope back here would lay out a larger frame for every level of a
  // recursion.)
  try {
    if (!shape.checks.empty()) [[unlikely]] {
      if (params_refused(w, shape, result)) return;
    }
    result.value() = Value();
    StmtExit exit = StmtExit::Next;
    for (const Node* stmt : shape.body.stmts)
      if ((exit = walk_statement<true>(w, *stmt, result)) != StmtExit::Next) break;
    if (exit == StmtExit::Break || exit == StmtExit::Continue) [[unlikely]]
      walk_set_error(result, walk_loop_control_error(w));
    if (!result.ok()) [[unlikely]]
      walk_fill_traceback(w, result.error());
  } catch (const std::bad_alloc&) {
    walk_note_out_of_memory(w);
    --w.call_depth;
    w.tree = caller_tree;
    w.function_locals = caller_locals;
    if (on_call_stack) w.call_stack.pop_back();
    throw;
  }
}

TraceEntry trace_entry(const CallRecord& call) {
  return TraceEntry{call.line, call.col, std::string(call.function())};
}

// The calls open now, outermost first, then those the error has left.
void build_traceback(const Walker& w, RunError& error) {
  for (const CallRecord& call : w.call_stack)
    if (call.in_traceback) error.traceback.push_back(trace_entry(call));
  error.traceback.insert(error.traceback.end(), std::make_move_iterator(error.calls_left.rbegin()),
                         std::make_move_iterator(error.calls_left.rend()));
  error.calls_left.clear();
}

}  // namespace

void walk_fill_traceback(const Walker& w, RunError& error) {
  if (w.tries_running > 0 || error.kind == kDebugQuitKind || !error.traceback.empty()) return;
  // With no call to list, each body the error leaves would look at every
  // call below it again.
  if (w.call_stack.empty() || w.call_stack.back().listed == 0) return;
  build_traceback(w, error);
}

void walk_note_call_left(const Walker& w, RunError& error) {
  if (w.tries_running == 0 || error.kind == kDebugQuitKind || !error.traceback.empty()) return;
  const CallRecord& call = w.call_stack.back();
  if (call.in_traceback) error.calls_left.push_back(trace_entry(call));
}

void walk_complete_traceback(const Walker& w, RunError& error) {
  if (error.calls_left.empty()) return;
  if (error.kind == kDebugQuitKind || !error.traceback.empty()) {
    error.calls_left.clear();
    return;
  }
  build_traceback(w, error);
}

namespace {

// Where the machine stack stands: read from the stack pointer, which keeps
// the frame that asks from holding a frame pointer (a register the calls'
// frames need more).
[[gnu::always_inline]] inline uintptr_t machine_stack_pointer() {
#if defined(__x86_64__)
  uintptr_t sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
#else
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// A recursion walks its levels down and back up through machine stack that
// no cache holds once it is deep (a level takes a few hundred bytes, the
// machine's frame a fraction of that): each call that deep asks for the
// stack of the level kLevelsAhead below it before its body runs, to write,
// and for that of the level kLevelsAhead above it once the body is done,
// to read. How much stack a level takes depends on the statements and
// expressions between one call and the next (a 返回 inside loops takes
// more than a plain one), so the calls measure it as they descend
// (Walker::level_bytes) and ask for all of it. Shallower calls find their
// stack in the caches and would only pay for the asking.
// The same holds for the calls' scopes, which the levels above use again
// and drop on the way back: each call that deep, once its body is done,
// asks for the scope of the call kScopesAhead levels above it (the scope
// pool asks for those of the levels below, scope.cpp).
constexpr size_t kPrefetchDepth = 256;
constexpr ptrdiff_t kLevelsAhead = 4;
constexpr ptrdiff_t kMostLevelBytes = 2048;
constexpr size_t kScopesAhead = 8;

[[gnu::always_inline]] inline void prefetch_level_below(Walker& w) {
  const char* here = reinterpret_cast<const char*>(machine_stack_pointer());
  // The call entered last is the caller's level on the way down.
  const ptrdiff_t step = w.last_call_frame - here;
  w.last_call_frame = here;
  if (step > 0 && step <= kMostLevelBytes) w.level_bytes = step;
  const ptrdiff_t level = w.level_bytes;
  const char* end = here - kLevelsAhead * level;
  for (const char* at = end - level; at < end; at += 64) __builtin_prefetch(at, 1, 3);
}

[[gnu::always_inline]] inline void prefetch_level_above(const Walker& w) {
  const char* here = reinterpret_cast<const char*>(machine_stack_pointer());
  const ptrdiff_t level = w.level_bytes;
  const char* start = here + (kLevelsAhead - 1) * level;
  for (const char* at = start; at < start + level; at += 64) __builtin_prefetch(at, 0, 3);
  if (w.call_stack.size() > kScopesAhead) WalkScope::prefetch(w.call_stack.end()[-1 - kScopesAhead].scope);
}

// A walker function's call once its scope holds the arguments: on the call
// stack (with a site), the body run in that scope, and everything put back;
// the call's value or error in `result` (a value, no error, before).
// `scope` holds the caller's scope while the call runs, and the call's
// after (the caller lets go of it).
[[gnu::always_inline]] inline void enter_call(Walker& w, WalkFunctionObject& fn, const WalkFunctionDef& def,
                                              Ref<WalkScope>& scope, const WalkCallSite* site, RunResult& result) {
  const FunctionShape& shape = *def.shape;
  if (site) {
    const uint32_t listed = (w.call_stack.empty() ? 0 : w.call_stack.back().listed) + site->in_traceback;
    w.call_stack.push_back(CallRecord{site->line, site->col, site->in_traceback, listed, &fn, scope.get()});
  }
  const uint64_t entered_at = w.post_mortem.serial();
  const LocalSet* saved_locals = w.function_locals;
  WalkTree* saved_tree = w.tree;
  std::swap(w.scope, scope);
  w.function_locals = &shape.locals;
  w.tree = def.tree.get();
  ++w.call_depth;

  if (w.call_depth > kPrefetchDepth) prefetch_level_below(w);
  run_body(w, shape, result, saved_tree, saved_locals, site != nullptr);
  if (w.call_depth > kPrefetchDepth) prefetch_level_above(w);

  --w.call_depth;
  w.tree = saved_tree;
  w.function_locals = saved_locals;
  if (site) {
    // Keeping the call for a post-mortem and noting it in the error both
    // allocate. The body is done: a failure there finds the walker put
    // back as the call's ordinary way out puts it (the caller's scope the
    // walker's again, as the caller's frame must hold it once this one is
    // gone), and the caller's state is what a debugger hears of.
    try {
      if (w.debug_hook) [[unlikely]]
        w.post_mortem.keep_returned_call(w.call_stack.back(), w.scope, fn, entered_at);
      if (!result.ok()) [[unlikely]]
        walk_note_call_left(w, result.error());
    } catch (const std::bad_alloc&) {
      w.call_stack.pop_back();
      std::swap(w.scope, scope);
      walk_note_out_of_memory(w);
      throw;
    }
    w.call_stack.pop_back();
  }
  std::swap(w.scope, scope);
}

// A call's own scope, its capacity for the function's parameters and locals.
[[gnu::always_inline]] inline Ref<WalkScope> new_call_scope(const WalkFunctionObject& fn, const FunctionShape& shape) {
  Ref<WalkScope> scope =
      Ref<WalkScope>::make(Ref<WalkScope>(static_cast<WalkScope*>(fn.scope.get())), Container::Unlisted{});
  scope->reserve(shape.params.size() + shape.locals.names.size());
  return scope;
}

// Whether `count` arguments by position (a method's receiver among them)
// give each of the function's ordinary parameters its value in order, as
// the general binding would.
[[gnu::always_inline]] inline bool binds_in_order(const FunctionShape& shape, size_t count) {
  return shape.simple_params && shape.distinct_params && count == shape.params.size();
}

// Whether a Call node's call of `fn`, with `self` passed first when there
// is one, binds its arguments in order and so runs as call_binding_in_order
// runs it.
[[gnu::always_inline]] inline bool calls_in_order(const CallNode& node, const WalkFunctionObject& fn,
                                                  const Value* self) {
  return node.keywords.empty() && node.line &&
         binds_in_order(*walk_function_def(fn).shape, node.args.size() + (self ? 1 : 0));
}

// For a call that found no room: none when the walker's stack took back
// room it had given (support/memory_reserve.h) and the call has room now;
// else why: the depth limit, or the machine stack. A stack that a memory
// limit cut short is memory run out, thrown as such.
[[gnu::cold, gnu::noinline]] ErrorBox find_call_room(const Walker& w) {
  if (w.call_depth >= kMaxCallDepth) return boxed_error(call_depth_error);
  if (take_back_walker_stack(kCallStackReserve)) return nullptr;
  if (walker_stack_cut_by_limit()) throw StackRoomShort();
  return walk_stack_exhausted_error();
}

[[gnu::always_inline]] inline bool call_has_room(const Walker& w) {
  if (w.call_depth >= kMaxCallDepth) return false;
  // stack_headroom, measured from the stack pointer.
  const uintptr_t low = thread_stack_low();
  const uintptr_t here = machine_stack_pointer();
  return low == 0 || here < low || here - low > kCallStackReserve;
}

}  // namespace

RunResult walk_call_function(Walker& w, const Value& function, std::span<Value> positional,
                             std::span<const std::string> kw_names, std::span<const Value> kw_values,
                             const WalkCallSite* site) {
  WalkFunctionObject& fn = function.as_walk_function();
  const WalkFunctionDef& def = walk_function_def(fn);
  const FunctionShape& shape = *def.shape;
  if (!call_has_room(w)) [[unlikely]]
    if (ErrorBox refused = find_call_room(w)) return refused;
  Ref<WalkScope> call_scope = new_call_scope(fn, shape);
  if (kw_names.empty() && binds_in_order(shape, positional.size() + (fn.bound_self ? 1 : 0))) [[likely]] {
    const size_t receiver = fn.bound_self ? 1 : 0;
    if (receiver) call_scope->store_new(shape.param_symbols[0], *fn.bound_self);
    for (size_t i = receiver; i < shape.params.size(); ++i)
      call_scope->store_new(shape.param_symbols[i], std::move(positional[i - receiver]));
  } else {
    TVK_CHECK(bind_arguments(fn, def, *call_scope, positional, kw_names, kw_values));
  }
  RunResult result = Value();
  enter_call(w, fn, def, call_scope, site, result);
  return result;
}

RunResult walk_instantiate_class(Walker& w, const Value& cls_value, std::span<Value> positional,
                                 std::span<const std::string> kw_names, const WalkCallSite* site) {
  const ClassObject& cls = cls_value.as_class();
  if (!kw_names.empty()) TVK_CHECK(reject_keyword_args("类「" + cls.name + "」", kw_names));
  auto* object = new InstanceObject();
  Value instance = Value::object(Tag::Instance, object);
  object->cls = Ref<ClassObject>(&cls_value.as_class());
  if (!cls.methods.find("初始化")) {
    if (!positional.empty()) return boxed_error([&] { return class_without_constructor_error(cls.name); });
    return instance;
  }
  const Value constructor = TVK_TRY(get_attribute(cls_value, "初始化"));
  std::vector<Value> args;
  args.reserve(positional.size() + 1);
  args.push_back(instance);
  for (Value& v : positional) args.push_back(std::move(v));
  if (constructor.is(Tag::WalkFunction)) {
    WalkCallSite constructor_site;
    if (site) constructor_site = WalkCallSite{site->line, site->col, false};
    TVK_CHECK(walk_call_function(w, constructor, args, {}, {}, site ? &constructor_site : nullptr));
  } else {
    TVK_CHECK(walk_host_call_value(w, constructor, args));
  }
  return instance;
}

namespace {

// A reference that a frame owns: let go of when the frame leaves (however
// it leaves), unless the frame hands it over first.
class OwnedReference {
 public:
  explicit OwnedReference(Object* object) noexcept : object_(object) {}
  ~OwnedReference() {
    if (object_) release(object_);
  }
  OwnedReference(const OwnedReference&) = delete;
  OwnedReference& operator=(const OwnedReference&) = delete;
  void hand_over() noexcept { object_ = nullptr; }

 private:
  Object* object_;
};

// A call of `fn` made by a Call node, once the call's scope holds its
// arguments: the call's frame, which a recursion nests at every level. It
// takes over a reference to the function and one to the scope, which the
// frame that bound the arguments hands over as it leaves (jumping here, so
// that its own frame is gone while the call runs).
[[gnu::noinline]] void run_call(Walker& w, const CallNode& node, WalkFunctionObject* fn, WalkScope* scope,
                                bool in_traceback, RunResult& out) {
  // The references handed over, held for as long as the call runs.
  OwnedReference function(fn);
  Ref<WalkScope> call_scope(scope);
  release(scope);
  // Methods enter the call stack like plain calls; tracebacks, as the
  // virtual machine's, list the plain calls only.
  const WalkCallSite site{*node.line, node.col.value_or(1), in_traceback};
  enter_call(w, *fn, walk_function_def(*fn), call_scope, &site, out);
}

// A Call of a walker function that binds its arguments in order (the
// commonest call of all), a method's receiver first, with a reference to
// `fn` to hand over: each argument goes straight into the call's new scope
// as it is evaluated (through `out`, free until the body runs), and the
// call runs in run_call, jumped to as this frame leaves. A recursion nests
// one frame of run_call per level, with nothing of the binding nor of the
// general dispatch.
[[gnu::always_inline]] inline void call_binding_in_order(Walker& w, const CallNode& node, WalkFunctionObject& fn,
                                                         const Value* receiver, RunResult& out) {
  const FunctionShape& shape = *walk_function_def(fn).shape;
  WalkScope* scope;
  {
    OwnedReference function(&fn);
    Ref<WalkScope> call_scope = new_call_scope(fn, shape);
    const Symbol* param = shape.param_symbols.data();
    if (receiver) call_scope->store_new(*param++, *receiver);
    for (const Node* arg : node.args) {
      if (const Value* quick = walk_quick_operand(w, *arg)) {
        call_scope->store_new(*param++, *quick);
        continue;
      }
      walk_eval_operand_into<true>(w, *arg, out);
      if (!out.ok()) [[unlikely]]
        return;
      call_scope->store_new(*param++, std::move(out.value()));
    }
    if (!call_has_room(w)) [[unlikely]]
      if (ErrorBox refused = find_call_room(w)) return walk_set_error(out, std::move(refused));
    scope = call_scope.get();
    retain(scope);
    function.hand_over();
  }
  run_call(w, node, &fn, scope, receiver == nullptr, out);
}

// The callee of a Call whose function is not read in place, as
// walk_eval_method_callee or walk_eval gives it, with the instance of a
// method its class defines in `out`'s value (空 otherwise); 空 with the
// error in `out` when it fails.
[[gnu::always_inline]] inline Value eval_callee(Walker& w, const CallNode& node, RunResult& out) {
  out.value() = Value();
  RunResult r = node.func->kind == NodeKind::Attr
                    ? walk_eval_method_callee(w, static_cast<const AttrNode&>(*node.func), out.value())
                    : walk_eval(w, *node.func);
  if (!r.ok()) [[unlikely]] {
    out = r.take_error();
    return Value();
  }
  return r.take();
}

// A Call node's call of `callee` with its arguments evaluated: the dispatch
// over every kind of callee.
[[gnu::always_inline]] inline RunResult dispatch_call(Walker& w, const CallNode& node, const Value& callee,
                                                       std::span<Value> args, const std::vector<std::string>& kw_names,
                                                       const std::vector<Value>& kw_values, bool* counted) {
  // The call site is the node's line, and its column or 1; a node without a
  // line has none.
  WalkCallSite site{node.line.value_or(0), node.col.value_or(1)};
  const WalkCallSite* at = node.line ? &site : nullptr;
  switch (callee.tag()) {
    case Tag::WalkFunction:
      site.in_traceback = !callee.as_walk_function().bound_self;
      return walk_call_function(w, callee, args, kw_names, kw_values, at);
    case Tag::Class:
      site.in_traceback = false;
      return walk_instantiate_class(w, callee, args, kw_names, at);
    case Tag::NativeFunction: {
      if (counted && kw_names.empty() && !args.empty()) [[unlikely]] {
        Value walk = builtin::iteration_without_list(*callee.native().def, args);
        if (!walk.is_null()) {
          *counted = true;
          return walk;
        }
      }
      HostSite in_native(w, site.line, site.col);
      return call_native_with_keywords(callee.native(), args, kw_names, kw_values, w);
    }
    case Tag::ExceptionType:
      TVK_CHECK(reject_keyword_args("异常类型", kw_names));
      return exception_from_type_call(callee.exception_type_id(), args);
    case Tag::BoundMethod:
      if (callee.as_bound_method().kind == BoundMethodObject::Kind::User) return foreign_method_error(callee);
      TVK_CHECK(reject_keyword_args("这个方法", kw_names));
      {
        HostSite in_native(w, site.line, site.col);
        return call_native_method(w, callee, args);
      }
    default: return boxed_error([&] { return not_callable_in_call_error(callee); });
  }
}

// Every other Call: its arguments evaluated first, then the dispatch over
// every kind of callee.
[[gnu::always_inline]] inline RunResult eval_general_call(Walker& w, const CallNode& node, const Value& callee,
                                                           bool* counted) {
  // The arguments of a call with a few of them stay on the machine stack.
  InlineArgs inline_args;
  std::vector<Value> many_args;
  std::span<Value> args;
  if (node.args.size() > kInlineArgs) [[unlikely]] {
    many_args.reserve(node.args.size());
    for (const Node* arg : node.args) many_args.push_back(TVK_TRY(walk_eval(w, *arg)));
    args = many_args;
  } else {
    for (const Node* arg : node.args) {
      const Value* quick = walk_quick_operand(w, *arg);
      inline_args.push(quick ? *quick : TVK_TRY(walk_eval_operand(w, *arg)));
    }
    args = inline_args.span();
  }
  std::vector<std::string> kw_names;
  std::vector<Value> kw_values;
  if (!node.keywords.empty()) [[unlikely]] {
    for (const CallNode::Keyword& k : node.keywords) {
      if (!k.well_formed) return walk_node_error(node, "keywords 的一项不是 [名字, 值]");
      kw_names.push_back(k.name);
      kw_values.push_back(TVK_TRY(walk_eval(w, *k.value)));
    }
  }
  return dispatch_call(w, node, callee, args, kw_names, kw_values, counted);
}

// Every other Call into `out`, the callee's value held by this frame.
[[gnu::noinline]] void general_call_into(Walker& w, const CallNode& node, Value callee, bool* counted,
                                         RunResult& out) {
  out = eval_general_call(w, node, callee, counted);
}

// `x.追加(v)`, as the compiled program runs it: the object, then the
// argument; a list takes the value (the call's value is 空), and anything
// else has its 追加 read only now, at the call, and called with the value.
[[gnu::noinline]] void append_call_into(Walker& w, const CallNode& node, RunResult& out) {
  const AttrNode& attr = *node.append_to;
  if (!attr.object) [[unlikely]]
    return walk_set_error(out, walk_missing_field_error(attr, "obj"));
  RunResult evaluated = walk_eval(w, *attr.object);
  if (!evaluated.ok()) [[unlikely]] {
    out = evaluated.take_error();
    return;
  }
  Value object = evaluated.take();
  Value arg;
  if (const Value* quick = walk_quick_operand(w, *node.args[0])) {
    arg = *quick;
  } else {
    walk_eval_operand_into<true>(w, *node.args[0], out);
    if (!out.ok()) [[unlikely]]
      return;
    arg = std::move(out.value());
  }
  if (object.is_list()) [[likely]] {
    object.as_list().items.push_back(std::move(arg));
    out.value() = Value();
    return;
  }
  RunResult method = get_attribute(std::move(object), builtin_names::kAppendMethod);
  if (!method.ok()) [[unlikely]] {
    out = method.take_error();
    return;
  }
  static const std::vector<std::string> no_names;
  static const std::vector<Value> no_values;
  out = dispatch_call(w, node, method.value(), std::span<Value>(&arg, 1), no_names, no_values, nullptr);
}

// A Call that walk_eval_call_into does not enter at once: its callee is not
// read in place (a method's, whose receiver, an instance whose class defines
// the callee, waits unbound in `out`, free until the call's body runs), or
// is no walker function that binds its arguments in order.
[[gnu::noinline]] void eval_other_call(Walker& w, const CallNode& node, const Value* quick_callee, bool* counted,
                                       RunResult& out) {
  WalkFunctionObject* in_order = nullptr;
  const Value* self = nullptr;
  {
    Value callee = quick_callee ? *quick_callee : eval_callee(w, node, out);
    if (!out.ok()) [[unlikely]]
      return;
    const bool method = !quick_callee && !out.value().is_null();
    if (callee.is(Tag::WalkFunction)) {
      WalkFunctionObject& fn = callee.as_walk_function();
      self = method ? &out.value() : fn.bound_self ? &*fn.bound_self : nullptr;
      if (calls_in_order(node, fn, self)) {
        // A reference for the call, which holds the function from here on.
        in_order = &fn;
        retain(in_order);
      }
    }
    if (!in_order) {
      // The method bound as get_attribute binds it, for the general call.
      if (method) callee = bind_walk_function(callee.as_walk_function(), std::move(out.value()));
      out = eval_general_call(w, node, callee, counted);
      return;
    }
  }
  call_binding_in_order(w, node, *in_order, self, out);
}

}  // namespace

void walk_eval_call_into(Walker& w, const CallNode& node, bool* counted, RunResult& out) {
  if (!node.func) [[unlikely]]
    return walk_set_error(out, walk_missing_field_error(node, "func"));
  if (node.append_to) return append_call_into(w, node, out);
  // The commonest call: a name or a number read in place, a walker function
  // that binds its arguments in order.
  const Value* quick_callee = walk_quick_operand(w, *node.func);
  if (quick_callee && quick_callee->is(Tag::WalkFunction)) [[likely]] {
    WalkFunctionObject& fn = quick_callee->as_walk_function();
    const Value* self = fn.bound_self ? &*fn.bound_self : nullptr;
    if (calls_in_order(node, fn, self)) [[likely]] {
      // A reference for the call, which holds the function from here on.
      retain(&fn);
      return call_binding_in_order(w, node, fn, self, out);
    }
  }
  // A class, a native and every other callee that is no walker function.
  if (quick_callee && !quick_callee->is(Tag::WalkFunction))
    return general_call_into(w, node, *quick_callee, counted, out);
  eval_other_call(w, node, quick_callee, counted, out);
}

RunResult walk_host_call_value(Walker& w, const Value& callee, std::span<Value> positional) {
  // The commonest call back, a walker function, is known without the
  // dispatch of call_back_kind.
  static_assert(call_back_kind(Tag::WalkFunction) == CallBack::Function);
  switch (callee.is(Tag::WalkFunction) ? CallBack::Function : call_back_kind(callee.tag())) {
    case CallBack::Function:
      if (!callee.is(Tag::WalkFunction)) break;  // the machine's
      [[fallthrough]];
    case CallBack::Class: {
      // A call back runs script code nested inside the runtime, as a run
      // loop nests on the machine, and within the same bound. It stands on
      // the call stack at the construct that caused it, out of tracebacks
      // as there.
      if (w.callback_depth >= kMaxNestedRuns) [[unlikely]]
        return boxed_error(nested_run_error);
      const WalkCallSite site{w.host_line, w.host_col, false};
      ++w.callback_depth;
      RunResult r = callee.is(Tag::Class) ? walk_instantiate_class(w, callee, positional, {}, &site)
                                          : walk_call_function(w, callee, positional, {}, {}, &site);
      --w.callback_depth;
      return r;
    }
    case CallBack::Native: return call_native(callee.native(), positional, w);
    case CallBack::Method:
      if (callee.as_bound_method().kind == BoundMethodObject::Kind::User) return foreign_method_error(callee);
      return call_native_method(w, callee, positional);
    case CallBack::Refused: break;
  }
  return boxed_error([&] { return not_callable_error(callee); });
}

}  // namespace tovik
