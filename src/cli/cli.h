// The command line: sub-command dispatch and the default command.
#pragma once

#include <string>
#include <vector>

namespace tovik {

// Runs the command the arguments name (without the program name) and gives
// the process exit status.
int cli_main(const std::vector<std::string>& args);

}  // namespace tovik
