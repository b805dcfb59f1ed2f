// The start of a debug session, the same for both debuggers (the terminal's
// `调试` and the debug adapter): a fresh walker that writes the script's
// output through the front end's sink, and a session over it for the
// program's tree, with the lines a statement starts on, the initial
// breakpoints and the step mode of the entry. The front end reads the
// script with load_debug_source, gets the tree from its text
// (pipeline/walk_tree.h), reports either failure its own way, and runs
// the launch with run_debug_session when it is ready.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debug_session.h"
#include "io/io.h"
#include "support/json/json.h"

namespace tovik {

struct DebugLaunch {
  Json program;  // the syntax tree in its JSON form
  std::unique_ptr<Walker> walker;
  SharedDebugSession session;
};

struct DebugLaunchSettings {
  std::string file_name;
  std::vector<std::string> source_lines;  // as debug_source_lines gives them
  std::vector<int64_t> breakpoints;
  bool stop_on_entry = true;
  bool show_help_hint = true;
  ConsoleWriter console;
  std::unique_ptr<OutputSink> output;
};

DebugLaunch launch_debug_session(Json program, DebugLaunchSettings settings);

// The lines of a source text as the debuggers list and quote them: lines as
// the tokenizer reads them (support/text/line_ends.h, the byte-order mark
// dropped), and then the piece after the last line end as a last line even
// when it is empty.
std::vector<std::string> debug_source_lines(std::string_view text);

// The script of a session as both debuggers read it: its text with line
// ends normalised to LF, and its lines (debug_source_lines).
struct DebugSource {
  std::string text;
  std::vector<std::string> lines;
};
// Why a script could not be read: a directory, or the reason the read gave
// (the file missing, not UTF-8, not a regular file: read.os_error
// kNotRegularFile ...); each front end words it its own way.
struct DebugSourceError {
  bool directory = false;
  FileReadError read;
};
// What a debugger reads its script from. The terminal debugger reads what
// it is given, as a run does (a pipe, a process substitution, /dev/stdin
// with its commands on the command line). The adapter takes only a regular
// file, opened without waiting: a launch must be answered promptly, and a
// device (/dev/zero) would be read to the bound of every text, a pipe (a
// FIFO) would hold the launch until its writer ends it, and the adapter's
// own standard input is the editor's messages.
enum class DebugSourceRoad { AsARun, RegularFileOnly };
Expected<DebugSource, DebugSourceError> load_debug_source(const std::string& path, DebugSourceRoad road);

}  // namespace tovik
