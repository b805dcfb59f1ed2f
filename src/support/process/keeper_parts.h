// The keeper's parts: the keeper process and the command's first moments,
// one concern a file, every one named keeper_*.cpp (keeper_main.h is what
// the tool's side sees of them):
//   keeper_main.cpp         the keeper's start and its loop;
//   keeper_command.cpp      the command's first moments, until it execs;
//   keeper_descriptors.cpp  every descriptor but the kept ones closed;
//   keeper_proc.cpp         /proc's lists of processes: who the call's are;
//   keeper_ending.cpp       ending the call: a signal passed on, the grace,
//                           every process killed;
//   keeper_terminal.cpp     the terminal's settings noted and put back.
//
// Where they run. The keeper is a clone of the tool in the tool's memory
// (CLONE_VM), on a stack of its own, while the tool's threads go on; the
// command's first moments are a clone of the keeper in that same memory
// (CLONE_VM | CLONE_VFORK) until it execs. Both run with every signal
// blocked (the tool's thread blocks them before the keeper's clone; the
// command unblocks them just before it execs) and with the calling
// thread's thread-local storage, so the C library's errno, its locks and
// the sanitizers' state there belong to the tool's threads.
//
// The rules every part keeps:
//  - Everything is a system call made directly (`sys`, which hands back
//    -errno instead of setting errno) or plain code on the stack. Nothing
//    allocates or takes a lock, and nothing writes memory of the tool's but
//    the setup and the one slot of the shell's words the command fills in.
//    The one call into the C library is clone(3), the small stub that
//    starts the command on a stack of its own; it touches errno only when
//    it fails, at a moment when the tool's thread waits for the keeper's
//    first word.
//  - What a part reads of the tool's memory is the setup (keeper_main.h),
//    which lives as long as the keeper, and what its start points to,
//    which lives until the keeper's first word: only the command's first
//    moments read that.
//  - No loop is left for the compiler to turn into a call of the C
//    library's memcpy or memset, and neither a sanitizer nor the stack
//    protector instruments the code: src/support/CMakeLists.txt builds
//    every keeper_*.cpp with -fno-tree-loop-distribute-patterns,
//    -fno-sanitize=all and -fno-stack-protector, and this header refuses
//    to be built otherwise.
//  - The stacks are 64 KiB each (keeper_main.h): the lists of processes
//    (kMostListed each, below) are the largest buffers on them, and a
//    static_assert keeps those that stand at once within half the
//    keeper's stack; any other buffer is a few KiB at most.
//  - No handler of the tool's runs here: the keeper and the command each
//    put every caught signal back to its default first of all, and the
//    keeper hears the signals it waits for through a signalfd.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SSP__) || defined(__SSP_STRONG__) || \
    defined(__SSP_ALL__) || defined(__SSP_EXPLICIT__)
#error "a keeper part built with instrumentation: src/support/CMakeLists.txt lists every keeper_*.cpp for its flags"
#endif

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "support/process/keeper_main.h"

namespace tovik::keeper {

// ---- Primitives every part uses ---------------------------------------------

// A system call on x86-64 Linux: the result, or -errno.
inline long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept {
  long result;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}

template <typename T>
long ptr(T* p) noexcept {
  return reinterpret_cast<long>(p);
}

[[noreturn]] inline void leave(int status) noexcept {
  for (;;) sys(SYS_exit_group, status);
}

// The size of a signal set as the kernel takes it on x86-64.
inline constexpr long kSigsetBytes = 8;

// An entry of getdents64(2).
struct DirEntry {
  uint64_t inode;
  int64_t offset;
  unsigned short size;
  unsigned char type;
  char name[1];
};

// The number a name of /proc is made of; -1 for any other name.
inline long number_in(const char* name) noexcept {
  if (*name == '\0') return -1;
  long n = 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || n > INT_MAX / 10) return -1;
    n = n * 10 + (*name - '0');
  }
  return n;
}

// ---- keeper_command.cpp -------------------------------------------------------

