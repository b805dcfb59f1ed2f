// The interactive read-eval-print loop: what the runner starts when it has
// no script to run.
//
// It reads plain lines from standard input (a terminal or a pipe alike,
// through the reader that 输入 shares, so neither loses a line the other
// has buffered), collects the lines of a statement or block until they make
// a complete input (input_complete.h), and runs each input on one tree
// walker that lives as long as the session (chunk_runner.h). Between
// inputs it answers a few command words (退出, 帮助, 历史, 清空) and keeps
// the history of what was typed (history.h).
//
// The session ends at a quit word or at the end of input (pending lines run
// first); an interrupt ends the process. Errors of inputs are reported and
// the session goes on, and so does a line that is not UTF-8, which is
// reported and skipped. There is no line editing.
#pragma once

#include <string_view>

namespace tovik {

// The help text of the 帮助 command, byte for byte.
extern const std::string_view kReplHelpText;

// Runs the session; its exit status is always 0.
int run_repl();

}  // namespace tovik
