// The default command: runs one script from a file or standard input on the
// virtual machine, or prints what an option asks for instead (the version,
// the syntax tree, the bytecode document); with neither a file nor --stdin
// it starts the REPL (repl/repl.h).
//
// A plain run writes the script's output as the script produces it, so a
// prompt shows before 输入 waits and a long run shows its progress; the
// error report of a failed run comes last, after everything the script
// wrote.
#pragma once

#include <span>
#include <string>

#include "services/timed_run.h"

namespace tovik {

// `words` are the arguments after the program name (the first one included
// when it named no command). Gives the exit status.
int run_file_or_repl(std::span<const std::string> words);

// The request of a --sandbox run: the time limit given, the sandbox output
// limit, allow_write and allow_python_import when TOVIK_SANDBOX_ALLOW_WRITE
// and TOVIK_SANDBOX_ALLOW_PYTHON are exactly "1", never allow_network.
TimedRunRequest timed_request_from_env(double timeout_secs);

}  // namespace tovik
