// What the tool's side of a call (call_keeper.cpp) and the keeper's side
// share: the setup the keeper starts from, the words on the socket between
// them, and the keeper's entry point. The keeper's side is the keeper
// process and the command's first moments before it execs, in the files
// named keeper_*.cpp; they run in the tool's memory beside its threads, by
// the rules keeper_parts.h states at its top.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "support/process/command_start.h"

namespace tovik::keeper {

// One message on the socket from the keeper to the tool.
struct Word {
  int32_t kind;
  int32_t value;
};

// From the keeper: the command runs (value: its pid), it could not start
// (value: the error number), it has ended (value: its raw wait status).
inline constexpr int32_t kStarted = 'r';
inline constexpr int32_t kNotStarted = 'e';
inline constexpr int32_t kCommandEnded = 's';

// One message on the socket from the tool to the keeper: leave without
// ending anything, end every process of the call now, or end them on an
// end signal the tool got (the signal and where it came from, as its
// siginfo says: si_code and si_pid; kAnyOrigin where that is not known).
// The tool gone (end of file) counts as an end now.
struct Request {
  int32_t kind;
  int32_t signal = 0;
  int32_t code = 0;
  int32_t sender = 0;
};
inline constexpr int32_t kLetGo = 'l';
inline constexpr int32_t kEndAll = 'k';
inline constexpr int32_t kEndOnSignal = 'x';
inline constexpr int32_t kAnyOrigin = INT32_MIN;

// The terminal's settings in the kernel's own form (TCGETS, TCSETS), which
// the keeper reads and writes without the C library.
struct KernelTermios {
  uint32_t iflag, oflag, cflag, lflag;
  uint8_t line;
  uint8_t cc[19];
};

// Everything the keeper works from, in the region the tool mapped for it.
// The tool fills it before the keeper starts and reads nothing of it
// afterwards.
struct Setup {
  CommandStart start;
  int socket;            // the keeper's end
  pid_t keeper;          // the keeper's pid, for the command's look at its parent
  int exec_error;        // set by the command when it cannot start (the keeper waits for it)
  char* command_stack;   // the top of the command's stack
  bool terminal_noted;   // the keeper's note of the settings the command found
  KernelTermios terminal;
};

// The keeper's stack, and the one the command's first moments run on, each
// above a page never mapped for use (call_keeper.cpp maps them).
inline constexpr size_t kKeeperStack = size_t{64} << 10;
inline constexpr size_t kCommandStack = size_t{64} << 10;

// How long a command has to end by itself after an end signal.
inline constexpr long kEndGraceMs = 500;

// The keeper's whole life: clone(2)'s function, on its own stack.
int keeper_main(void* setup) noexcept;

}  // namespace tovik::keeper
