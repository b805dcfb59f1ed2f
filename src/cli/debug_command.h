// `调试`: the terminal debugger. Runs a script on the tree walker under a
// debug session (debug/debug_session.h) and talks to a person: debugger
// text and prompts on standard output, the script's own output on standard
// output and standard error as it is written, commands from standard input
// or from the list given with --命令 (for transcripts: each scripted
// command is echoed after the prompt, and once they are used up every stop
// continues by itself, so a scripted run never waits for input).
//
// Exit status: 0 when the script ends or the user quits, 1 for a syntax or
// runtime error of the script, 2 for misuse (options, engine, unreadable
// file, bad breakpoint text).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct DebugSession;
struct RunError;

// Runs the command with the arguments that follow its word.
int run_debug_command(std::span<const std::string> args);

// The scripted command text split at ";" and "；", each piece trimmed,
// empty pieces dropped.
std::vector<std::string> split_debug_commands(std::string_view text);

// The given lines on which no statement starts, in input order.
std::vector<int64_t> unstoppable_breakpoints(std::span<const int64_t> lines, const DebugSession& session);

// The error report of a failed script, quoting its lines.
std::string render_debug_error(std::span<const std::string> source_lines, std::string_view file_name,
                               const RunError& error);

// The text of a line (0 and 1 both the first), or none past the last one.
std::optional<std::string> source_line_of(std::span<const std::string> source_lines, uint64_t line);

}  // namespace tovik
