// The tree walker's output on the process's standard streams, written the
// way a plain run on the machine writes it (support/process/script_output.h):
// standard output buffered, line by line on a terminal, flushed before 输入
// waits and when the program ends, standard error after it. `--walk` and
// the terminal debugger run their programs with it; their own texts go
// through io/io.h, which flushes the buffer first.
#pragma once

#include <memory>

namespace tovik {

class OutputSink;

// A write to standard output that did not arrive, the program's or the
// tool's own, is reported by the sink (the shared record of
// support/process/script_output.h): the program ends at its next statement, and
// the command with status 1, as a run whose output is lost.
std::unique_ptr<OutputSink> script_streams_sink();

}  // namespace tovik
