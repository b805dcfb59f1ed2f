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
// A road is taken only when the file it names is this program, by either
// of two marks:
//   - it is the running executable's own file: the same device and inode
//     as the file /proc/self/maps shows mapped at the program's first
//     loaded segment (the program's file even when it was started through
//     the dynamic loader, where /proc/self/exe names the loader), or as
//     /proc/self/exe when it names that same file. This needs no leave to
//     read the file: an execute-only installation (mode 0711, run by
//     another user) knows itself by its path, a link, or /proc/self/exe;
//   - else it is a regular ELF file that carries the GNU build-id note of
//     the running executable (read from the program headers the system
//     loaded; every executable of the build is linked with one), read from
//     the file: a copy of this build elsewhere, or the program's own file
//     where /proc is absent.
// Either way the file must be executable. Whatever else a road names is
// passed over, never run with the child's words: the dynamic loader that
// /proc/self/exe names when the tool was started as
// `ld-linux-x86-64.so.2 tovik-tl`, the script that AT_EXECFN names when the
// tool runs a script through its `#!` line, another program or another
// build of the tool found on PATH, and a file that can be neither told by
// its identity nor read (another execute-only copy, or the program's own
// execute-only file without /proc). Each file is judged once: its answer
// is kept with the file's identity (device, inode, size, times, mode) and
// judged again only when that changes, so a later start costs a stat per
// road until one is taken. A build without the note is known only by its
// own file.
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
// regular, executable file that is the running executable's own file or an
// ELF file with its build id.
bool is_this_program(const std::string& path);

// A command of the tool itself: self_program() with the words after it;
// none when there is no road to this program.
std::optional<CommandSpec> self_command(std::vector<std::string> words);

}  // namespace tovik
