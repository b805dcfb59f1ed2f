// The machine's state: creation, the operand stack's storage, the frame
// store with its pool, and the limit errors.
#include "vm/vm.h"

#include <algorithm>
#include <new>
#include <string>

#include "builtins/builtin_table.h"
#include "builtins/methods.h"
#include "runtime/exec_errors.h"
#include "support/address_space.h"
#include "support/memory_reserve.h"

namespace tovik {

namespace {

// Under a memory limit the machine's share of the room (support/memory_reserve.h)
// is split between its two stacks as a recursion uses them: a call takes a
// frame record (some 200 bytes) and a few operand slots (16 bytes each, half
// a dozen in a small function), so the records take two thirds of it.
constexpr size_t kFrameRecordsShare = kMachineStackShare * 3 / 2;
constexpr size_t kOperandStackShare = kMachineStackShare * 3;
static_assert(kFrameRecordsShare * 2 == kOperandStackShare, "two thirds and one third of the machine's share");

}  // namespace

Vm::Vm(Ref<Program> program)
    : program_(std::move(program)),
      stack_capacity_(memory_share(kStackCapacity * sizeof(Value), kOperandStackShare) / sizeof(Value)),
      frame_capacity_(memory_share(kMaxFrames * sizeof(Frame), kFrameRecordsShare) / sizeof(Frame)) {
  stack_share_ = stack_capacity_;
  frame_share_ = frame_capacity_;
  HeapScope making(heap);
  // Address space for the whole operand stack at once: it must never move.
  // Only the part reached is touched; under a memory limit the rest goes
  // back when the heap finds no room (give_back_stack_room).
  stack_bytes_ = stack_capacity_ * sizeof(Value);
  stack_ = static_cast<Value*>(map_room(stack_bytes_));
  sp = stack_;
  // A machine whose making runs out of memory is never destroyed: these
  // two, most of the address space it takes, go back here (a REPL goes on).
  try {
    // The frame records likewise: address space for the deepest call
    // stack, constructed as calls first reach them.
    frame_bytes_ = frame_capacity_ * sizeof(Frame);
    frames_ = static_cast<Frame*>(map_room(frame_bytes_));
    make_tables();
  } catch (...) {
    unmap_room(frames_, frame_bytes_);
    unmap_room(stack_, stack_bytes_);
    throw;
  }
}

void Vm::make_tables() {
  const Program& prog = *program_;
  code_info_.resize(prog.codes.size());
  for (size_t i = 0; i < prog.codes.size(); ++i) {
    const Code& code = prog.codes[i];
    CodeInfo& info = code_info_[i];
    info.param_kinds.reserve(code.param_kind.size());
    for (uint8_t kind : code.param_kind) {
      info.param_kinds.push_back(static_cast<ParamKind>(kind));
      if (kind != 0) info.simple_params = false;
    }
    info.nparams = static_cast<uint32_t>(code.params.size());
    info.nlocals = static_cast<uint32_t>(code.nlocals);
    info.ncells = static_cast<uint32_t>(code.ncells());
    info.frame_slots = info.nlocals + code.max_stack;
    info.instrs = code.instrs.data();
    vm_find_method_sites(prog, code, info);
    info.direct_entry = info.simple_params && code.params.size() <= static_cast<size_t>(code.nlocals) &&
                        code.param_local.size() == code.params.size() &&
                        code.param_cell.size() == code.params.size();
    for (size_t p = 0; info.direct_entry && p < code.params.size(); ++p)
      info.direct_entry = code.param_local[p] == static_cast<int32_t>(p) && code.param_cell[p] < 0;
  }

  method_cache_.assign(prog.names.size() * kTagCount, kMethodUnresolved);

  // Globals start bound to the builtin of the same name, if there is one.
  std::vector<BuiltinEntry> table = build_builtin_table();
  builtin_names.reserve(table.size());
  for (const BuiltinEntry& entry : table) builtin_names.emplace_back(entry.name);
  globals.resize(prog.names.size());
  global_bound.assign(prog.names.size(), Bound::no);
  for (size_t i = 0; i < prog.names.size(); ++i) {
    for (BuiltinEntry& entry : table) {
      if (entry.name == prog.names[i]) {
        globals[i] = entry.value;
        global_bound[i] = Bound::yes;
        break;
      }
    }
  }
}

Vm::~Vm() {
  while (frame_count_ > 0) pop_frame();
  for (size_t i = 0; i < frames_made_; ++i) frames_[i].~Frame();
  unmap_room(frames_, frame_bytes_);
  for (size_t i = 0; i < constructed_; ++i) stack_[i].~Value();
  unmap_room(stack_, stack_bytes_);
  flush_output();
  globals.clear();
  last_value = Value();
  pending_error.reset();
  // Values of this run are not used after the machine is gone (callers turn
  // results into text or JSON first): what is left are cycles.
  heap.sweep();
}

int16_t Vm::resolve_builtin_method(Tag tag, int32_t name) const {
  const std::optional<size_t> index = builtin_method_index(tag, program_->names[static_cast<size_t>(name)]);
  return index ? static_cast<int16_t>(*index) : int16_t{-1};
}

bool Vm::grow_stack(size_t depth) noexcept {
  if (depth > stack_capacity_) return false;
  // Construct in chunks, so entering frames does not do this every time.
  size_t mark = std::max(depth, std::min(stack_capacity_, constructed_ + 4096));
  for (size_t i = constructed_; i < mark; ++i) new (stack_ + i) Value();
  constructed_ = mark;
  return true;
}

size_t Vm::give_back_stack_room() noexcept {
  // What calls reached stays: the slots and records made so far (made in
  // chunks, so a little beyond the deepest call), and the depth the machine
  // may reach from now on is what stays.
  const size_t stack_before = stack_bytes_;
  const size_t frames_before = frame_bytes_;
  stack_bytes_ = unmap_room_tail(stack_, stack_bytes_, constructed_ * sizeof(Value));
  stack_capacity_ = std::min(stack_capacity_, stack_bytes_ / sizeof(Value));
  frame_bytes_ = unmap_room_tail(frames_, frame_bytes_, frames_made_ * sizeof(Frame));
  frame_capacity_ = std::min(frame_capacity_, frame_bytes_ / sizeof(Frame));
  return (stack_before - stack_bytes_) + (frames_before - frame_bytes_);
}

size_t Vm::take_back_stack_room(size_t stack_depth) noexcept {
  const size_t stack_before = stack_bytes_;
  const size_t frames_before = frame_bytes_;
  if (stack_capacity_ < stack_share_) {
    stack_bytes_ = map_room_tail(stack_, stack_bytes_, stack_share_ * sizeof(Value),
                                 std::min(stack_share_, stack_depth) * sizeof(Value));
    stack_capacity_ = std::min(stack_share_, stack_bytes_ / sizeof(Value));
  }
  if (frame_capacity_ < frame_share_) {
    frame_bytes_ = map_room_tail(frames_, frame_bytes_, frame_share_ * sizeof(Frame),
                                 std::min(frame_share_, frame_count_ + 1) * sizeof(Frame));
    frame_capacity_ = std::min(frame_share_, frame_bytes_ / sizeof(Frame));
  }
  return (stack_bytes_ - stack_before) + (frame_bytes_ - frames_before);
}

std::string cell_var_name(const Code& code, size_t index) {
  if (index < code.cellvars.size()) return code.cellvars[index];
  if (index - code.cellvars.size() < code.freevars.size()) return code.freevars[index - code.cellvars.size()];
  return "?单元" + std::to_string(index);
}

RunError stack_exhausted_error() {
  return run_error_generic("调用层数太深（操作数栈超过 " + std::to_string(kStackCapacity) + " 个值），可能是无限递归");
}

Status vm_find_call_room(Vm& vm, size_t stack_depth) {
  const auto has_room = [&] { return vm.frame_count() < vm.frame_capacity() && vm.reserve_stack(stack_depth); };
  if (vm.take_back_stack_room(stack_depth) > 0 && has_room()) return {};
  const bool frames_full = vm.frame_count() >= vm.frame_capacity();
  const bool cut_by_limit = frames_full ? vm.frame_capacity() < kMaxFrames : vm.stack_capacity() < kStackCapacity;
  if (cut_by_limit) throw StackRoomShort();
  return frames_full ? call_depth_error() : stack_exhausted_error();
}

RunError output_limit_error(uint64_t limit) {
  return run_error_generic("输出超过上限（" + std::to_string(limit) + " 字符）");
}

RunError output_stop_error(const Vm& vm) {
  if (vm.cancel_requested()) return cancelled_error();
  if (vm.output_write_errno != 0) return output_write_error(vm.output_write_errno);
  return output_limit_error(vm.output_char_limit.value_or(0));
}

}  // namespace tovik