// The handlers copied from the tool belong to the tool: every caught signal
// goes back to its default, and so do the ones named (a default the process
// needs, where the tool ignores the signal).
void default_caught_signals(int also_a, int also_b) noexcept;

// The command, between clone and exec, while the keeper waits (CLONE_VFORK).
// A failure to start is left in the setup for the keeper, and ends it.
int command_main(void* setup) noexcept;

// ---- keeper_descriptors.cpp -------------------------------------------------

// Closes every descriptor of this process but the kept ones (in ascending
// order; -1 and repeats stand for nothing): by close_range(2) over the gaps
// between them, or where the kernel has none or a filter refuses it, by
// the list in /proc, or without /proc by poll(2).
void close_all_but(const int* kept, int count) noexcept;

// ---- keeper_proc.cpp ----------------------------------------------------------

// The most processes one listing takes in: beyond it, what is left is
// signalled in a later round, or ended after the grace.
inline constexpr long kMostListed = 1024;
// At most two lists stand on the keeper's stack at once, those of passing a
// signal on (keeper_ending.cpp); ending every child takes one.
static_assert(2 * kMostListed * sizeof(long) <= kKeeperStack / 2, "the lists of processes outgrow the keeper's stack");

// The parent of a process as /proc says now; 0 when it cannot be read.
long parent_of(long pid) noexcept;

// Appends the children of every thread of `pid` as the kernel lists them
// now; false when it keeps no such list, its threads cannot be read (the
// caller then looks another way), or the process is gone.
bool append_children(long pid, long* found, long& count, long most) noexcept;

// Where the kernel keeps no list of a process's children: the signal to
// every process whose parent is `self`, found through /proc. The count
// signalled, or -1 without /proc.
long signal_children_found_in_proc(long self, int signal) noexcept;

// SIGKILL to every child of the keeper, none of which it has reaped; the
// count, or -1 when they cannot be listed.
long kill_children(long self) noexcept;

// ---- keeper_terminal.cpp ------------------------------------------------------

// The settings the command finds, where they are to be kept.
void note_terminal(Setup& s) noexcept;

// Puts them back after the keeper ended the command, where they changed and
// the job still holds the terminal.
void put_back_terminal(const Setup& s) noexcept;

// ---- The call, as the keeper's loop (keeper_main.cpp) keeps it ----------------

// What the keeper knows while the call runs.
struct Call {
  Setup& setup;
  long signals;  // the signalfd
  long command;
  bool command_reaped = false;
  bool none_left = false;  // every process of the call has ended and is reaped
  // The end signals the keeper got, each with the origin of its last one.
  static constexpr int kNoted[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct Seen {
    bool got;
    int32_t code;
    int32_t sender;
  } seen[4] = {};

  static int noted_at(long signal) noexcept {
    for (int i = 0; i < 4; ++i)
      if (kNoted[i] == signal) return i;
    return -1;
  }

  // Whether the keeper got the tool's signal too: the job's group got it.
  bool got_too(const Request& request) const noexcept {
    const int at = noted_at(request.signal);
    if (at < 0) return false;
    const Seen& mine = seen[at];
    return mine.got && (request.code == kAnyOrigin || (mine.code == request.code && mine.sender == request.sender));
  }

  // Takes every signal waiting in the signalfd: an end signal is noted;
  // whatever ended is reaped (the command, or a process it started that was
  // taken in and is reaped here so it does not linger as a zombie), and the
  // command's end is told to the tool. Notes when no process is left.
  void take_signals() noexcept;

  // The tool's next request; kind 0 while none has come, kEndAll once the
  // tool is gone.
  Request take_request() noexcept;
};

// ---- keeper_ending.cpp ----------------------------------------------------------

// Ends every process of the call, puts the terminal back, and leaves.
[[noreturn]] void end_all_and_leave(Call& call) noexcept;

// An end signal ends the tool: the command gets the signal (passed on where
// the job's group did not get it) and the grace to end by itself, then
// everything left ends; the keeper leaves.
[[noreturn]] void end_on_signal(Call& call, const Request& request) noexcept;

}  // namespace tovik::keeper
