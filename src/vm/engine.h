// The engine's entry points: every caller runs a script in the same three
// steps, the first of them outside the engine (pipeline/script.h), since the
// machine does not link the compiler.
//
//   auto script = compile_script(source, file_name);             // or a RunError
//   VmLoad loaded = load_bytecode_json(script.value().document);  // or an error text
//   Vm& vm = *loaded.vm;
//   vm.output_char_limit = ...;           // optional: timed and sandboxed runs
//   vm.output_mode = OutputMode::PassThrough;  // optional: write output as it comes
//   Status st = run_main_code(vm);
//   // read vm.out_text, vm.err_text, vm.last_value; on failure st.error()
//   // carries position, kind, message, code, hint and call chain.
//
// The bytecode document is the only hand-over between the compiler and the
// machine: the machine never sees the compiler's in-memory program.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/result.h"
#include "vm/program.h"
#include "vm/vm.h"

namespace tovik {

struct VmLoad {
  std::unique_ptr<Vm> vm;  // set on success
  std::string error;       // the loader's refusal text otherwise
  bool ok() const noexcept { return vm != nullptr; }
};

// Reads and verifies a document and wraps the program in a fresh machine.
VmLoad load_bytecode_json(std::string_view document);

// A fresh machine for a loaded program: globals bound to the builtins of the
// same name, empty stacks and buffers.
std::unique_ptr<Vm> create_vm(Ref<Program> program);

// Runs the program's main code to completion (once per machine).
Status run_main_code(Vm& vm);

}  // namespace tovik
