// The threads that run a script, and the hand-off of the program's work
// from the main thread to one of them: process-wide, like the end signals.
//
// The stack limit (`ulimit -s`) sizes only the main thread's stack, but the
// C library makes it every thread's default too: under `ulimit -s 512` a
// worker could not nest a single call back from a native. So every thread
// that runs a script for its caller (a timed run's worker, the agent
// server's evaluation, the command line's work where the main thread's
// stack is too small) has a worker's stack, worker_stack_size: the main
// thread's usual 8 MiB, or the stack limit when that is larger, within the
// bounds below. Every such thread is started here.
//
// The main thread's stack is what the stack limit gives, and a small one
// (`ulimit -s 64`) holds less than reading an ordinary script takes: the
// parser would refuse it as nested too deep. Under a limit smaller than a
// worker's stack the program's work runs on a thread with a worker's stack
// instead (run_on_a_usable_stack). The main thread waits with every signal
// blocked, so a signal meant for the process reaches the work's thread, as
// it would reach a main thread alone. Where the work stays on the main
// thread, an address-space limit may still refuse that stack's growth
// long before the stack limit's bound (the heap took the room), so there
// the stack is grown ahead, a worker's stack as a share of the room, before
// the work starts, and the parser's, the machine's and every other guard
// stop where the growth ended.
#pragma once

#include <cstddef>

namespace tovik {

// The least machine stack a thread that runs a script has: what the
// compiler and the machine need at the deepest nesting they accept.
inline constexpr size_t kLeastWorkerStack = size_t{2} << 20;

// The machine stack of a thread that runs a script for its caller: 8 MiB,
// or the stack limit when larger (which binds only the main thread), up to
// 1 GiB and a sixteenth of the machine's memory, which no limit gives too;
// under a memory limit its share of the room (support/memory_reserve.h), at
// least what the compiler and the machine need at the deepest nesting they
// accept. A larger stack limit never gives a smaller stack.
size_t worker_stack_size();

// Starts a detached thread running body(arg) with that stack; 0, or the
// error number when no thread could be made (body never runs then).
int start_worker_thread(void* (*body)(void* arg), void* arg);

// Runs work(context) on a thread of its own with that stack and waits for
// it: how code on a main thread, whose stack is the stack limit's, runs a
// script. 0, or the error number when no thread could be made.
int run_on_worker_thread(void (*work)(void* context), void* context);

// Whether a thread refused with error number `err` was refused for want of
// memory: the memory limits left less than a worker's stack and what a
// thread takes besides.
bool worker_refused_for_memory(int err);

// What the program's work gave: its status, or, where it could not run,
// the error number of the thread that could not be made.
struct HandedOffWork {
  int status = 0;
  int thread_error = 0;
};

// Runs work(context) on the main thread where its stack holds a worker's
// stack (grown ahead to hold it under an address-space limit, with the
// stack guards bounded where the growth ended), else on a thread with a
// worker's stack, the main thread waiting
// with every signal blocked (work's thread takes the signals the main
// thread took). Where no thread can be made, the main thread does the work
// on what it has if that holds kLeastWorkerStack; on less, every script
// would be refused as nested too deep, so the work does not run and the
// thread's error number is handed back for the caller to report.
HandedOffWork run_on_a_usable_stack(int (*work)(void* context), void* context);

}  // namespace tovik
