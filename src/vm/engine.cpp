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
  const Program& prog = vm.program();
  const uint32_t main = prog.main;
  const Code& code = prog.codes[main];
  if (!vm.reserve_stack(vm.stack_depth() + code.max_stack)) return stack_exhausted_error();
  Frame& f = vm.push_frame();
  f.code = main;
  f.pc = 0;
  f.stack_base = static_cast<uint32_t>(vm.stack_depth());
  f.call_line = 0;
  f.call_col = 0;
  f.in_traceback = false;
  f.block_seq = 0;
  f.locals.assign(static_cast<size_t>(code.nlocals), Value());
  f.assigned.assign(static_cast<size_t>(code.nlocals), 0);
  f.cells = new_cells(code.ncells());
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
