// The run loop: drives frames, resolves break/continue requests, gives
// errors their position and call chain and hands them to try blocks, and
// carries returns through 最终 parts.
#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_reserve.h"
#include "vm/vm.h"

namespace tovik {

namespace {

// A block transfer that would have to cut the operand stack "upwards": only
// crafted code gets here, since verified compiler output keeps every path at
// or above the depth of the blocks around it.
RunError transfer_depth_error() {
  return run_error_generic("字节码有误：转到语句块时操作数栈比语句块记录的深度还浅");
}

RunError halt_in_nested_run_error() { return run_error_generic("字节码有误：停机指令只能结束主程序"); }

void set_position_from_pc(Vm& vm, size_t index, RunError& error) {
  if (error.line) return;
  const Frame& f = vm.frame(index);
  const Code& code = vm.program().codes[f.code];
  const Instr& ins = code.instrs[std::min<size_t>(f.pc, code.instrs.size() - 1)];
  error.line = ins.line;
  error.col = ins.col;
}

// Removes frames from the top down to the stop frame (inclusive; all frames
// without one), cutting the operand stack back to each frame's base.
void unwind(Vm& vm, std::optional<size_t> stop) {
  const size_t floor = stop ? *stop : 0;
  while (vm.frame_count() > floor) {
    size_t base = vm.top_frame().stack_base;
    vm_pop_frame(vm);
    vm.cut_stack(std::min(base, vm.stack_depth()));
  }
}

// The returns parked for the 最终 parts of try blocks set up after the
// block with `seq`: control reaching that block leaves those parts. A part
// running around the block goes on, and its return waits on.
ParkedReturn& innermost_parked_return(Frame& f) {
  return f.more_parked_returns.empty() ? f.parked_return : f.more_parked_returns.back();
}

void pop_parked_return(Frame& f) {
  if (!f.more_parked_returns.empty()) {
    f.more_parked_returns.pop_back();
  } else {
    f.parked_return.value = Value();
    f.has_parked_returns = false;
  }
}

void drop_newer_parked_returns(Frame& f, uint64_t seq) {
  while (f.has_parked_returns && innermost_parked_return(f).seq > seq) pop_parked_return(f);
}

// Everything newer than the block receiving control is left behind: loop
// and try blocks set up after it and the returns parked for the 最终 parts
// that the transfer abandons.
void drop_newer_blocks(Frame& f, uint64_t seq) {
  while (!f.loop_blocks.empty() && f.loop_blocks.back().seq > seq) f.loop_blocks.pop_back();
  while (!f.try_blocks.empty() && f.try_blocks.back().seq > seq) f.try_blocks.pop_back();
  drop_newer_parked_returns(f, seq);
}

// Parked returns beyond what a verified program can hold at once. The
// verifier refuses a 最终 part left by a plain jump and bounds the parts
// running inside one another, so no program the loader accepts gets here:
// this only backs that bound.
RunError parked_returns_error() {
  return run_error_generic("字节码有误：等待最终部分的返回超过上限 " + std::to_string(kMaxParkedReturns));
}

// Whether a try block of a frame from the top down to the stop frame (all
// frames without one) will take an error.
bool handler_waits(Vm& vm, std::optional<size_t> stop) {
  const size_t floor = stop ? *stop : 0;
  for (size_t i = vm.frame_count(); i-- > floor;)
    if (!vm.frame(i).try_blocks.empty()) return true;
  return false;
}

enum class Resolved : uint8_t { Done, Error, Fatal };

// Resolves a break (is_continue false) or continue in the top frame. A
// request that no block of the frame takes is an error of that frame: it
// never walks out into the caller's loops.
Resolved resolve_loop_control(Vm& vm, bool is_continue) {
  Frame& f = vm.top_frame();
  const LoopBlock* loop = f.loop_blocks.empty() ? nullptr : &f.loop_blocks.back();
  const TryBlock* guard = f.try_blocks.empty() ? nullptr : &f.try_blocks.back();
  if (loop && (!guard || loop->seq > guard->seq)) {
    LoopBlock l = *loop;
    if (vm.stack_depth() < l.stack_depth) {
      vm.pending_error = std::make_unique<RunError>(transfer_depth_error());
      return Resolved::Fatal;
    }
    vm.cut_stack(l.stack_depth);
    drop_newer_blocks(f, l.seq);
    f.pc = static_cast<uint32_t>(is_continue ? l.continue_pc : l.break_pc);
    return Resolved::Done;
  }
  if (guard) {
    TryBlock t = *guard;
    f.try_blocks.pop_back();
    if (vm.stack_depth() < t.stack_depth) {
      // Out of a 最终 part that a memory failure runs, or at its end, where
      // its first copy raises the failure's mark, which THROW takes for a
      // signal: the failure goes on.
      if (is_memory_failure_guard(t)) vm_resume_memory_failure(t.stack_depth == kStackRoomShortGuard);
      vm.pending_error = std::make_unique<RunError>(transfer_depth_error());
      return Resolved::Fatal;
    }
    vm.cut_stack(t.stack_depth);
    drop_newer_blocks(f, t.seq);
    vm.push(Value::control_signal(is_continue ? ControlSignal::Continue : ControlSignal::Break));
    f.pc = static_cast<uint32_t>(t.handler_pc);
    return Resolved::Done;
  }
  vm.pending_error = std::make_unique<RunError>(no_loop_error());
  return Resolved::Error;
}

TraceEntry trace_entry(const Program& prog, const ChainCall& call) {
  const std::string& name = prog.codes[call.code].name;
  TraceEntry entry;
  if (call.line > 0) {
    entry.line = call.line;
    entry.col = call.col;
  }
  entry.function = (!name.empty() && name[0] == '<') ? "匿名函数" : name;
  return entry;
}

bool in_chain(const Program& prog, const Frame& f) { return f.in_traceback && f.code < prog.codes.size(); }

// An error leaving a comprehension or a class body for a handler of its
// frame: the result half built in its slot, and the attribute values and
// methods the body kept so far, are dead at the handler, as at every
// instruction outside the construct (Code::held_results), and go now rather
// than when the frame ends. Every one whose range holds the instruction the
// frame stands at lies on the chain of enclosing ones from the one begun
// last before it, and each one on the chain is tested.
[[gnu::noinline]] void drop_held_results(const std::vector<HeldResult>& held, Frame& f) {
  if (held.empty()) return;
  const auto at = static_cast<int32_t>(f.pc);
  auto after = std::partition_point(held.begin(), held.end(), [at](const HeldResult& h) { return h.written < at; });
  for (int32_t i = static_cast<int32_t>(after - held.begin()) - 1; i >= 0; i = held[static_cast<size_t>(i)].enclosing) {
    const HeldResult& h = held[static_cast<size_t>(i)];
    if (at <= h.last_read) f.locals[h.slot] = unbound_local();
  }
}

}  // namespace

void vm_fill_call_chain(Vm& vm, RunError& error, const ChainCalls& unwound) {
  if (!error.traceback.empty()) return;
  const Program& prog = vm.program();
  for (size_t i = 1; i < vm.frame_count(); ++i) {
    const Frame& f = vm.frame(i);
    if (in_chain(prog, f)) error.traceback.push_back(trace_entry(prog, ChainCall{f.code, f.call_line, f.call_col}));
  }
  for (size_t i = unwound.size(); i-- > 0;) error.traceback.push_back(trace_entry(prog, unwound[i]));
}

bool vm_deliver_error(Vm& vm, std::unique_ptr<RunError>& error, std::optional<size_t> stop, ChainCalls unwound) {
  // While the chain is not yet built, the frames removed on the way to a
  // handler are added (innermost first) to those an earlier handler passed
  // on: the handler's frame and those below it cannot supply them if the
  // error leaves the handler.
  const bool chain_open = error->traceback.empty();
  const Program& prog = vm.program();
  ChainCalls removed = std::move(unwound);
  while (vm.frame_count() > 0) {
    const size_t index = vm.frame_count() - 1;
    Frame& f = vm.top_frame();
    if (!f.try_blocks.empty()) {
      TryBlock t = f.try_blocks.back();
      f.try_blocks.pop_back();
      if (vm.stack_depth() < t.stack_depth) [[unlikely]] {
        // An error leaving a 最终 part that a memory failure runs (the run
        // stopped, cancelled or its output over the limit or lost, among
        // them: each part it passes then fails as it starts): the failure
        // goes on in its place.
        if (is_memory_failure_guard(t)) vm_resume_memory_failure(t.stack_depth == kStackRoomShortGuard);
        RunError fatal = transfer_depth_error();
        set_position_from_pc(vm, index, fatal);
        vm_fill_call_chain(vm, fatal);
        error = std::make_unique<RunError>(std::move(fatal));
        unwind(vm, stop);
        return false;
      }
      vm.cut_stack(t.stack_depth);
      drop_newer_blocks(f, t.seq);
      if (prog.holds_results) [[unlikely]]
        drop_held_results(prog.codes[f.code].held_results, f);
      Value exception = exception_value_from_error(*error);
      ExceptionObject& ex = exception.as_exception();
      ex.unwound = std::move(removed);
      ex.raised = std::move(error);
      ex.handler_frame = index;
      ex.handler_code = f.code;
      vm.push(std::move(exception));
      f.pc = static_cast<uint32_t>(t.handler_pc);
      return true;
    }
    if (chain_open && in_chain(prog, f)) removed.push_back(ChainCall{f.code, f.call_line, f.call_col});
    const size_t base = f.stack_base;
    vm_pop_frame(vm);
    vm.cut_stack(std::min(base, vm.stack_depth()));
    if (stop && index == *stop) return false;
  }
  return false;
}

std::unique_ptr<RunError> vm_error_passing_through(Vm& vm, const Value& raised) {
  ExceptionObject& ex = raised.as_exception();
  if (!ex.raised || ex.refcount != 1 || vm.frame_count() == 0) return nullptr;
  if (ex.handler_frame != vm.frame_count() - 1 || ex.handler_code != vm.top_frame().code) return nullptr;
  vm.pending_unwound = std::move(ex.unwound);
  return std::move(ex.raised);
}

bool vm_take_parked_return(Frame& f, int32_t finally_pc, Value& out) {
  if (!f.has_parked_returns) return false;
  ParkedReturn& innermost = innermost_parked_return(f);
  if (innermost.finally_pc != finally_pc) return false;
  out = std::move(innermost.value);
  pop_parked_return(f);
  return true;
}

void vm_drop_parked_returns(Frame& f) {
  if (!f.more_parked_returns.empty()) f.more_parked_returns.clear();
  f.parked_return.value = Value();
  f.has_parked_returns = false;
}

Result<FinallyStep> vm_return_through_finally(Vm& vm, size_t index, Value value) {
  Frame& f = vm.frame(index);
  while (!f.try_blocks.empty()) {
    TryBlock t = f.try_blocks.back();
    f.try_blocks.pop_back();
    if (t.finally_pc < 0) continue;
    if (vm.stack_depth() < t.stack_depth) {
      // A 返回 out of a 最终 part that a memory failure runs: the failure
      // goes on.
      if (is_memory_failure_guard(t)) vm_resume_memory_failure(t.stack_depth == kStackRoomShortGuard);
      return transfer_depth_error();
    }
    vm.cut_stack(t.stack_depth);
    while (!f.loop_blocks.empty() && f.loop_blocks.back().seq > t.seq) f.loop_blocks.pop_back();
    // A return from inside a 最终 part that this block's 最终 part encloses
    // replaces the one parked for it.
    if (f.has_parked_returns) [[unlikely]] {
      drop_newer_parked_returns(f, t.seq);
    }
    if (!f.has_parked_returns) [[likely]] {
      f.parked_return.seq = t.seq;
      f.parked_return.finally_pc = t.finally_pc;
      f.parked_return.value = std::move(value);
      f.has_parked_returns = true;
    } else {
      if (f.more_parked_returns.size() + 1 >= kMaxParkedReturns) return parked_returns_error();
      f.more_parked_returns.push_back(ParkedReturn{t.seq, t.finally_pc, std::move(value)});
    }
    FinallyStep step;
    step.jump = true;
    step.target = t.finally_pc;
    return step;
  }
  FinallyStep step;
  step.value = std::move(value);
  return step;
}

namespace {

// Empties the operand stack's slots from `depth` up to `end`, which lies at
// or above the stack's top (the slots above the top are empty), and puts
// the top at `depth`.
void release_stack_from(Vm& vm, size_t depth, Value* end) {
  Value* const from = vm.stack_bottom() + depth;
  for (Value* p = from; p < end; ++p) *p = Value();
  vm.sp = from;
}

// A memory failure on its way out of the frames from the top down to the
// stop frame (all frames without one): the innermost try block with a 最终
// part takes it, and the frame stands at the block's handler with the
// failure's mark, its guard in the block's place (vm.h). Every other try
// block passes it, and frames without one go. False when none took it (the
// frames down to the stop frame are gone then).
//
// The instruction loop keeps the stack's top in a local of its own and
// writes it back only before what calls out or fails by an error: an
// allocation that fails inside an instruction leaves vm.sp behind the top.
// Every slot above the top is empty, so everything from a block's depth up
// to a bound of the top (the top frame's reservation, or vm.sp) is let go
// of. The frame's pc may be as old: nothing here reads it.
[[gnu::cold, gnu::noinline]] bool unwind_for_memory(Vm& vm, std::optional<size_t> stop, bool stack_room) {
  const size_t floor = stop ? *stop : 0;
  if (vm.frame_count() <= floor) return false;
  const Program& prog = vm.program();
  {
    const Frame& top = vm.top_frame();
    Value* const reserved = top.locals + vm.code_info(top.code).frame_slots;
    vm.sp = std::max(vm.sp, reserved);
  }
  while (vm.frame_count() > floor) {
    Frame& f = vm.top_frame();
    while (!f.try_blocks.empty()) {
      const TryBlock t = f.try_blocks.back();
      f.try_blocks.pop_back();
      // A block with handlers alone, or the guard of a 最终 part that an
      // earlier failure runs, which this one leaves.
      if (t.finally_pc < 0 || is_memory_failure_guard(t)) continue;
      release_stack_from(vm, t.stack_depth, vm.sp);
      drop_newer_blocks(f, t.seq);
      // No handler lies where a construct keeps its result (vm/fuse.cpp):
      // every slot the code keeps one in is dead there.
      for (const HeldResult& h : prog.codes[f.code].held_results) f.locals[h.slot] = unbound_local();
      // The guard has a 最终 target (0, never jumped to) so that a 返回 from
      // the part meets it, as it meets any block with a 最终 part.
      f.try_blocks.push_back(
          TryBlock{stack_room ? kStackRoomShortGuard : kMemoryShortGuard, -1, 0, f.block_seq++});
      vm.push(Value::control_signal(
          static_cast<ControlSignal>(stack_room ? kStackRoomShortSignal : kMemoryShortSignal)));
      f.pc = static_cast<uint32_t>(t.handler_pc);
      return true;
    }
    release_stack_from(vm, f.stack_base, vm.sp);
    vm_pop_frame(vm);
  }
  return false;
}

// The run loop proper (vm_run_frames). Inlined into it: a run called back
// from a native (a 映射 of a closure, say) pays one call, not two.
[[gnu::always_inline]] inline Status run_frames(Vm& vm, std::optional<size_t> stop) {
  while (vm.frame_count() > 0) {
    StepOutcome outcome = vm_execute_instructions(vm, vm.frame_count() - 1);
    // The instruction loop may have entered callees: whatever it reports
    // concerns the frame on top now.
    const size_t index = vm.frame_count() - 1;
    switch (outcome) {
      case StepOutcome::FramePushed:
        continue;
      case StepOutcome::FrameDone:
        vm_pop_frame(vm);
        if (stop && index == *stop) return {};
        continue;
      case StepOutcome::Halt:
        if (!stop) {
          // The run is over, whatever frames a crafted program left; their
          // locals (on the operand stack) go with them.
          unwind(vm, std::nullopt);
          return {};
        }
        vm.pending_error = std::make_unique<RunError>(halt_in_nested_run_error());
        break;
      case StepOutcome::Break:
      case StepOutcome::Continue: {
        Resolved r = resolve_loop_control(vm, outcome == StepOutcome::Continue);
        if (r == Resolved::Done) continue;
        if (r == Resolved::Fatal) {
          std::unique_ptr<RunError> error = std::move(vm.pending_error);
          set_position_from_pc(vm, index, *error);
          vm_fill_call_chain(vm, *error);
          unwind(vm, stop);
          return error;
        }
        break;
      }
      case StepOutcome::Error:
        break;
    }
    // An error of frame `index`. Its call chain is only read when it leaves
    // the run, so an error a try block takes never builds one: raising and
    // catching costs the same at any call depth.
    std::unique_ptr<RunError> error = std::move(vm.pending_error);
    ChainCalls unwound = std::move(vm.pending_unwound);
    vm.pending_unwound.clear();
    set_position_from_pc(vm, index, *error);
    if (!handler_waits(vm, stop)) {
      vm_fill_call_chain(vm, *error, unwound);
      unwound.clear();
    }
    if (vm_deliver_error(vm, error, stop, std::move(unwound))) continue;
    return error;
  }
  return {};
}

}  // namespace

void vm_resume_memory_failure(bool stack_room) {
  if (stack_room) throw StackRoomShort();
  throw std::bad_alloc();
}

Status vm_run_frames(Vm& vm, std::optional<size_t> stop) {
  for (;;) {
    try {
      return run_frames(vm, stop);
    } catch (const std::bad_alloc& failure) {
      // Past every 捕获, through each 最终 part: the run goes on in the
      // part that takes it; else the failure leaves this run, to the native
      // that called it back or to the run's caller.
      if (!unwind_for_memory(vm, stop, dynamic_cast<const StackRoomShort*>(&failure) != nullptr)) throw;
    }
  }
}

}  // namespace tovik
