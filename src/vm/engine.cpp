#include "vm/engine.h"

#include <cstdio>

#include "builtins/stdin_reader.h"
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

Status run_main_code(Vm& vm) {
  const auto base = static_cast<uint32_t>(vm.stack_depth());
  const CallSite site{std::nullopt, base, base, 0, 0, false};
  TVK_CHECK(vm_make_frame_room(vm, vm.program().main, site.locals_base));
  vm_enter_code(vm, vm.program().main, site, {});
  // Output written straight through must be visible before 输入 blocks.
  std::optional<InputFlushScope> flush_scope;
  if (vm.output_mode == OutputMode::PassThrough) {
    flush_scope.emplace([](void*) { std::fflush(stdout); }, nullptr);
  }
  Status st = vm_run_frames(vm, std::nullopt);
  vm.flush_output();
  return st;
}

}  // namespace tovik
