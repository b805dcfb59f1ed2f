// The road from source text to a runnable bytecode document: the one place
// that joins the frontend (tokenizer, parser, compiler, document writer) and
// the runtime's error record. It lives above both libraries, so the virtual
// machine never links the compiler: a run compiles here and hands the
// document to the machine's loader (vm/engine.h).
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.h"

namespace tovik {

// Source text to a bytecode document, or the RunError of the first lexical
// or syntax error.
Result<std::string> compile_source_to_bytecode_json(std::string_view source, std::string_view file_name);

}  // namespace tovik
