// How the tool starts itself: the agent server's evaluation and script-run
// children, the spawn probe's `self` target and the guard of the tool's
// commands (support/command_guard.h) are all this program, started by one
// road.
//
// The roads, tried in this order when the child starts, each when the one
// before it is not there (not found, not a directory, not allowed):
//   1. /proc/self/exe, the running executable's own file: it still serves
//      when its path has since been removed or now names another version
//      (an upgrade installed over it), whatever bytes that path is made of;
//   2. the path the program was started by, made absolute at start-up (a
//      container or chroot without /proc);
//   3. `tovik-tl`, looked up through PATH.
// The executable declares itself at start-up (note_running_executable);
// a process that is not the tool (a test) names the tool's file instead
// (set_self_program), and one that did neither has no road: its children
// fail to start with ENOENT, and its commands have no guard.
#pragma once

#include <string>
#include <vector>

#include "support/subprocess.h"

namespace tovik {

// The running executable is the tool: the three roads above. Called once,
// at start-up, before the working directory can change.
void note_running_executable();

// This process is not the tool: the tool's executable is the file at
// `path`, its only road.
void set_self_program(std::string path);

// The roads in order; empty when nothing was declared.
std::vector<std::string> self_program_roads();

// A command of the tool itself: the first road with the words after it, the
// other roads its fallbacks.
CommandSpec self_command(std::vector<std::string> words);

}  // namespace tovik
