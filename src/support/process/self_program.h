// How the tool starts itself: the agent server's evaluation and script-run
// children and the spawn probe's `self` target are this program, started by
// one road.
//
// The roads, tried in this order each time a child starts:
//   1. /proc/self/exe, the running executable's own file: it still serves
//      when its path has since been removed or now names another version
//      (an upgrade installed over it), whatever bytes that path is made of;
//   2. the path the program was started by (AT_EXECFN), made absolute at
//      start-up (a container or chroot without /proc);
//   3. the name the program was started with (argv[0]): a path made
//      absolute at start-up, or a bare name looked up through PATH;
//   4. `tovik-tl`, looked up through PATH.
// A road is taken only when the file it names is this program: a regular,
// executable ELF file that carries the GNU build-id note of the running
// executable (read from the program headers the system loaded; every
// executable of the build is linked with one). Whatever else a road names
// is passed over, never run with the child's words: the dynamic loader
// that /proc/self/exe names when the tool was started as
// `ld-linux-x86-64.so.2 tovik-tl`, the script that AT_EXECFN names when the
// tool runs a script through its `#!` line, another program or another
// build of the tool found on PATH. Each file is read once: its answer is
// kept with the file's identity (device, inode, size, times, mode) and read
// again only when that changes, so a later start costs a stat per road
// until one is taken. A build without the note has no road.
//
// The executable declares itself at start-up (note_running_executable);
// a process that is not the tool (a test) names the tool's file instead
// (set_self_program), which is taken on trust. One that did neither has no
// road: its children cannot start (kNoSelfProgram).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process/subprocess.h"

namespace tovik {

// The running executable is the tool, started with `started_as` as its
// argv[0]: the four roads above. Called once, at start-up, before the
// working directory can change.
void note_running_executable(const char* started_as);

// This process is not the tool: the tool's executable is the file at
// `path`, its only road, taken without the build-id check (a test names a
// stand-in).
void set_self_program(std::string path);

// Whether a road to the tool was declared by either call above.
bool self_program_declared();

// The file to start this program from: the first road that names this
// program; none when no road does.
std::optional<std::string> self_program();

// Whether the file at `path` (symbolic links followed) is this program: a
// regular, executable ELF file with the running executable's build id.
bool is_this_program(const std::string& path);

// A command of the tool itself: self_program() with the words after it;
// none when there is no road to this program.
std::optional<CommandSpec> self_command(std::vector<std::string> words);

}  // namespace tovik
