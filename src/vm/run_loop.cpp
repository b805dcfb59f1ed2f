// The run loop: drives frames, resolves break/continue requests, gives
// errors their position and call chain and hands them to try blocks, and
// carries returns through 最终 parts.
#include <string>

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

// Everything newer than the block receiving control is left behind: loop
// blocks set up after it and a return parked for a 最终 part that the
// transfer abandons.
void drop_newer_blocks(Frame& f, uint64_t seq) {
  while (!f.loop_blocks.empty() && f.loop_blocks.back().seq > seq) f.loop_blocks.pop_back();
  while (!f.try_blocks.empty() && f.try_blocks.back().seq > seq) f.try_blocks.pop_back();
  if (f.has_pending_return && seq < f.pending_seq) {
    f.has_pending_return = false;
    f.pending_return = Value();
  }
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

}  // namespace

void vm_fill_call_chain(Vm& vm, RunError& error) {
  if (!error.traceback.empty()) return;
  const Program& prog = vm.program();
  for (size_t i = 1; i < vm.frame_count(); ++i) {
    const Frame& f = vm.frame(i);
    if (!f.in_traceback || f.code >= prog.codes.size()) continue;
    const std::string& name = prog.codes[f.code].name;
    TraceEntry entry;
    if (f.call_line > 0) {
      entry.line = f.call_line;
      entry.col = f.call_col;
    }
    entry.function = (!name.empty() && name[0] == '<') ? "匿名函数" : name;
    error.traceback.push_back(std::move(entry));
  }
}

bool vm_deliver_error(Vm& vm, std::unique_ptr<RunError>& error, std::optional<size_t> stop) {
  while (vm.frame_count() > 0) {
    const size_t index = vm.frame_count() - 1;
    Frame& f = vm.top_frame();
    if (!f.try_blocks.empty()) {
      TryBlock t = f.try_blocks.back();
      f.try_blocks.pop_back();
      if (vm.stack_depth() < t.stack_depth) {
        RunError fatal = transfer_depth_error();
        set_position_from_pc(vm, index, fatal);
        vm_fill_call_chain(vm, fatal);
        error = std::make_unique<RunError>(std::move(fatal));
        unwind(vm, stop);
        return false;
      }
      vm.cut_stack(t.stack_depth);
      drop_newer_blocks(f, t.seq);
      vm.push(exception_value_from_error(*error));
      f.pc = static_cast<uint32_t>(t.handler_pc);
      return true;
    }
    const size_t base = f.stack_base;
    vm_pop_frame(vm);
    vm.cut_stack(std::min(base, vm.stack_depth()));
    if (stop && index == *stop) return false;
  }
  return false;
}

Result<FinallyStep> vm_return_through_finally(Vm& vm, size_t index, Value value) {
  Frame& f = vm.frame(index);
  while (!f.try_blocks.empty()) {
    TryBlock t = f.try_blocks.back();
    f.try_blocks.pop_back();
    if (t.finally_pc < 0) continue;
    if (vm.stack_depth() < t.stack_depth) return transfer_depth_error();
    vm.cut_stack(t.stack_depth);
    while (!f.loop_blocks.empty() && f.loop_blocks.back().seq > t.seq) f.loop_blocks.pop_back();
    f.pending_return = std::move(value);
    f.has_pending_return = true;
    f.pending_seq = t.seq;
    FinallyStep step;
    step.jump = true;
    step.target = t.finally_pc;
    return step;
  }
  FinallyStep step;
  step.value = std::move(value);
  return step;
}

Status vm_run_frames(Vm& vm, std::optional<size_t> stop) {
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
          // The run is over, whatever frames a crafted program left.
          while (vm.frame_count() > 0) vm_pop_frame(vm);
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
    // An error of frame `index`.
    std::unique_ptr<RunError> error = std::move(vm.pending_error);
    set_position_from_pc(vm, index, *error);
    vm_fill_call_chain(vm, *error);
    if (vm_deliver_error(vm, error, stop)) continue;
    return error;
  }
  return {};
}

}  // namespace tovik
