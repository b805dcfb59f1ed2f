// The running script's own arguments: the words the runner did not take as
// its options or as the script path, in command-line order. The runner sets
// them before a plain or a --load-bytecode run; 系统.参数 reads them. Runs
// that never set them (the REPL, timed and tree-walking runs) see an empty
// list.
#pragma once

#include <string>
#include <vector>

namespace tovik {

// Replaces the whole list.
void set_script_args(std::vector<std::string> args);

// A copy of the list as last set.
std::vector<std::string> script_args();

}  // namespace tovik
