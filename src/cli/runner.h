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

#include <cstdint>
#include <span>
#include <string>

#include "contract/expected.h"
#include "io/io.h"
#include "services/timed_run.h"

namespace tovik {

// What a command reads as its input, which decides how it is read. A
// script named on the command line has its line ends made LF before
// anything reads it, so that lines and columns agree whatever wrote the
// file. A document (the bytecode document of --load-bytecode, the syntax
// tree of --walk) is read as its bytes, by name as from standard input:
// its reader names places in bytes and its texts hold what was written,
// CR bytes and all. From a pipe or a device, each is read only until a stop
// settles what its reader makes of it (io/io.h's SettledAtStop).
enum class InputKind : uint8_t { Script, Bytecode, Tree };

// The stop rule of the kind's reader.
SettledAtStop input_settled_at_stop(InputKind kind);

// The input named `path` as its kind is read (read_text_file: UTF-8 only).
Expected<std::string, FileReadError> read_named_input(const std::string& path, InputKind kind);

// `words` are the arguments after the program name (the first one included
// when it named no command). Gives the exit status.
int run_file_or_repl(std::span<const std::string> words);

// The request of a --sandbox run: the time limit given, the sandbox output
// limit, allow_write and allow_python_import when TOVIK_SANDBOX_ALLOW_WRITE
// and TOVIK_SANDBOX_ALLOW_PYTHON are exactly "1", never allow_network.
TimedRunRequest timed_request_from_env(double timeout_secs);

}  // namespace tovik
