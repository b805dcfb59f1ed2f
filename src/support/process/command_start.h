// What a command is started with: what the tool's side (call_keeper.h)
// hands to the keeper's (keeper_main.h), in the plain form the keeper reads
// without the C library. Its own header, so that the keeper's parts see
// nothing of the tool's side but this.
#pragma once

namespace tovik {

// The arrays and texts stay the caller's and must live, unchanged, until
// the CallKeeper's constructor returns. They are the caller's own copies
// (the environment and PATH taken under the process-state lock): the keeper
// and the command read them without that lock while the start goes on.
struct CommandStart {
  char* const* argv;       // argv[0] is the program, found through `path` when it holds no "/"
  char* const* envp;       // its environment
  const char* path;        // where a program without "/" is looked for, as PATH lists it; null: /bin:/usr/bin
  char* const* fallbacks;  // programs tried in turn while the one before is not there; null-terminated
  char** shell_argv;       // {"sh", <slot>, argv[1]…, null}: for a file the system cannot run itself
  int in_fd;               // -1: /dev/null
  int out_fd, err_fd;
  bool keep_terminal;      // the terminal's settings are put back after an end (terminal.h)
};

}  // namespace tovik
