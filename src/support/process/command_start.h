// What a command is started with: what the tool's side (call_keeper.h)
// hands to the keeper's (keeper_main.h), in the plain form the keeper reads
// without the C library. Its own header, so that the keeper's parts see
// nothing of the tool's side but this.
#pragma once

namespace tovik {

// The arrays and texts stay the caller's and must live until the
// CallKeeper's constructor returns.
struct CommandStart {
  char* const* argv;       // argv[0] is the program, found through PATH when it holds no "/"
  char* const* envp;       // its environment
  char* const* fallbacks;  // programs tried in turn while the one before is not there; null-terminated
  char** shell_argv;       // {"sh", <slot>, argv[1]…, null}: for a file the system cannot run itself
  int in_fd;               // -1: /dev/null
  int out_fd, err_fd;
  bool keep_terminal;      // the terminal's settings are put back after an end (terminal.h)
};

}  // namespace tovik
