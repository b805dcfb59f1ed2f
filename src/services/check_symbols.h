// The checker's known names, gathered from the engine's own tables: the
// keywords, the public builtin function names, the standard-library module
// names and the exception class names. The checker itself links no engine,
// so every caller that checks source (the 静态检查 command, the agent
// server) builds the sets here, once per command.
#pragma once

#include "tools/checker.h"

namespace tovik {

// Fresh sets at every call.
CheckSymbols build_check_symbols();

}  // namespace tovik
