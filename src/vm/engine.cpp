#include "vm/engine.h"

#include <new>

#include "builtins/stdin_reader.h"
#include "support/memory_reserve.h"
#include "support/process/script_output.h"
#include "vm/loader.h"

namespace tovik {

std::unique_ptr<Vm> create_vm(Ref<Program> program) { return std::make_unique<Vm>(std::move(program)); }

VmLoad load_bytecode_json(std::string_view document) {
  VmLoad out;
  LoadResult loaded = load_bytecode_program(document);
  if (!loaded.ok()) {
    out.error = loaded.error();
    return out;
  }
  out.vm = create_vm(loaded.take());
  return out;
}

namespace {

// The machine's stacks stand for the failure handler while it runs, on the
// thread that runs it (support/memory_reserve.h).
class StacksGiveBack final : public RoomGiver {
 public:
  explicit StacksGiveBack(Vm& vm) noexcept : vm_(vm) {}
  size_t give_back_room() noexcept override { return vm_.give_back_stack_room(); }
  size_t take_back_room() noexcept override { return vm_.take_back_stack_room(0); }

 private:
  Vm& vm_;
};

// An allocation that fails anywhere in the run (a huge list, a file without
// end) ends the run with an error instead of ending the process. The machine
// is left as the failure found it, so only its frames are cleared.
Status run_frames_within_memory(Vm& vm) {
  try {
    return vm_run_frames(vm, std::nullopt);
  } catch (const std::bad_alloc& failure) {
    while (vm.frame_count() > 0) vm_pop_frame(vm);
    vm.cut_stack(0);
    return out_of_memory_error(failure);
  }
}

}  // namespace

Status run_main_code(Vm& vm) {
  HeapScope making(vm.heap);
  StacksGiveBack stacks(vm);
  GivingBackRoom giving_back(stacks);
  // Natives that work long outside the instruction loop stop on the
  // machine's cancellation too.
  CancelScope cancellable(vm.cancel_signal());
  const auto base = static_cast<uint32_t>(vm.stack_depth());
  const CallSite site{std::nullopt, base, base, 0, 0, false};
  TVK_CHECK(vm_make_frame_room(vm, vm.program().main, site.locals_base));
  vm_enter_code(vm, vm.program().main, site, {});
  // Output written straight through must be visible before 输入 blocks.
  std::optional<InputFlushScope> flush_scope;
  if (vm.output_mode == OutputMode::PassThrough) {
    flush_scope.emplace([](void*) { flush_buffered_stdout(); }, nullptr);
  }
  Status st = run_frames_within_memory(vm);
  // Output lost at the last flush is a failed run, not a success.
  if (!vm.flush_output() && st.ok()) return output_write_error(vm.output_write_errno);
  return st;
}

}  // namespace tovik
